/*
 * Drives the Manager's small dialogs through their real widgets and checks what they return, show
 * and store. Each test row starts from a freshly laid down database and a newly opened data
 * module, so nothing carries over between rows. A modal dialog blocks its caller, so the steps
 * that fill in and close it are queued on the event loop before the call that opens it. Message
 * boxes are either answered by a global hook or, with the hook empty, really shown and closed by a
 * timer.
 */
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include "gui/MessageBoxes.h"
#include "manager/data/DataModule.h"
#include "manager/dialogs/ImportDialog.h"
#include "manager/dialogs/SmallDialogs.h"
#include "manager/data/ManagerPassword.h"
#include "shared/PasswordCodec.h"
#include "shared/Paths.h"
#include "shared/StoreInstaller.h"
#include "WidgetTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Runs `act` on the next modal dialog once it is shown.
void onNextDialog(const std::function<void(QDialog*)>& act)
{
    // The zero timer fires once an event loop runs, which for a blocking call is the modal
    // dialog's own loop. Queue the action before that call; queued after it, nothing would close
    // the dialog. The action is captured by copy, since the caller's temporary is gone by then.
    QTimer::singleShot(0, [act] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                return act(dialog);
        // No dialog is visible yet, so the search is queued anew and the event loop gets a turn in
        // between.
        onNextDialog(act);
    });
}

} // namespace

// The Manager's small dialogs and its start-up password.
class TestSmallDialogs final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row, not only around each test function.
    void init();
    void cleanup();
    void promptLeftAloneCancelsItself();
    void promptGivesTheTextAsTyped();
    void managerPassword_data();
    void managerPassword();
    void aboutShowsEmptyVersionsOfMissingPrograms();
    void templatesAreAddedAndDeleted();
    void importRunsOncePerOpening();
    void boxCaptions_data();
    void boxCaptions();
    void qtsOwnTextsAreRussian();

private:
    std::unique_ptr<TDM> m_dm;
};

void TestSmallDialogs::init()
{
    // The result is not checked, because on a first run there is no file to remove.
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    // A failure here keeps the test function from running against a store that is not open.
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
}

void TestSmallDialogs::cleanup()
{
    m_dm.reset();
    // The hook is global, so an answer left behind would also serve the boxes of later tests.
    SetMessageBoxHook({});
}

void TestSmallDialogs::promptLeftAloneCancelsItself()
{
    // The same rule as the minute of the real prompt, with a shorter wait.
    QVERIFY(!InputPassword(nullptr, u"x"_s, u"Введите пароль"_s, 50));
}

void TestSmallDialogs::promptGivesTheTextAsTyped()
{
    // A failed comparison leaves only this lambda. The dialog is then not accepted, and it stays
    // until the prompt's own wait ends.
    onNextDialog([](QDialog* dialog) {
        auto* editor = dialog->findChild<QLineEdit*>(u"Editor"_s);
        QCOMPARE(editor->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog->windowTitle(), u"Введите пароль..."_s);
        // The blanks at both ends would be lost if the prompt trimmed its text.
        editor->setText(u" секрет "_s);
        dialog->accept();
    });
    QCOMPARE(InputPassword(nullptr, QString(), u" "_s), std::optional<QString>(u" секрет "_s));
}

void TestSmallDialogs::managerPassword_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("entered"); // null: the prompt was cancelled
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("passes");
    // With no password stored the check passes without asking, so what would be entered does not
    // matter.
    QTest::newRow("none set") << QString() << QString() << false << true;
    QTest::newRow("right") << u"Пароль"_s << u"Пароль"_s << true << true;
    QTest::newRow("trailing blank") << u"Пароль"_s << u"Пароль "_s << true << false;
    QTest::newRow("other case") << u"Пароль"_s << u"пароль"_s << true << false;
    QTest::newRow("cancelled") << u"Пароль"_s << QString() << true << false;
}

void TestSmallDialogs::managerPassword()
{
    QFETCH(QString, stored);
    QFETCH(QString, entered);
    QFETCH(bool, asked);
    QFETCH(bool, passes);
    // For "none set" no parameter is written at all, so the check meets the value a new store has.
    if (!stored.isEmpty())
        m_dm->SaveParam(Param::Psswmng, stored);
    bool wasAsked = false;
    QCOMPARE(CheckManagerPassword(*m_dm,
                                  [&]() -> std::optional<QString> {
                                      wasAsked = true;
                                      // A cancelled prompt must be an empty optional. Returning
                                      // the null string itself would give an optional that holds a
                                      // text.
                                      if (entered.isNull())
                                          return std::nullopt;
                                      return entered;
                                  }),
             passes);
    QCOMPARE(wasAsked, asked);
}

void TestSmallDialogs::aboutShowsEmptyVersionsOfMissingPrograms()
{
    // The folder is new and empty, so each program's label is followed by nothing.
    QTemporaryDir folder;
    const QStringList lines = AboutVersionLines(folder.path() + u"/"_s);
    QCOMPARE(lines, (QStringList{u"Версия:"_s, u"Менеджер: "_s, u"Агент: "_s, u"Монитор: "_s, QString(),
                                 u"Каталог программы:"_s, folder.path() + u"/"_s}));
}

void TestSmallDialogs::templatesAreAddedAndDeleted()
{
    // Yes is given to the deletion question alone; any other box would get No.
    SetMessageBoxHook(
        {[](MessageBoxHook::Kind, const QString& text) { return text == u"Удалить строку ?"_s; }});
    onNextDialog([](QDialog* dialog) {
        const auto actions = dialog->findChildren<QAction*>();
        const auto action = [&](const QString& text) {
            for (QAction* a : actions)
                if (a->text() == text)
                    return a;
            // The cast gives both returns the same type, which the lambda's deduced return type
            // needs.
            return static_cast<QAction*>(nullptr);
        };
        auto* grid = dialog->findChild<QTableWidget*>(u"DBGrid_templatemask"_s);
        action(u"Добавить запись"_s)->trigger();
        action(u"Добавить запись"_s)->trigger();
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->item(0, 0)->text(), u"Шаблон"_s);
        // The second row gets the mask and the first is deleted, so the edited row moves from
        // index 1 to 0. Getting its mask back shows that edit and deletion hit the right rows.
        grid->item(1, 1)->setText(u"*.1cd;*.dt"_s);
        grid->selectRow(0);
        action(u"Удалить запись"_s)->trigger();
        QCOMPARE(grid->rowCount(), 1);
        // The mask handed back is that of the selected row, so a row is selected again after the
        // deletion.
        grid->selectRow(0);
        dialog->accept();
    });
    QString mask;
    QVERIFY(ChooseMaskTemplate(nullptr, *m_dm, &mask));
    QCOMPARE(mask, u"*.1cd;*.dt"_s);
    QCOMPARE(m_dm->store().query(u"SELECT mask FROM templatemask"_s).size(), 1);
}

void TestSmallDialogs::boxCaptions_data()
{
    // The numbers are this test's own and are read by the if chain in boxCaptions.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::newRow("error") << 0 << u"Ошибка"_s;
    QTest::newRow("information") << 1 << u"Информация"_s;
    QTest::newRow("question") << 2 << u"Вопрос"_s;
}

void TestSmallDialogs::boxCaptions()
{
    QFETCH(int, kind);
    QFETCH(QString, caption);
    SetMessageBoxHook({});
    QString shown;
    // The box blocks its caller, so the timer reads the caption from inside the box's loop and
    // then closes it. If no message box is active, the caption stays empty and the comparison
    // fails.
    QTimer::singleShot(50, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->windowTitle();
            box->reject();
        }
    });
    if (kind == 0)
        ShowError(nullptr, u"текст"_s);
    else if (kind == 1)
        ShowInfo(nullptr, u"текст"_s);
    else
        QVERIFY(!AskYesNo(nullptr, u"текст"_s)); // closed without Yes
    QCOMPARE(shown, caption);
}

void TestSmallDialogs::importRunsOncePerOpening()
{
    ImportDialog dialog(*m_dm);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), u"Импорт настроек из версии 2.0.х"_s);
    dialog.FileBox()->setText(u"/nowhere/init.db"_s);
    // The click runs the whole import before it returns, so the log can be read straight away.
    // Even a run that finds no file uses up the opening: the button stays disabled.
    dialog.RunButton()->click();
    QCOMPARE(dialog.Log()->toPlainText(),
             u"Начало импорта.\nФайл настроек /nowhere/init.db не существует\nКонец импорта."_s);
    QVERIFY(!dialog.RunButton()->isEnabled());
}

void TestSmallDialogs::qtsOwnTextsAreRussian()
{
    // The standard buttons, the file chooser and an edit box's context menu speak the windows'
    // language.
    QMessageBox box(QMessageBox::Question, u"Вопрос"_s, u"Выполнить?"_s, QMessageBox::Yes | QMessageBox::No);
    // The ampersand marks the shortcut letter and is no part of the word.
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(u'&'), u"Да"_s);
    QCOMPARE(box.button(QMessageBox::No)->text().remove(u'&'), u"Нет"_s);
    QFileDialog chooser;
    // A native chooser has no Qt buttons to look through.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    QStringList buttons;
    for (const QPushButton* button : chooser.findChildren<QPushButton*>())
        buttons << button->text().remove(u'&');
    QVERIFY2(buttons.contains(u"Отмена"_s), qPrintable(buttons.join(u", "_s)));
    QLineEdit edit;
    // The caller owns this menu. Declared after the edit box, it is destroyed before it.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList actions;
    for (const QAction* action : menu->actions())
        actions << action->text().remove(u'&');
    // An entry's text can carry its shortcut after the word, so a part of the text is matched, not
    // the whole.
    QVERIFY2(actions.filter(u"Вставить"_s).size() == 1, qPrintable(actions.join(u", "_s)));
}

MSTOWLY_WIDGET_TEST_MAIN(TestSmallDialogs)
#include "tst_smalldialogs.moc"
