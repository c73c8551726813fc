/*
 * Builds and runs small modal windows for password entry, a journal record, the about box and the
 * mask templates. Each dialog lives on the stack of its function, owns its widgets and blocks in
 * exec, so whatever the caller needs is read from the widgets before the function returns. The
 * mask template window alone works with the store: its grid is filled by one query and each edit,
 * addition or removal goes straight to the table.
 */
#include "manager/dialogs/SmallDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/DialogWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/WindowPlace.h"
#include "manager/data/DataModule.h"
#include "shared/FileNames.h"
#include "shared/Paths.h"

namespace {

const QString ProductSite = QStringLiteral("https://marvoss.example/stowly");
const QString SupportMail = QStringLiteral("support@marvoss.example");

} // namespace

// The accepted text comes back untrimmed and may be empty, so a caller tells an empty entry from a
// cancelled one by nullopt.
std::optional<QString> InputPassword(QWidget* owner, const QString& text, const QString& caption,
                                     int timeoutMs)
{
    QDialog dialog(owner, DialogFlags);
    // A caption of blanks only counts as missing and gets the default title.
    dialog.setWindowTitle(caption.trimmed().isEmpty() ? QStringLiteral("Введите пароль...") : caption);
    auto* layout = new QHBoxLayout(&dialog);
    auto* editor = new QLineEdit(text, &dialog);
    editor->setObjectName(QStringLiteral("Editor"));
    editor->setEchoMode(QLineEdit::Password);
    editor->setMinimumWidth(220);
    layout->addWidget(editor, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("Ок"), QDialogButtonBox::AcceptRole);
    // The default button takes Enter, so the password can be confirmed from the keyboard.
    ok->setDefault(true);
    ok->setToolTip(QStringLiteral("Ок"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
        ->setToolTip(QStringLiteral("Закрыть без сохранения"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Nobody at the screen: the prompt gives up by itself, as if cancelled.
    QTimer::singleShot(timeoutMs, &dialog, &QDialog::reject);
    FitToScreen(&dialog, dialog.sizeHint());
    // The Cancel button, Esc and the timeout all end in reject, so they look the same here.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return editor->text();
}

void ShowJournalRecord(QWidget* owner, const QString& fullText)
{
    QDialog viewer(owner, DialogFlags);
    viewer.setWindowTitle(QStringLiteral("Запись журнала"));
    auto* layout = new QVBoxLayout(&viewer);
    auto* text = new QPlainTextEdit(fullText, &viewer);
    text->setObjectName(QStringLiteral("DBMemoLog"));
    text->setReadOnly(true);
    // Long lines scroll sideways instead of folding, so each line of the record stays one line on
    // the screen.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(&viewer);
    // The only button has the reject role, because there is nothing to accept; it ends the dialog
    // just as Esc does.
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole)
        ->setToolTip(QStringLiteral("Закрыть"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, &viewer, &QDialog::reject);
    layout->addWidget(buttons);
    FitToScreen(&viewer, {491, 460});
    viewer.exec();
}

QStringList AboutVersionLines(const QString& programDir)
{
    // The name is appended with no separator, which is why the folder must end with a slash:
    // "C:/App/" and "a.exe" give "C:/App/a.exe".
    const auto version = [&](const char* name) { return FileVersionStr(programDir + QLatin1String(name)); };
    return {QStringLiteral("Версия:"),
            QStringLiteral("Менеджер: ") + version(ManagerExecutableName),
            QStringLiteral("Агент: ") + version(AgentExecutableName),
            QStringLiteral("Монитор: ") + version(MonitorExecutableName),
            QString(),
            QStringLiteral("Каталог программы:"),
            programDir};
}

void ShowAbout(QWidget* owner)
{
    QDialog box(owner, DialogFlags);
    box.setWindowTitle(QStringLiteral("О программе \"Marvoss stowly\""));
    auto* layout = new QVBoxLayout(&box);
    auto* name =
        new QLabel(QStringLiteral("Marvoss stowly ") + QStringLiteral(MSTOWLY_VERSION).left(5), &box);
    QFont bold = name->font();
    bold.setBold(true);
    // The size scales with the font of the system: 10 points become 13.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    name->setFont(bold);
    layout->addWidget(name);
    auto* versions = new QPlainTextEdit(AboutVersionLines(ProgramDir()).join(QLatin1Char('\n')), &box);
    versions->setReadOnly(true);
    layout->addWidget(versions);
    // Adds one line with a clickable link to the layout, so the calls below set the order on
    // screen. Both the address and the shown text are escaped, because the label reads the whole
    // string as HTML.
    const auto link = [&](const QString& caption, const QString& shown, const QString& url) {
        auto* label = new QLabel(caption + QStringLiteral(" <a href=\"") + url.toHtmlEscaped() +
                                     QStringLiteral("\">") + shown.toHtmlEscaped() + QStringLiteral("</a>"),
                                 &box);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // A label opens no links by itself unless told to; it only signals the click, and the
        // handler passes the address to the desktop.
        QObject::connect(label, &QLabel::linkActivated,
                         [](const QString& target) { QDesktopServices::openUrl(QUrl(target)); });
        layout->addWidget(label);
    };
    link(QStringLiteral("Сайт продукта :"), ProductSite, ProductSite);
    // The bare address is shown, while the mailto scheme in the target makes the desktop start a
    // mail program.
    link(QStringLiteral("e-mail :"), SupportMail, QStringLiteral("mailto:") + SupportMail);
    auto* buttons = new QDialogButtonBox(&box);
    buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    FitToScreen(&box, {331, 282});
    box.exec();
}

// Changes to the templates are stored at once, so Cancel gives up the choice but does not undo
// them. The mask is written only when the function returns true.
bool ChooseMaskTemplate(QWidget* owner, TDM& dm, QString* mask)
{
    QDialog dialog(owner, DialogFlags);
    dialog.setWindowTitle(QStringLiteral("Шаблоны маски файлов"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* tools = new QToolBar(&dialog);
    QAction* add = tools->addAction(QStringLiteral("Добавить запись"));
    add->setToolTip(QStringLiteral("Добавить запись"));
    QAction* remove = tools->addAction(QStringLiteral("Удалить запись"));
    remove->setToolTip(QStringLiteral("Удалить запись"));
    layout->addWidget(tools);
    auto* grid = new QTableWidget(0, 2, &dialog);
    grid->setObjectName(QStringLiteral("DBGrid_templatemask"));
    grid->setHorizontalHeaderLabels(
        {QStringLiteral(" Наименование"), QStringLiteral(" Маска файлов. Разделять символом ;")});
    grid->verticalHeader()->hide();
    // Row height follows the font with 8 pixels to spare: a font 16 pixels high gives rows of 24.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setColumnWidth(0, 100);
    grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grid);

    // Rows are written to the store as they are edited.
    const auto load = [&] {
        // Filling the cells would emit itemChanged, and the handler below would write every loaded
        // value back to the store. The block ends with this scope, on an exception too.
        const QSignalBlocker quiet(grid);
        // A failure here throws StoreError, which this lambda leaves to its caller.
        const QList<StoreRow> rows =
            dm.store().query(QStringLiteral("SELECT id, name, mask FROM templatemask ORDER BY id"));
        grid->setRowCount(int(rows.size()));
        for (int i = 0; i < rows.size(); ++i) {
            auto* name = new QTableWidgetItem(rows[i].text(QStringLiteral("name")));
            // The row's id travels in the name cell, and the handlers for editing and removal find
            // their record through it. It is set before the cell joins the grid.
            name->setData(Qt::UserRole, rows[i].integer(QStringLiteral("id")));
            grid->setItem(i, 0, name);
            grid->setItem(i, 1, new QTableWidgetItem(rows[i].text(QStringLiteral("mask"))));
        }
    };
    load();
    QObject::connect(grid, &QTableWidget::itemChanged, &dialog, [&](QTableWidgetItem* item) {
        // The id is read from column 0 whichever cell changed: an edit of the mask in row 2 takes
        // the id from the name cell of row 2.
        const qint64 id = grid->item(item->row(), 0)->data(Qt::UserRole).toLongLong();
        const QString column = item->column() == 0 ? QStringLiteral("name") : QStringLiteral("mask");
        try {
            // Only the edited column is written, so the other one keeps its stored value.
            dm.store().update(QStringLiteral("templatemask"), {{column, item->text()}},
                              QStringLiteral("id = :id"), {{QStringLiteral("id"), id}});
        } catch (const StoreError& error) {
            ShowError(&dialog, error.text());
        }
    });
    QObject::connect(add, &QAction::triggered, &dialog, [&] {
        try {
            dm.store().insert(QStringLiteral("templatemask"), {}); // named "Шаблон" by its default
        } catch (const StoreError& error) {
            ShowError(&dialog, error.text());
        }
        // The grid is read again rather than extended by hand, since the new row's id and default
        // name come from the store.
        load();
        grid->setFocus();
        // Rows are ordered by id, so the newest record, having the highest id, is the last row.
        grid->selectRow(grid->rowCount() - 1);
    });
    QObject::connect(remove, &QAction::triggered, &dialog, [&] {
        const int row = grid->currentRow();
        // The current row is -1 when nothing is current; the question is then not even asked.
        if (row < 0 || !AskYesNo(&dialog, QStringLiteral("Удалить строку ?")))
            return;
        try {
            dm.store().execute(QStringLiteral("DELETE FROM templatemask WHERE id = :id"),
                               {{QStringLiteral("id"), grid->item(row, 0)->data(Qt::UserRole)}});
        } catch (const StoreError& error) {
            ShowError(&dialog, error.text());
        }
        // Reading again also after a failed delete keeps the grid equal to the table.
        load();
    });

    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Выбрать"), QDialogButtonBox::AcceptRole)
        ->setToolTip(QStringLiteral("Выбрать и закрыть"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
        ->setToolTip(QStringLiteral("Закрыть без выбора"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    FitToScreen(&dialog, {426, 390});
    // Accepting with no current row, as with an empty table, counts as no choice and leaves the
    // caller's mask as it was.
    if (dialog.exec() != QDialog::Accepted || grid->currentRow() < 0)
        return false;
    *mask = grid->item(grid->currentRow(), 1) ? grid->item(grid->currentRow(), 1)->text() : QString();
    return true;
}
