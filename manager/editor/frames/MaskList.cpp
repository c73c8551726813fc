/*
 * Lets a person edit a set of masks as rows of a list widget and turns the result back into staged
 * rows. The list items hold the working state: each carries its text and the id of the row it came
 * from. Load keeps a copy of the rows it read, and Rows joins the items to that copy by id, so the
 * other columns of a kept row survive an edit. Text from SetMasks and from a template goes through
 * AddMasks, which makes new rows. Templates need a Load first, as it supplies the TDM.
 */
#include "manager/editor/frames/MaskList.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/MessageBoxes.h"
#include "manager/dialogs/SmallDialogs.h"
#include "manager/editor/frames/CommonFrames.h"

namespace {

// Holds the id of the staged row behind an item; 0 stands for a row that did not come from Load.
constexpr int IdRole = Qt::UserRole + 1;

QListWidgetItem* addRow(QListWidget* list, const QString& name, qint64 id)
{
    auto* row = new QListWidgetItem(name, list);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    row->setData(IdRole, id);
    return row;
}

} // namespace

MaskList::MaskList(const QString& title, const QString& table, const QString& gridName, QWidget* parent)
    : QWidget(parent)
    , m_table(table)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QHBoxLayout;
    tools->addWidget(new QLabel(title, this));
    tools->addStretch();
    auto* add = new QToolButton(this);
    add->setText(QStringLiteral("Добавить"));
    add->setToolTip(QStringLiteral("Добавить запись"));
    auto* remove = new QToolButton(this);
    remove->setText(QStringLiteral("Удалить"));
    remove->setToolTip(QStringLiteral("Удалить запись"));
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("…"));
    browse->setToolTip(QStringLiteral("Выбрать файл"));
    auto* templates = new QToolButton(this);
    templates->setText(QStringLiteral("Шаблоны"));
    templates->setToolTip(QStringLiteral("Заполнить из шаблона"));
    templates->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(templates);
    menu->addAction(QStringLiteral("Заполнить из шаблона"), this, [this] { FromTemplate(false); });
    menu->addAction(QStringLiteral("Добавить из шаблона"), this, [this] { FromTemplate(true); });
    templates->setMenu(menu);
    for (QToolButton* button : {add, remove, browse, templates})
        tools->addWidget(button);
    layout->addLayout(tools);
    m_list = new QListWidget(this);
    m_list->setObjectName(gridName);
    layout->addWidget(m_list, 1);

    connect(add, &QToolButton::clicked, this, [this] {
        m_list->setFocus();
        QListWidgetItem* row = addRow(m_list, QString(), 0);
        // Made current as well as opened for typing, since the closeEditor handler below looks at
        // the current row to decide what to drop.
        m_list->setCurrentItem(row);
        m_list->editItem(row);
    });
    // A new row whose typing ended with nothing in it goes again.
    // (Once the view has closed the editor: it still works with the row meanwhile.)
    connect(
        m_list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
        [this] {
            QListWidgetItem* row = m_list->currentItem();
            if (row && row->text().trimmed().isEmpty())
                delete m_list->takeItem(m_list->row(row));
        },
        Qt::QueuedConnection);
    connect(remove, &QToolButton::clicked, this, [this] {
        if (m_list->currentRow() >= 0 && AskYesNo(this, QStringLiteral("Удалить строку ?")))
            delete m_list->takeItem(m_list->currentRow());
    });
    connect(browse, &QToolButton::clicked, this, [this] {
        QListWidgetItem* row = m_list->currentItem();
        if (!row)
            return;
        const QString file = QFileDialog::getOpenFileName(this, QString(), LastChosenFolder(),
                                                          QStringLiteral("All files (*)"));
        if (!file.isEmpty())
            row->setText(file);
    });
}

void MaskList::Load(TDM& dm, const QList<StagedRow>& rows)
{
    m_dm = &dm;
    m_read = rows;
    m_list->clear();
    for (const StagedRow& row : rows)
        addRow(m_list, row.Value(QStringLiteral("name")).toString(), row.Id());
}

QList<StagedRow> MaskList::Rows() const
{
    QList<StagedRow> rows;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        // A row added and left empty is no mask: stored, it would match nothing or everything.
        if (item->text().trimmed().isEmpty())
            continue;
        const qint64 id = item->data(IdRole).toLongLong();
        StagedRow row(m_table);
        // An edited row starts as the copy kept by Load, so only its name changes. Id 0 is kept
        // out of the match, or a new item would take over the values of a read row whose id is 0
        // too.
        for (const StagedRow& read : m_read)
            if (id != 0 && read.Id() == id)
                row = read;
        row.SetValue(QStringLiteral("name"), item->text());
        rows << row;
    }
    return rows;
}

QStringList MaskList::Masks() const
{
    QStringList masks;
    for (int i = 0; i < m_list->count(); ++i)
        if (!m_list->item(i)->text().trimmed().isEmpty())
            masks << m_list->item(i)->text();
    return masks;
}

void MaskList::SetMasks(const QString& masks)
{
    // Clearing drops the ids as well, so Rows returns all these masks as new rows, even one whose
    // text was there before.
    m_list->clear();
    AddMasks(masks);
}

void MaskList::AddMasks(const QString& masks)
{
    // Parts are not trimmed: "*.doc;; *.txt" gives the rows "*.doc" and " *.txt", and the empty
    // part between them is skipped.
    for (const QString& mask : masks.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        addRow(m_list, mask, 0);
}

void MaskList::FromTemplate(bool adding)
{
    QString masks;
    if (!m_dm || !ChooseMaskTemplate(this, *m_dm, &masks))
        return;
    // Cleared only once a template has been chosen, so a cancelled choice leaves the list as it
    // was.
    if (!adding)
        m_list->clear();
    AddMasks(masks);
}
