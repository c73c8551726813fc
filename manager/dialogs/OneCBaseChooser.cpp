/*
 * Shows a list of infobases in a read-only grid and hands back the one picked. ChooseBase1C
 * gathers the list, runs the dialog and asks for the choice only after it was accepted. Row n of
 * the grid stands for entry n of m_bases, so sorting the grid or removing rows would make Chosen
 * return the wrong infobase.
 */
#include "manager/dialogs/OneCBaseChooser.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gui/DialogWindow.h"
#include "gui/ThemeIcon.h"
#include "gui/WindowPlace.h"
#include "shared/WineAccountRegistry.h"

OneCBaseChooser::OneCBaseChooser(QList<OneCBase> bases, QWidget* parent)
    : QDialog(parent, DialogFlags)
    , m_bases(std::move(bases))
{
    setWindowTitle(QStringLiteral("Выбор базы 1С:Предприятия"));
    // The size comes from m_bases: the parameter was moved from above and no longer holds the
    // list.
    m_grid = new QTableWidget(int(m_bases.size()), 4, this);
    m_grid->setObjectName(QStringLiteral("DBGrid_Base1c"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral(" Версия"), QStringLiteral(" Наименование"),
                                       QStringLiteral(" Тип базы"), QStringLiteral(" Строка подключения")});
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < m_bases.size(); ++row) {
        const OneCBase& base = m_bases[row];
        auto* version = new QTableWidgetItem(base.version);
        // A picture of its own for each version.
        switch (base.picture) {
        case 0:
            version->setIcon(ThemeIcon("media-floppy", QStyle::SP_DriveFDIcon));
            break;
        case 1:
            version->setIcon(ThemeIcon("drive-removable-media", QStyle::SP_DriveCDIcon));
            break;
        case 2:
            version->setIcon(ThemeIcon("drive-optical", QStyle::SP_DriveDVDIcon));
            break;
        // Every picture number other than 0, 1 and 2 gets the hard disk, so no row stays without
        // an icon choice.
        default:
            version->setIcon(ThemeIcon("drive-harddisk", QStyle::SP_DriveHDIcon));
            break;
        }
        m_grid->setItem(row, 0, version);
        m_grid->setItem(row, 1, new QTableWidgetItem(base.name));
        m_grid->setItem(row, 2, new QTableWidgetItem(base.typeName));
        m_grid->setItem(row, 3, new QTableWidgetItem(base.connection));
    }
    // With a row current from the start, the default button picks the first infobase without a
    // click.
    if (!m_bases.isEmpty())
        m_grid->selectRow(0);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* choose = buttons->addButton(QStringLiteral("Выбрать"), QDialogButtonBox::AcceptRole);
    choose->setToolTip(QStringLiteral("Выбрать и закрыть"));
    choose->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setToolTip(QStringLiteral("Закрыть без выбора"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    // Without a restored place the window gets a default size. The key must be the one the
    // destructor saves under.
    if (!RestoreWindowPlace(this, QStringLiteral("ChoiceBase1c")))
        FitToScreen(this, {640, 320});
    m_grid->setFocus();
}

OneCBaseChooser::~OneCBaseChooser()
{
    // Saving here keeps the place after a cancelled choice as well.
    SaveWindowPlace(this, QStringLiteral("ChoiceBase1c"));
}

std::optional<OneCBase> OneCBaseChooser::Chosen() const
{
    // The current row is -1 when the grid is empty, which the check below turns into nullopt.
    const int row = m_grid->currentRow();
    if (row < 0 || row >= m_bases.size())
        return std::nullopt;
    return m_bases[row];
}

std::optional<OneCBase> ChooseBase1C(QWidget* parent, int mode)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WineAccountRegistry registry;
    OneCBaseChooser chooser(ListOneCBases(mode, registry, BaseListHomes(QDir::homePath())), parent);
    // Restored before exec, or the open dialog would still show the wait cursor.
    QApplication::restoreOverrideCursor();
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return chooser.Chosen();
}
