/*
 * Lets the person name an old settings file, passes it to the import and shows the log lines that
 * come back. Run disables its own button, and ShowImport reads that button's state after the
 * dialog has closed to learn whether an import was started, so nothing else may disable the button
 * or enable it again.
 */
#include "manager/dialogs/ImportDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/DialogWindow.h"
#include "gui/WindowPlace.h"
#include "manager/data/SettingsImport.h"

ImportDialog::ImportDialog(TDM& dm, QWidget* parent)
    : QDialog(parent, DialogFlags)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("Импорт настроек из версии 2.0.х"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Путь к файлу настроек init.db :"), this));
    auto* fileRow = new QHBoxLayout;
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("FilePathBase"));
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("…"));
    fileRow->addWidget(m_file);
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("MemoLog"));
    m_log->setReadOnly(true);
    layout->addWidget(m_log, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_run = new QPushButton(QStringLiteral("Выполнить"), this);
    m_run->setToolTip(QStringLiteral("Выполнить импорт"));
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setToolTip(QStringLiteral("Закрыть"));
    buttons->addWidget(m_run);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(browse, &QToolButton::clicked, this, [this] {
        // A cancelled file dialog returns an empty string; the path already in the field then
        // stays.
        const QString file =
            QFileDialog::getOpenFileName(this, QString(), m_file->text(), QStringLiteral("files db (*.db)"));
        if (!file.isEmpty())
            m_file->setText(file);
    });
    connect(m_run, &QPushButton::clicked, this, &ImportDialog::Run);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    FitToScreen(this, {429, 300});
}

void ImportDialog::Run()
{
    // One import per opening: running it again would add every task a second time.
    m_run->setEnabled(false);
    m_log->clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The call is synchronous, so the log appears in one piece when the import returns.
    const QStringList log = ImportOldSettings(m_dm, m_file->text());
    QApplication::restoreOverrideCursor();
    m_log->setPlainText(log.join(QLatin1Char('\n')));
}

bool ShowImport(QWidget* parent, TDM& dm)
{
    ImportDialog dialog(dm, parent);
    dialog.exec();
    // A disabled button means that Run was entered, even if the log tells of failures. The result
    // of exec is not used, because closing the window by any way after an import must still report
    // it.
    return !dialog.RunButton()->isEnabled();
}
