/*
 * Drives the task editor for each kind of task through its real widgets, then compares the message
 * boxes, the widgets or the stored rows with what is expected. A test usually calls open() to
 * append a task and show its editor, sets boxes by object name, clicks a button and looks at the
 * result. Message boxes never wait for a person: a hook collects their text in m_boxes and answers
 * yes. Modal dialogs are answered by a timer set before the click that opens them. Mail and FTP
 * tests talk to small servers started on this computer, and infobase tests point the home folder
 * at a temporary one.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "gui/MessageBoxes.h"
#include "manager/data/CommandTrial.h"
#include "manager/data/DataModule.h"
#include "manager/data/TaskDraft.h"
#include "manager/data/TaskTreeModel.h"
#include "manager/dialogs/TaskChooser.h"
#include "manager/editor/TaskEditor.h"
#include "NetPeers.h"
#include "shared/PasswordCodec.h"
#include "shared/Paths.h"
#include "shared/StoreInstaller.h"
#include "shared/SysVars.h"
#include "WidgetTestMain.h"

using namespace Qt::StringLiterals;

// The pages of the command list, report and copying kinds, driven as a person would.
class TestKindFrames final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pagesOfEachKind_data();
    void pagesOfEachKind();
    void checksInTheirOrder_data();
    void checksInTheirOrder();
    void passwordsMaskedAndKeptUntilTyped();
    void commandEntries();
    void commandLinesRunOneByOne();
    void reportListKeepsWhatWasChecked();
    void reportListShowsOnlyWhatTheReportCarries();
    void sslChoosesThePort();
    void testMailReachesAServer();
    void testMailGoesAsTheReportsDo_data();
    void testMailGoesAsTheReportsDo();
    void ftpTestAgainstAServer_data();
    void ftpTestAgainstAServer();
    void chooserKeepsAGroupOut();
    void arbitraryDataChecks_data();
    void arbitraryDataChecks();
    void serverTypeSwapsTheDatabasePage();
    void fillFromAnInfobase_data();
    void fillFromAnInfobase();
    void masksAreSavedAndCancelled();
    void oneCChecks_data();
    void oneCChecks();
    void oneCEdgeCases();
    void procedureCaptionWorksItsBox();
    void noInfobasesChangeNothing();
    void pagingPassesTheFilesPageWhenNoFiles();
    void portsTakeOnlyNumbers_data();
    void portsTakeOnlyNumbers();
    void archiveNamesFollowTheCopyTarget();

private:
    // Returns the editor instead of setting m_editor, so each test assigns it; child() and
    // button() work only after that.
    std::unique_ptr<TaskEditor> open(int kind);
    QStringList shownTabs(QTabWidget* pages) const;
    template<typename T>
    T* child(const char* name) const
    {
        // Gives null when the editor has no widget of that name and type. Tests that run over
        // several kinds rely on this to skip boxes a kind lacks.
        return m_editor->findChild<T*>(QString::fromLatin1(name));
    }
    // Finds a button by the text a person reads, for buttons looked up without an object name. The
    // first match wins, and null means there is none.
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* candidate : m_editor->findChildren<QPushButton*>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }
    // Answers the next modal window: `answer` runs on it, then it closes (accepted when asked).
    void onNextDialog(std::function<void(QDialog*)> answer)
    {
        // Must be set before the click that opens the dialog, since that click does not return
        // until the dialog closes. `answer` therefore has to close it itself. It fires once, and
        // if no modal dialog is up by then nothing happens.
        QTimer::singleShot(50, this, [answer] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                answer(dialog);
        });
    }
    // Reads the task's row straight from the store, past the editor. The result is dereferenced at
    // once, so the row must exist; the tests call this after an editor was opened for the task. A
    // table name cannot be a bound value, so it is joined into the text.
    StoreRow settings(const QString& table)
    {
        return *m_dm->store().queryOne(u"SELECT * FROM "_s + table + u" WHERE idtask = :id"_s,
                                       {{u"id"_s, m_id}});
    }

    // These three are built in this order, each on the one before, and are released the other way
    // round.
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TaskDraft> m_draft;
    std::unique_ptr<TaskEditor> m_editor;
    // The task under test; 0 means none yet, and the next open() then appends one.
    qint64 m_id = 0;
    // The texts of the message boxes in the order they came. Tests with several steps clear it
    // between them, so that each comparison covers one step.
    QStringList m_boxes;
};

void TestKindFrames::init()
{
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
    // The test object lives on from row to row, so texts and the task id of the previous row must
    // be dropped by hand.
    m_boxes.clear();
    m_id = 0;
    SetMessageBoxHook({[this](MessageBoxHook::Kind, const QString& text) {
        m_boxes << text;
        // Stands for agreeing to a question, so a question about deleting goes ahead with the
        // deletion.
        return true;
    }});
}

void TestKindFrames::cleanup()
{
    m_editor.reset();
    m_draft.reset();
    m_dm.reset();
    // The hook holds `this`, so it is taken away once the row is done.
    SetMessageBoxHook({});
}

// With m_id at 0 it appends a task of the given kind. Otherwise it opens the same task again and
// `kind` has no effect, which is how tests look at what was saved. A test that needs a second kind
// sets m_id back to 0 first.
std::unique_ptr<TaskEditor> TestKindFrames::open(int kind)
{
    if (m_id == 0)
        m_id = m_dm->AppendTask(1, {{u"name"_s, u"Задача"_s},
                                    {u"isgroup"_s, false},
                                    {u"active"_s, true},
                                    {u"typetask"_s, kind},
                                    {u"periodicity"_s, 1}});
    // A new draft for each opening, so that changes made directly in the store since the last one
    // are shown.
    m_draft = std::make_unique<TaskDraft>(*m_dm, m_id);
    auto editor = std::make_unique<TaskEditor>(*m_draft);
    editor->show();
    return editor;
}

QStringList TestKindFrames::shownTabs(QTabWidget* pages) const
{
    // Hidden pages are kept in the list, so one comparison checks the order of the pages and their
    // visibility together.
    QStringList titles;
    for (int i = 0; i < pages->count(); ++i)
        titles << (pages->isTabVisible(i) ? pages->tabText(i) : u"["_s + pages->tabText(i) + u"]"_s);
    return titles;
}

void TestKindFrames::pagesOfEachKind_data()
{
    // The target is used by kind 8 alone, where 0 is a folder and 1 an FTP server; the -1 of other
    // rows is never read.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("copyTarget");
    QTest::addColumn<QStringList>("tabs"); // a hidden page in brackets
    QTest::newRow("command list") << 4 << 0 << QStringList{u"Основные"_s, u"Расписание"_s, u"Завершение"_s};
    QTest::newRow("report") << 5 << 0
                            << QStringList{u"Основные"_s, u"Параметры почты"_s, u"Расписание"_s,
                                           u"Завершение"_s};
    QTest::newRow("copy to a folder")
        << 8 << 0 << QStringList{u"Основные"_s,          u"[Настройка архивов FTP]"_s,
                                 u"Настройка архивов"_s, u"Команды"_s,
                                 u"Расписание"_s,        u"Завершение"_s};
    // The blank before the first title is part of the tab's text, and the comparison does not trim
    // it.
    QTest::newRow("arbitrary data, files and PostgreSQL")
        << 1 << -1 << QStringList{u" Основные"_s,         u"Файлы"_s,
                                  u"[База MS SQL]"_s,     u"База PostgreSQL"_s,
                                  u"Настройка архивов"_s, u"Параметры упаковки"_s,
                                  u"Команды"_s,           u"Расписание"_s,
                                  u"Завершение"_s};
    // The three closing pages shared by the 1C:Enterprise rows below, which differ in the pages
    // before them.
    const QStringList tail{u"Команды"_s, u"Расписание"_s, u"Завершение"_s};
    QTest::newRow("1C:Enterprise 8 archive")
        << 2 << -1 << QStringList{u"Подключение"_s, u"Отключить пользов."_s, u"Настройка архивов"_s} + tail;
    QTest::newRow("1C:Enterprise 7.7 archive")
        << 3 << -1 << QStringList{u"Подключение"_s, u"Настройка архивов"_s} + tail;
    QTest::newRow("1C:Enterprise 8 testing")
        << 6 << -1 << QStringList{u"Подключение"_s, u"Отключить пользов."_s, u"Тестирование"_s} + tail;
    QTest::newRow("1C:Enterprise 7.7 testing")
        << 7 << -1 << QStringList{u"Подключение"_s, u"Тестирование"_s} + tail;
    QTest::newRow("1C:Enterprise 8 procedure")
        << 9 << -1
        << QStringList{u"Подключение"_s, u"Отключить пользов."_s, u"Выполнение процедуры"_s} + tail;
    QTest::newRow("copy to an FTP server") << 8 << 1 << QStringList{u"Основные"_s,
                                                                    u"Настройка архивов FTP"_s,
                                                                    u"[Настройка архивов]"_s,
                                                                    u"Команды"_s,
                                                                    u"Расписание"_s,
                                                                    u"Завершение"_s};
}

void TestKindFrames::pagesOfEachKind()
{
    QFETCH(int, kind);
    QFETCH(int, copyTarget);
    QFETCH(QStringList, tabs);
    m_editor = open(kind);
    if (kind == 8) {
        // Chosen by the code stored with the entry, not by its place in the list, so a reordered
        // list would not change the meaning.
        auto* target = child<QComboBox>("typecopy");
        target->setCurrentIndex(target->findData(copyTarget));
    }
    if (kind == 1) {
        // Both boxes are ticked so that the files page and a database page are shown together;
        // index 1 of the server type brings up PostgreSQL.
        child<QCheckBox>("File_Arhive")->setChecked(true);
        child<QCheckBox>("SQL_Arhive")->setChecked(true);
        child<QComboBox>("SQL_Server_Type")->setCurrentIndex(1);
    }
    QCOMPARE(shownTabs(m_editor->Pages()), tabs);
    // Paging walks the shown pages only.
    QStringList walked{m_editor->Pages()->tabText(m_editor->Pages()->currentIndex())};
    // Ends when Next is disabled, which has to happen on the last shown page. For a copy to a
    // folder there are six pages, one of them hidden, so four clicks give five titles.
    while (m_editor->NextButton()->isEnabled()) {
        m_editor->NextButton()->click();
        walked << m_editor->Pages()->tabText(m_editor->Pages()->currentIndex());
    }
    // The expected walk is made from the same row by leaving out the bracketed titles, so the two
    // lists cannot drift apart.
    QStringList shown;
    for (const QString& tab : tabs)
        if (!tab.startsWith(u'['))
            shown << tab;
    QCOMPARE(walked, shown);
}

void TestKindFrames::checksInTheirOrder_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("copyTarget");
    // The order counts: the texts are joined and compared as one string, so two swapped messages
    // fail the row.
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("copy to a server, nothing filled")
        << 8 << 1
        << QStringList{u"Не указана задача источник"_s, u"Не указан сервер FTP"_s,
                       u"Не указан порт сервера FTP"_s};
    QTest::newRow("copy to a folder, nothing filled")
        << 8 << 0
        << QStringList{u"Не указана задача источник"_s, u"Не указан каталог архивов"_s,
                       u"Не указан префикс имени архива"_s};
    QTest::newRow("a report over 0 days")
        << 5 << 0 << QStringList{u"Не верно указано количество дней журнала включаемых в отчет"_s};
}

void TestKindFrames::checksInTheirOrder()
{
    QFETCH(int, kind);
    QFETCH(int, copyTarget);
    QFETCH(QStringList, messages);
    m_editor = open(kind);
    if (kind == 8) {
        auto* target = child<QComboBox>("typecopy");
        target->setCurrentIndex(target->findData(copyTarget));
        // Cleared by hand, so the result does not depend on what a new task starts with.
        child<QLineEdit>("ftp_port")->clear();
        // More than one page has a box of this name, so all of them are blanked.
        for (QLineEdit* prefix : m_editor->findChildren<QLineEdit*>(u"Arhive_PrefixName"_s))
            prefix->clear();
    }
    // The value the check has to refuse; the other report settings stay as a new task has them.
    if (kind == 5)
        child<QSpinBox>("DaysAmount")->setValue(0);
    button(u"Сохранить"_s)->click();
    // A list of one: all the complaints must come in a single box, one to a line, and not in a box
    // each.
    QCOMPARE(m_boxes, QStringList{messages.join(u'\n')});
    QVERIFY(m_editor->isVisible()); // nothing saved, the editor stays
}

void TestKindFrames::passwordsMaskedAndKeptUntilTyped()
{
    // Opened and closed once so that the task has its taskaddcopying row; without it the UPDATE
    // below would match nothing.
    m_editor = open(8);
    m_editor.reset();
    // A password this computer cannot decode (another key wrote it) and one it can.
    m_dm->store().execute(
        u"UPDATE taskaddcopying SET ftp_pass = 'garbled', ftp_proxy_pass = :p WHERE idtask = :id"_s,
        {{u"p"_s, EncodePassword(u"proxy secret"_s)}, {u"id"_s, m_id}});
    // Opens the same task again, now with the two passwords written past the editor.
    m_editor = open(8);
    auto* password = child<QLineEdit>("ftp_pass");
    auto* proxyPassword = child<QLineEdit>("ftp_proxy_pass");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(proxyPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(proxyPassword->text(), u"proxy secret"_s);
    // A change elsewhere on the page, so the save has something to write while the unreadable
    // password is left alone.
    child<QLineEdit>("ftp_user")->setText(u"backup"_s);
    // Real key presses, because setText() does not emit the signal that tells typing from loading.
    // The cursor stands at the end, so the text becomes "proxy secret!".
    QTest::keyClicks(proxyPassword, u"!"_s); // typed: written anew
    // The source task and the folders are still blank, and an active task with such gaps is
    // refused, as checksInTheirOrder shows. Made inactive, it can be saved.
    m_editor->findChild<QCheckBox*>(u"db_active"_s)->setChecked(false);
    button(u"Сохранить"_s)->click();
    const StoreRow saved = settings(u"taskaddcopying"_s);
    QCOMPARE(saved.text(u"ftp_user"_s), u"backup"_s);
    // Kept exactly as it was stored. Writing the box's content back would have replaced a password
    // that another computer can still read.
    QCOMPARE(saved.text(u"ftp_pass"_s), u"garbled"_s);
    QCOMPARE(saved.password(u"ftp_proxy_pass"_s), u"proxy secret!"_s);
    // The value must also be encoded in the store, not merely read back right.
    QVERIFY(!saved.text(u"ftp_proxy_pass"_s).contains(u"secret"_s));
}

void TestKindFrames::commandEntries()
{
    m_editor = open(4);
    auto* grid = child<QTableWidget>("DBGrid_commands");
    // Takes the names from the first column in the order shown, so a check of the names is a check
    // of the order too.
    const auto names = [grid] {
        QStringList shown;
        for (int row = 0; row < grid->rowCount(); ++row)
            shown << grid->item(row, 0)->text();
        return shown;
    };
    // Adds one entry through the command dialog: the answer is prepared first, then the Add button
    // opens the dialog and blocks until the answer closes it.
    const auto add = [&](const QString& name, const QString& text) {
        onNextDialog([name, text](QDialog* dialog) {
            dialog->findChild<QLineEdit*>(u"DBEditEh_name"_s)->setText(name);
            dialog->findChild<QPlainTextEdit*>(u"DBMemoTextcommand"_s)->setPlainText(text);
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == u"Сохранить"_s)
                    button->click();
            // A refused entry leaves the dialog open. It is rejected here, or the click on Add
            // would never return.
            if (dialog->isVisible())
                dialog->reject();
        });
        child<QToolButton>("ToolBtn_AddRecord")->click();
    };
    // A nameless entry is named after the start of its text; one without either is refused.
    const QString longLine = u"echo "_s + QString(60, u'x');
    add(QString(), longLine);
    add(u"вторая"_s, u"true"_s);
    add(QString(), QString());
    // Of the three calls just the last, with neither name nor text, raises a box, and it adds no
    // row.
    QCOMPARE(m_boxes, QStringList{u"Не заполнено наименование!"_s});
    QCOMPARE(names(), (QStringList{longLine.left(50), u"вторая"_s}));
    // The first entry up changes nothing; the second up trades places with the first.
    grid->selectRow(0);
    child<QToolButton>("ToolBtn_UpRecord")->click();
    QCOMPARE(names(), (QStringList{longLine.left(50), u"вторая"_s}));
    // Selected again before the second move, since the button works on the selected row.
    grid->selectRow(1);
    child<QToolButton>("ToolBtn_UpRecord")->click();
    QCOMPARE(names(), (QStringList{u"вторая"_s, longLine.left(50)}));
    // Deleting asks by name.
    m_boxes.clear();
    // After the swap the long entry is in row 1, so that is the one asked about and deleted.
    grid->selectRow(1);
    child<QToolButton>("ToolBtn_DeleteRecord")->click();
    QCOMPARE(m_boxes, QStringList{u"Удалить команду "_s + longLine.left(50) + u" ?"_s});
    button(u"Сохранить"_s)->click();
    QStringList stored;
    // Reads the saved entries by their `sort` value and through the task's own settings row, so
    // the deletion and the order are checked in the store and not in the grid.
    for (const StoreRow& row : m_dm->store().query(
             u"SELECT d.name FROM commandsdetails d JOIN taskcommands c ON c.id = d.idtaskcommands "
             "WHERE c.idtask = :id ORDER BY d.sort"_s,
             {{u"id"_s, m_id}}))
        stored << row.text(u"name"_s);
    QCOMPARE(stored, QStringList{u"вторая"_s});
}

void TestKindFrames::commandLinesRunOneByOne()
{
    QTemporaryDir scratch;
    // The first line creates this file, which proves that the command truly ran and was not just
    // reported.
    const QString mark = scratch.filePath(u"ran"_s);
    // Never raised here, so all the lines run to the end.
    std::atomic_bool stop{false};
    // Four lines with both kinds of line ending, the second of them blank. The blank one is passed
    // over, which leaves three reports.
    const QStringList report =
        RunSystemCommandLines(u"touch '%1'\n\nexit 3\r\n/nonexistent/program"_s.arg(mark), stop);
    QCOMPARE(report.size(), 3);
    QCOMPARE(report[0], u"touch '%1' - Ok. Код возврата 0"_s.arg(mark));
    // A code other than 0 is still "Ok": the word says that the line was run, and the code tells
    // how it ended.
    QCOMPARE(report[1], u"exit 3 - Ok. Код возврата 3"_s);
    // 127 is what a shell returns for a program it cannot find.
    QVERIFY(report[2].startsWith(u"/nonexistent/program - Ok. Код возврата 127"_s));
    QVERIFY(QFile::exists(mark));
    // From the page: the selected entry runs and its report is shown.
    m_editor = open(4);
    // Entries belong to the settings row and not to the task itself, so its id is needed for the
    // insert below.
    const qint64 settingsId = settings(u"taskcommands"_s).integer(u"id"_s);
    // Closed before the entry is inserted, and opened again afterwards to load it.
    m_editor.reset();
    m_dm->store().insert(u"commandsdetails"_s, {{u"idtaskcommands"_s, settingsId},
                                                {u"name"_s, u"две строки"_s},
                                                {u"sort"_s, 1},
                                                {u"typecommand"_s, 1},
                                                {u"textcommand"_s, u"true\nfalse"_s}});
    m_editor = open(4);
    // The test button runs the selected entry, so a row has to be selected first.
    child<QTableWidget>("DBGrid_commands")->selectRow(0);
    child<QPushButton>("Btn_Test")->click();
    // `true` ends with 0 and `false` with 1. Both lines of the entry are reported in one box, and
    // the failing one is no error of the page.
    QCOMPARE(m_boxes, QStringList{u"true - Ok. Код возврата 0\nfalse - Ok. Код возврата 1"_s});
}

void TestKindFrames::reportListKeepsWhatWasChecked()
{
    const qint64 first =
        m_dm->AppendTask(1, {{u"name"_s, u"Первая"_s}, {u"isgroup"_s, false}, {u"typetask"_s, 1}});
    m_editor = open(5);
    // Fills the grid from the tasks in the store; a new report starts without rows.
    child<QPushButton>("Btn_Fill")->click();
    auto* grid = child<QTableWidget>("DBGridSendreportdetails");
    QCOMPARE(grid->rowCount(), 1); // every task but this one, no group
    grid->item(0, 0)->setCheckState(Qt::Checked);
    // The filter is a combo box set into the cell, not an item, so it is reached through
    // cellWidget().
    auto* filter = qobject_cast<QComboBox*>(grid->cellWidget(0, 1));
    filter->setCurrentIndex(filter->findData(3));
    button(u"Сохранить"_s)->click();

    // Appended after the save, so the second filling has to join a known task with a new one.
    const qint64 second =
        m_dm->AppendTask(1, {{u"name"_s, u"Вторая"_s}, {u"isgroup"_s, false}, {u"typetask"_s, 4}});
    // m_id is already set, so this opens the report just saved and not a new one.
    m_editor = open(5);
    grid = child<QTableWidget>("DBGridSendreportdetails");
    // Filling again must add the new task without losing the tick and the filter stored for the
    // first.
    child<QPushButton>("Btn_Fill")->click();
    QCOMPARE(grid->rowCount(), 2);
    QHash<qint64, std::pair<bool, int>> rows;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QString name = grid->item(row, 2)->text();
        // Keyed by the task, so the two checks that follow do not depend on the order of the rows.
        // A name other than the first task's counts as the second.
        rows[name == u"Первая"_s ? first : second] = {
            grid->item(row, 0)->checkState() == Qt::Checked,
            qobject_cast<QComboBox*>(grid->cellWidget(row, 1))->currentData().toInt()};
    }
    QCOMPARE(rows[first], (std::pair{true, 3}));
    // A task new to the list comes in unticked, with filter 1.
    QCOMPARE(rows[second], (std::pair{false, 1}));
    QCOMPARE(grid->item(1, 3)->text(), u"Произвольные команды"_s);
}

void TestKindFrames::reportListShowsOnlyWhatTheReportCarries()
{
    const qint64 commands =
        m_dm->AppendTask(1, {{u"name"_s, u"Команды"_s}, {u"isgroup"_s, false}, {u"typetask"_s, 4}});
    const qint64 otherReport =
        m_dm->AppendTask(1, {{u"name"_s, u"Другой отчет"_s}, {u"isgroup"_s, false}, {u"typetask"_s, 5}});
    // Looks the grid up at each call, because the editor, and the grid with it, is replaced during
    // the test.
    const auto listed = [this] {
        auto* grid = child<QTableWidget>("DBGridSendreportdetails");
        QStringList names;
        for (int row = 0; row < grid->rowCount(); ++row)
            names << grid->item(row, 2)->text();
        return names;
    };
    m_editor = open(5);
    child<QPushButton>("Btn_Fill")->click();
    // The other report was in the store before the filling, so its absence shows that report tasks
    // are passed over.
    QCOMPARE(listed(), QStringList{u"Команды"_s});

    // A ticked row of a report task, as a copy or an older store may hold: never shown, and
    // saving leaves it out.
    m_editor.reset();
    // Rows of the list hang on this id, which the first opening of the editor made available.
    const qint64 settingsId = settings(u"tasksendreport"_s).integer(u"id"_s);
    // The ordinary task goes in beside the report, so that the check tells leaving out one row
    // from losing them all.
    for (const qint64 task : {commands, otherReport})
        m_dm->store().insert(u"sendreportdetails"_s, {{u"idtasksendreport"_s, settingsId},
                                                      {u"idtask"_s, task},
                                                      {u"typesendreport"_s, 3},
                                                      {u"Active"_s, true}});
    m_editor = open(5);
    QCOMPARE(listed(), QStringList{u"Команды"_s});
    button(u"Сохранить"_s)->click();
    // Read from the store, because a row merely hidden in the grid would still be found here.
    QList<qint64> stored;
    for (const StoreRow& row : m_dm->store().query(
             u"SELECT idtask FROM sendreportdetails WHERE idtasksendreport = :id"_s, {{u"id"_s, settingsId}}))
        stored << row.integer(u"idtask"_s);
    QCOMPARE(stored, QList<qint64>{commands});
}

void TestKindFrames::sslChoosesThePort()
{
    m_editor = open(5);
    auto* ssl = child<QCheckBox>("UseConnectSSL");
    auto* port = child<QLineEdit>("MailPort");
    // A click and not setChecked(), so the box is worked as a person would. A new report starts
    // with it off: the first click turns it on and the second off again.
    ssl->click();
    QCOMPARE(port->text(), u"465"_s);
    ssl->click();
    QCOMPARE(port->text(), u"25"_s);
}

void TestKindFrames::testMailReachesAServer()
{
    QTemporaryDir maildir;
    PythonServer server;
    // Started before the letter is sent; its port is known only from here on.
    QVERIFY(server.start(u"smtpserver.py"_s, {maildir.path()}));
    m_editor = open(5);
    child<QLineEdit>("MailHost")->setText(u"127.0.0.1"_s);
    child<QLineEdit>("MailPort")->setText(QString::number(server.port));
    child<QLineEdit>("MailFrom")->setText(u"agent@example.org"_s);
    // Typed with a semicolon between the addresses; the letter itself must carry them with a
    // comma, as the check of its head shows.
    child<QLineEdit>("MailTo")->setText(u"admin@example.org; boss@example.org"_s);
    child<QLineEdit>("MailSubject")->setText(u"Проверка почты"_s);
    child<QPushButton>("sbSendEmailTest")->click();
    QCOMPARE(m_boxes, QStringList{u"Тестовое письмо успешно отправлено!"_s});
    const QStringList mails = QDir(maildir.path()).entryList({u"*.eml"_s});
    // One letter for both addressees, not one each.
    QCOMPARE(mails.size(), 1);
    const QString decoded = DecodedMail(maildir.filePath(mails[0]));
    // The decoded letter begins with the subject, the sender and the addressees, a line for each.
    QVERIFY2(
        decoded.startsWith(u"Проверка почты\nagent@example.org\nadmin@example.org, boss@example.org\n"_s),
        qPrintable(decoded));
    QVERIFY(decoded.contains(u"Тестовое письмо программы \"Marvoss stowly 3\"!"_s));
    // Nothing listens any more: the reason is said.
    m_boxes.clear();
    child<QLineEdit>("MailPort")->setText(u"1"_s);
    child<QPushButton>("sbSendEmailTest")->click();
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(m_boxes[0].startsWith(u"Ошибка отправки тестового письма: \n"_s));
}

// The rows cross the server's certificate with the STARTTLS parameter. The certificate of the
// first row is not trusted either, yet the letter goes through, because no TLS is started there.
void TestKindFrames::testMailGoesAsTheReportsDo_data()
{
    QTest::addColumn<bool>("selfSigned"); // the server's certificate; else the test CA's
    QTest::addColumn<bool>("startTls");   // the program parameter
    QTest::addColumn<QString>("session"); // as the server saw it; empty: not delivered
    QTest::newRow("box off: no TLS though the relay offers STARTTLS") << true << false << u"plain"_s;
    QTest::newRow("STARTTLS of the program parameters, CA trusted") << false << true << u"tls"_s;
    QTest::newRow("STARTTLS of the program parameters, CA not trusted") << true << true << QString();
}

void TestKindFrames::testMailGoesAsTheReportsDo()
{
    QFETCH(bool, selfSigned);
    QFETCH(bool, startTls);
    QFETCH(QString, session);
    QTemporaryDir scratch;
    TestCertificates certificates;
    QVERIFY(certificates.make(scratch.path()));
    const QString maildir = scratch.filePath(u"mail"_s);
    QDir().mkpath(maildir);
    PythonServer server;
    // The relay offers STARTTLS in each row, so a plain session can only be the choice of the
    // sending side.
    QVERIFY(server.start(u"smtpserver.py"_s,
                         {maildir, u"--starttls"_s,
                          selfSigned ? certificates.selfSignedCertificate : certificates.serverCertificate,
                          selfSigned ? certificates.selfSignedKey : certificates.serverKey}));
    // Saved before the letter is sent; the two parameters belong to the program, not to the task.
    m_dm->SaveParam(Param::MailStartTls, startTls);
    m_dm->SaveParam(Param::MailCaFile, certificates.caCertificate);
    m_editor = open(5);
    child<QLineEdit>("MailHost")->setText(u"localhost"_s);
    child<QLineEdit>("MailPort")->setText(QString::number(server.port));
    child<QLineEdit>("MailFrom")->setText(u"agent@example.org"_s);
    child<QLineEdit>("MailTo")->setText(u"admin@example.org"_s);
    child<QPushButton>("sbSendEmailTest")->click();
    // The row that must fail: the reason has to name the certificate, so that a wrong port or host
    // cannot pass for it.
    if (session.isEmpty()) {
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes[0].startsWith(u"Ошибка отправки тестового письма: \nSSL certificate problem"_s),
                 qPrintable(m_boxes[0]));
        // Nothing was handed over, not even over a plain connection after TLS had failed.
        QVERIFY(QDir(maildir).isEmpty());
        return;
    }
    QCOMPARE(m_boxes, QStringList{u"Тестовое письмо успешно отправлено!"_s});
    QFile seen(maildir + u"/1.session"_s);
    QVERIFY(seen.open(QIODevice::ReadOnly));
    // The server's own note of how the first session ran, which says more than the program's
    // message of success.
    QCOMPARE(seen.readAll().trimmed(), session.toLatin1());
}

void TestKindFrames::ftpTestAgainstAServer_data()
{
    // The folder "archives" exists on the server and "missing" does not; the login is right in
    // both rows, so the folder alone makes the difference.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("report");
    QTest::newRow("connected") << u"archives"_s << u"Есть соединение."_s;
    QTest::newRow("no such folder") << u"missing"_s << u"Ошибка смены директории! "_s;
}

void TestKindFrames::ftpTestAgainstAServer()
{
    QFETCH(QString, folder);
    QFETCH(QString, report);
    QTemporaryDir root;
    QDir(root.path()).mkpath(u"archives"_s);
    PythonServer server;
    QVERIFY(server.start(u"ftpserver.py"_s, {root.path(), u"backup"_s, u"s3cret"_s}));
    // Taken beforehand and compared afterwards, so files of other programs that match the pattern
    // do no harm.
    const QStringList tempBefore = QDir::temp().entryList({u"temp_*.txt"_s});
    m_editor = open(8);
    auto* target = child<QComboBox>("typecopy");
    // The FTP page is shown only for target 1, so the target is set before its boxes are filled.
    target->setCurrentIndex(target->findData(1));
    child<QLineEdit>("ftp_server")->setText(u"127.0.0.1"_s);
    child<QLineEdit>("ftp_port")->setText(QString::number(server.port));
    child<QLineEdit>("ftp_user")->setText(u"backup"_s);
    child<QLineEdit>("ftp_pass")->setText(u"s3cret"_s);
    child<QCheckBox>("ftp_passive")->setChecked(true);
    child<QLineEdit>("ftp_path")->setText(folder);
    child<QPushButton>("sbTestConnectFTP")->click();
    QCOMPARE(m_boxes.size(), 1);
    // Compared by its beginning, because text from the server may follow.
    QVERIFY2(m_boxes[0].startsWith(report), qPrintable(m_boxes[0]));
    // Nothing is left on the server nor in the temporary folder.
    QVERIFY(QDir(root.filePath(u"archives"_s)).isEmpty());
    QCOMPARE(QDir::temp().entryList({u"temp_*.txt"_s}), tempBefore);
}

void TestKindFrames::chooserKeepsAGroupOut()
{
    // Appended without `isgroup`, which gives a group.
    const qint64 group = m_dm->AppendTask(1, {{u"name"_s, u"Группа"_s}});
    const qint64 archive =
        m_dm->AppendTask(group, {{u"name"_s, u"Архив"_s}, {u"isgroup"_s, false}, {u"typetask"_s, 2}});
    m_dm->AppendTask(group, {{u"name"_s, u"Команды"_s}, {u"isgroup"_s, false}, {u"typetask"_s, 4}});
    // The chooser opens with the group as its current task, which the test uses to find the
    // group's row.
    TaskChooser chooser(*m_dm, group, 1);
    chooser.show();
    // Only groups and archiving tasks are listed.
    const QModelIndex groupRow = chooser.Tree()->currentIndex();
    QCOMPARE(groupRow.data().toString(), u"Группа"_s);
    // The group holds two tasks, but the command list is left out, so one remains.
    QCOMPARE(chooser.Tree()->model()->rowCount(groupRow), 1);
    chooser.accept();
    QVERIFY(chooser.isVisible()); // a group is no source
    // The remaining child is the archive task; made current, it can be accepted.
    chooser.Tree()->setCurrentIndex(chooser.Tree()->model()->index(0, 0, groupRow));
    chooser.accept();
    QCOMPARE(chooser.result(), int(QDialog::Accepted));
    QCOMPARE(chooser.ChosenId(), archive);
}

void TestKindFrames::arbitraryDataChecks_data()
{
    QTest::addColumn<QString>("setup"); // what is ticked and typed, as letters
    QTest::addColumn<QStringList>("messages");
    const QStringList archives{u"Не указан каталог архивов"_s, u"Не указан префикс имени архива"_s};
    // n: nothing chosen; p: PostgreSQL with blank boxes; m: MS SQL with SQL login, blank boxes;
    // z: ZIP password and a different confirmation; b: ZIP with both passwords blank.
    QTest::newRow("neither files nor SQL")
        << u"n"_s << QStringList{u"Не указаны данные для архивирования (файлы или SQL базы)"_s} + archives;
    QTest::newRow("PostgreSQL, every box blank")
        << u"p"_s
        << QStringList{u"Не указан путь к утилите pg_dump (PostgreSQL)"_s, u"Не указан cервер PostgreSQL"_s,
                       u"Не указана база PostgreSQL"_s, u"Не указан пользователь PostgreSQL"_s,
                       u"Не указан порт сервера PostgreSQL"_s} +
               archives;
    QTest::newRow("MS SQL with an SQL login, every box blank")
        << u"m"_s
        << QStringList{u"Не указан cервер MSSQL"_s, u"Не указана база MSSQL"_s,
                       u"Не указан пользователь MSSQL"_s} +
               archives;
    QTest::newRow("passwords differ")
        << u"z"_s << QStringList{u"Пароль и подтверждение пароля на архив не совпадают"_s} + archives;
    QTest::newRow("passwords both blank")
        << u"b"_s << QStringList{u"Не указан пароль и подтверждение пароля на архив"_s} + archives;
}

void TestKindFrames::arbitraryDataChecks()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, messages);
    m_editor = open(1);
    // Files are ticked for z and b, SQL for p and m, and nothing for n. For z and b the files thus
    // satisfy the check for data, and the password message stands alone before the two about
    // archives.
    const bool sql = setup == u"p" || setup == u"m";
    child<QCheckBox>("File_Arhive")->setChecked(!sql && setup != u"n");
    child<QCheckBox>("SQL_Arhive")->setChecked(sql);
    if (sql) {
        child<QComboBox>("SQL_Server_Type")->setCurrentIndex(setup == u"p" ? 1 : 0);
        // Emptied by hand, so that the messages about them do not depend on the values a new task
        // has.
        for (const char* box : {"PGRES_Server", "PGRES_Port", "PGRES_User"})
            child<QLineEdit>(box)->clear();
        // The MS SQL user is asked for with this box on; it is set for PostgreSQL as well, where
        // the expected messages are not changed by it.
        child<QCheckBox>("SQL_Authorise")->setChecked(true);
    }
    if (setup == u"z" || setup == u"b") {
        child<QCheckBox>("ZIP_UsePassword")->setChecked(true);
        // A single blank stands for no password: the two boxes agree, yet the message that no
        // password is given must come.
        child<QLineEdit>("ZIP_Password1")->setText(setup == u"z" ? u"один"_s : u" "_s);
        child<QLineEdit>("ZIP_Password2")->setText(setup == u"z" ? u"два"_s : u" "_s);
    }
    button(u"Проверить"_s)->click();
    QCOMPARE(m_boxes, QStringList{messages.join(u'\n')});
}

void TestKindFrames::serverTypeSwapsTheDatabasePage()
{
    m_editor = open(1);
    child<QCheckBox>("SQL_Arhive")->setChecked(true);
    auto* type = child<QComboBox>("SQL_Server_Type");
    // isVisibleTo() goes by what is hidden between the box and the editor, so it does not depend
    // on the editor being on the screen.
    QVERIFY(type->isVisibleTo(m_editor.get()));
    type->setCurrentIndex(0);
    QVERIFY(shownTabs(m_editor->Pages()).contains(u"База MS SQL"_s));
    QVERIFY(shownTabs(m_editor->Pages()).contains(u"[База PostgreSQL]"_s));
    type->setCurrentIndex(1);
    QVERIFY(shownTabs(m_editor->Pages()).contains(u"[База MS SQL]"_s));
    QVERIFY(shownTabs(m_editor->Pages()).contains(u"База PostgreSQL"_s));
    // Without the database part there is nothing to choose a server for, so the choice itself goes
    // from sight.
    child<QCheckBox>("SQL_Arhive")->setChecked(false);
    QVERIFY(!type->isVisibleTo(m_editor.get()));
}

void TestKindFrames::fillFromAnInfobase_data()
{
    // An infobase on a server ticks SQL and leaves the folder and masks empty; a file infobase
    // ticks files and brings both. The box that asks for the connection appears for the server
    // alone.
    QTest::addColumn<QString>("infobase");
    QTest::addColumn<bool>("files");
    QTest::addColumn<bool>("sql");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("masks");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("an 8 infobase on a server")
        << u"Зарплата: ЗУП"_s << false << true << QString() << QStringList{}
        << QStringList{u"Укажите параметры подключения к\nSQL серверу самостоятельно!"_s};
    QTest::newRow("an 8 file infobase") << u"Бухгалтерия"_s << true << false << u"/srv/1c/buh"_s
                                        << QStringList{u"1Cv8.1CD"_s} << QStringList{};
}

void TestKindFrames::fillFromAnInfobase()
{
    QFETCH(QString, infobase);
    QFETCH(bool, files);
    QFETCH(bool, sql);
    QFETCH(QString, folder);
    QFETCH(QStringList, masks);
    QFETCH(QStringList, boxes);
    QTemporaryDir home;
    QDir().mkpath(home.filePath(u".1C/1cestart"_s));
    QFile list(home.filePath(u".1C/1cestart/ibases.v8i"_s));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // Two infobases, one in a folder and one on a server. The folder is written with a slash at
    // its end, while the box is expected to show it without.
    list.write("[Бухгалтерия]\nConnect=File=\"/srv/1c/buh/\";\n[Зарплата: "
               "ЗУП]\nConnect=Srvr=\"app\";Ref=\"zup\";\n");
    list.close();
    // Kept so that it can be put back: the variable belongs to the whole test program.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    // Moved along with the home folder, so that lists of the real account cannot add infobases to
    // the chooser.
    qputenv("XDG_DATA_HOME", home.filePath(u"data"_s).toUtf8());
    m_editor = open(1);
    // A value that must not survive: the server infobase has no folder, so the box has to come out
    // empty and not merely unchanged.
    child<QLineEdit>("File_PathBase")->setText(u"/old"_s);
    new QListWidgetItem(u"*.old"_s, child<QListWidget>("DBGrid_filemask")); // replaced by the infobase's own
    onNextDialog([infobase](QDialog* dialog) {
        auto* grid = dialog->findChild<QTableWidget*>(u"DBGrid_Base1c"_s);
        // The row is found by the name in column 1, so the order in which the chooser lists the
        // infobases does not matter.
        for (int row = 0; row < grid->rowCount(); ++row)
            if (grid->item(row, 1)->text() == infobase)
                grid->selectRow(row);
        dialog->accept();
    });
    child<QPushButton>("bt_ChoiceOfBase")->click();
    // Put back before the comparisons, because a failed one returns from the test at once.
    qputenv("HOME", oldHome);
    QCOMPARE(m_boxes, boxes);
    QCOMPARE(child<QCheckBox>("File_Arhive")->isChecked(), files);
    QCOMPARE(child<QCheckBox>("SQL_Arhive")->isChecked(), sql);
    QCOMPARE(child<QLineEdit>("File_PathBase")->text(), folder);
    QStringList shown;
    auto* included = child<QListWidget>("DBGrid_filemask");
    for (int row = 0; row < included->count(); ++row)
        shown << included->item(row)->text();
    QCOMPARE(shown, masks);
    // The task is named after the infobase, the archives without the characters no file takes.
    QCOMPARE(m_editor->findChild<QLineEdit*>(u"DBEditEh_name"_s)->text(), infobase);
    // "Зарплата: ЗУП" gives the prefix "Зарплата ЗУП": the colon goes and the blank stays. The
    // other name has no colon and is taken as it is.
    QCOMPARE(m_editor->findChildren<QLineEdit*>(u"Arhive_PrefixName"_s).first()->text(),
             QString(infobase).remove(u':'));
}

void TestKindFrames::masksAreSavedAndCancelled()
{
    m_editor = open(1);
    child<QCheckBox>("File_Arhive")->setChecked(true);
    auto* included = child<QListWidget>("DBGrid_filemask");
    QListWidgetItem* first = new QListWidgetItem(u"*.dt"_s, included);
    // Items of a list widget are not editable by themselves, so one added by hand needs the flag
    // to match the rows a person types.
    first->setFlags(first->flags() | Qt::ItemIsEditable);
    // "Добавить" opens a new row for typing; one left empty is never stored.
    QToolButton* add = nullptr;
    // Searched among the direct children of the list's parent alone, so a button with the same
    // text elsewhere in the editor is not taken.
    for (QToolButton* tool : included->parentWidget()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (tool->text() == u"Добавить"_s)
            add = tool;
    QVERIFY(add);
    auto* pages = m_editor->findChild<QTabWidget*>();
    // A row can be typed into only while its list is on the screen, so the page that holds it is
    // brought up first.
    for (int page = 0; page < pages->count(); ++page)
        if (pages->widget(page)->isAncestorOf(included))
            pages->setCurrentIndex(page);
    QVERIFY(included->isVisible());
    add->click();
    // The box opened over the row for typing is a child of the list while it lasts.
    auto* typing = included->findChild<QLineEdit*>();
    QVERIFY(typing && typing->isVisible());
    QTest::keyClick(typing, Qt::Key_Return);
    // Waits for the count, since the empty row may be taken away only after the key press has been
    // handled. The mask "*.dt" is the one that stays.
    QTRY_COMPARE(included->count(), 1);
    new QListWidgetItem(u"  "_s, included); // one filled with blanks by hand
    m_editor->findChild<QCheckBox*>(u"db_active"_s)->setChecked(false);
    button(u"Сохранить"_s)->click();
    // Reads the masks through the task's own settings row in the order they were stored; used
    // after the save and again after the cancel.
    const auto stored = [this] {
        QStringList names;
        for (const StoreRow& row : m_dm->store().query(
                 u"SELECT m.name FROM filemaskinclude m JOIN taskarhcomon a ON a.id = m.idtaskarhcomon "
                 "WHERE a.idtask = :id ORDER BY m.id"_s,
                 {{u"id"_s, m_id}}))
            names << row.text(u"name"_s);
        return names;
    };
    QCOMPARE(stored(), QStringList{u"*.dt"_s});
    // Changed, then the kind changed to a command list and the editor cancelled: all as it was.
    m_editor = open(1);
    included = child<QListWidget>("DBGrid_filemask");
    included->item(0)->setText(u"*.1cd"_s);
    auto* kind = m_editor->findChild<QComboBox*>(u"typetask"_s);
    // Changing the kind swaps the pages of the editor, which must not write or drop the masks of
    // the kind left behind.
    kind->setCurrentIndex(kind->findData(4));
    button(u"Отмена"_s)->click();
    // The mask in the store is neither the changed "*.1cd" nor gone.
    QCOMPARE(stored(), QStringList{u"*.dt"_s});
}

void TestKindFrames::oneCChecks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("setup"); // f: a file infobase, s: on a server; t: users' sessions ended
                                        // on the server, c: by the configuration without a code
    QTest::addColumn<QStringList>("messages");
    // The first message of each row, since no row names the program file.
    const QString executable = u"Не указан исполняемый файл 1С:Предприятия"_s;
    QTest::newRow("8 archive, a file infobase, nothing filled")
        << 2 << u"f"_s
        << QStringList{executable, u"Не указан каталог базы"_s, u"Не указан каталог архивов"_s,
                       u"Не указан префикс имени архива"_s};
    // On a server the name of the server and of the base are asked for in place of the folder, so
    // the row has two messages where a file infobase has one.
    QTest::newRow("8 testing on a server, nothing filled, sessions by the configuration")
        << 6 << u"sc"_s
        << QStringList{executable, u"Не указано имя сервера"_s, u"Не указано имя базы"_s,
                       u"Не указан Код разрешения (Завершение работы пользователей)!"_s,
                       u"Не выбрано ни одно действие тестирования"_s};
    QTest::newRow("8 procedure, a file infobase whose sessions end on the server")
        << 9 << u"ft"_s
        << QStringList{executable, u"Не указан каталог базы"_s,
                       u"Выбранный вариант завершения работы пользователей не подходит для файловых баз!"_s,
                       u"Не указан параметр вызываемой процедура 1С Предприятия 8"_s,
                       u"Не указан файл внешней обработки (.epf) для вызова процедуры"_s};
    QTest::newRow("7.7 testing, nothing filled")
        << 7 << u"f"_s
        << QStringList{executable, u"Не указан каталог базы"_s,
                       u"Не выбрано ни одно действие тестирования"_s};
}

void TestKindFrames::oneCChecks()
{
    QFETCH(int, kind);
    QFETCH(QString, setup);
    QFETCH(QStringList, messages);
    m_editor = open(kind);
    // The 7.7 kinds have no such box. child() gives null for them and the step is passed over.
    if (auto* variant = child<QComboBox>("v8VariantBase"))
        variant->setCurrentIndex(variant->findData(setup.contains(u's') ? 1 : 0));
    if (auto* terminate = child<QCheckBox>("v8TerminateUsers")) {
        // Either letter ticks the box; "c" then picks way 1 and anything else way 0. So "sc" means
        // on a server, sessions ended by the configuration, and "ft" a file infobase with sessions
        // ended on the server.
        terminate->setChecked(setup.contains(u't') || setup.contains(u'c'));
        auto* way = child<QComboBox>("v8TerminateVar");
        way->setCurrentIndex(way->findData(setup.contains(u'c') ? 1 : 0));
    }
    button(u"Проверить"_s)->click();
    QCOMPARE(m_boxes, QStringList{messages.join(u'\n')});
}

void TestKindFrames::oneCEdgeCases()
{
    // A procedure's parameter is one line, whatever is pasted.
    m_editor = open(9);
    auto* parameter = child<QLineEdit>("v8Parameter");
    // The line break is not turned into a blank: the text ends there, and the second line is
    // dropped.
    parameter->setText(u"Обмен1\nвторая строка"_s);
    QCOMPARE(parameter->text(), u"Обмен1"_s);
    auto* procedure = child<QComboBox>("v8VariantProc");
    // With this variant the parameter is code to run, so its caption changes and the configuration
    // update cannot be chosen.
    procedure->setCurrentIndex(procedure->findData(3));
    QCOMPARE(child<QLabel>("lb_v8Parameter")->text(), u"Выполнить код:"_s);
    QVERIFY(!child<QCheckBox>("v8UpdateDBCfg")->isEnabled());
    // Ending the sessions only when the configuration must be updated: the moment is stored, the
    // way the sessions end stays.
    child<QCheckBox>("v8TerminateUsers")->setChecked(true);
    auto* way = child<QComboBox>("v8TerminateVar");
    // Set to 1 before the moment is changed, so the stored value shows whether changing the moment
    // touched it.
    way->setCurrentIndex(way->findData(1));
    auto* moment = child<QComboBox>("v8TerminateMoment");
    moment->setCurrentIndex(moment->findData(1));
    // The processor a call goes through on Linux, and the administration server, trimmed.
    child<QLineEdit>("v8ProcessorFile")->setText(u" /srv/1c/Вызов.epf "_s);
    child<QLineEdit>("v8RasAddress")->setText(u" adm:2545 "_s);
    // Boxes such as the program file are left blank, so the task is saved as an inactive one.
    m_editor->findChild<QCheckBox*>(u"db_active"_s)->setChecked(false);
    button(u"Сохранить"_s)->click();
    // Reused below for another task, hence not const.
    StoreRow stored = settings(u"taskcallproc1c"_s);
    QCOMPARE(stored.text(u"v8ProcessorFile"_s), u"/srv/1c/Вызов.epf"_s);
    QCOMPARE(stored.text(u"v8RasAddress"_s), u"adm:2545"_s);
    QCOMPARE(stored.integer(u"v8TerminateMoment"_s), 1);
    QCOMPARE(stored.integer(u"v8TerminateVar"_s), 1);
    QCOMPARE(stored.text(u"v8Parameter"_s), u"Обмен1"_s);

    // A testing task shows its stored cluster administrator's password, masked; the check with
    // references takes the place of the plain one.
    m_editor.reset();
    // Back to 0, so that open() appends a testing task; otherwise the procedure task would be
    // opened again.
    m_id = 0;
    // Opened once so that the settings row is there for the UPDATE that follows.
    m_editor = open(6);
    m_editor.reset();
    m_dm->store().execute(u"UPDATE taskrepair1c SET v8PassAdminClusters = :p WHERE idtask = :id"_s,
                          {{u"p"_s, EncodePassword(u"кластер"_s)}, {u"id"_s, m_id}});
    m_editor = open(6);
    auto* admin = child<QLineEdit>("v8PassAdminClusters");
    QCOMPARE(admin->text(), u"кластер"_s);
    QCOMPARE(admin->echoMode(), QLineEdit::Password);
    // Ticked first, so that the next click has a tick to remove.
    child<QCheckBox>("v8LogIntegrity")->setChecked(true);
    // A click, so the page reacts as it does to a person. The plain check loses its tick and is
    // locked, so the two can never be on together.
    child<QCheckBox>("v8LogAndRefsIntegrity")->click();
    QVERIFY(!child<QCheckBox>("v8LogIntegrity")->isChecked());
    QVERIFY(!child<QCheckBox>("v8LogIntegrity")->isEnabled());

    // A 7.7 infobase without a users file: no users to pick, the typed one stays.
    m_editor.reset();
    m_id = 0;
    m_editor = open(7);
    QTemporaryDir infobase;
    // An existing but empty folder, so the user names have nowhere to come from.
    child<QLineEdit>("v7PathBase")->setText(infobase.path());
    auto* user = child<QComboBox>("v7User");
    user->setEditText(u"Администратор"_s);
    // Opened with a name already typed: an empty list must neither add an entry nor clear the
    // text.
    user->showPopup();
    user->hidePopup();
    QCOMPARE(user->count(), 0);
    QCOMPARE(user->currentText(), u"Администратор"_s);
    // Its choices are stored by their codes: "создавать объекты" is 1 where objects are lost.
    for (QRadioButton* choice :
         m_editor->findChild<QGroupBox*>(u"v7ReconstructAction"_s)->findChildren<QRadioButton*>())
        if (choice->text() == u"создавать объекты"_s)
            choice->setChecked(true);
    // A further choice to store, beside the one picked among the radio buttons.
    child<QCheckBox>("v7Pack")->setChecked(true);
    m_editor->findChild<QCheckBox*>(u"db_active"_s)->setChecked(false);
    button(u"Сохранить"_s)->click();
    stored = settings(u"taskrepair1c"_s);
    QCOMPARE(stored.integer(u"v7ReconstructAction"_s), 1);
    QVERIFY(stored.boolean(u"v7Pack"_s));
    QCOMPARE(stored.text(u"v7User"_s), u"Администратор"_s);
}

void TestKindFrames::procedureCaptionWorksItsBox()
{
    m_editor = open(9);
    auto* box = child<QCheckBox>("v8UpdateDBCfg");
    auto* caption = child<QLabel>("lb_v8UpdateDBCfg");
    // The first state is read and not assumed, so the test holds whichever way a new task starts.
    const bool before = box->isChecked();
    // The text is a label of its own beside the box, so a click on it reaches the box only if the
    // page passes it on.
    QTest::mouseClick(caption, Qt::LeftButton);
    QCOMPARE(box->isChecked(), !before);
    QTest::mouseClick(caption, Qt::LeftButton);
    QCOMPARE(box->isChecked(), before);
}

void TestKindFrames::portsTakeOnlyNumbers_data()
{
    QTest::addColumn<int>("kind");
    // The object name of the box, so one test serves boxes on pages of different kinds.
    QTest::addColumn<QString>("box");
    QTest::newRow("FTP server") << 8 << u"ftp_port"_s;
    QTest::newRow("FTP proxy") << 8 << u"ftp_proxy_port"_s;
    QTest::newRow("PostgreSQL") << 1 << u"PGRES_Port"_s;
}

void TestKindFrames::portsTakeOnlyNumbers()
{
    QFETCH(int, kind);
    QFETCH(QString, box);
    m_editor = open(kind);
    auto* port = m_editor->findChild<QLineEdit*>(box);
    port->clear();
    // Typed key by key, because setText() does not pass through the check applied to typing. The
    // letter is dropped and the digits around it join to 21.
    QTest::keyClicks(port, u"2l1"_s); // a letter typed by mistake is not taken
    QCOMPARE(port->text(), u"21"_s);
}

void TestKindFrames::archiveNamesFollowTheCopyTarget()
{
    m_editor = open(8);
    auto* target = child<QComboBox>("typecopy");
    target->setCurrentIndex(target->findData(0));
    // The folder page and the server page each have a prefix box, both under the same name.
    QList<QLineEdit*> prefixes = m_editor->findChildren<QLineEdit*>(u"Arhive_PrefixName"_s);
    QCOMPARE(prefixes.size(), 2);
    // Typed on the folder page, then the copy goes to a server: the server page shows it, and it
    // is what is saved.
    m_editor->Pages()->setCurrentIndex(2); // "Настройка архивов"
    // Both boxes exist all the time; the one on the page in front is the visible one, and that
    // tells them apart.
    QLineEdit* folderPrefix = nullptr;
    for (QLineEdit* prefix : prefixes)
        if (prefix->isVisible())
            folderPrefix = prefix;
    QVERIFY(folderPrefix);
    folderPrefix->setText(u"buh"_s);
    target->setCurrentIndex(target->findData(1));
    // Both must agree, whichever page is shown, since there is one prefix to store for the task.
    for (QLineEdit* prefix : prefixes)
        QCOMPARE(prefix->text(), u"buh"_s);
    m_editor->findChild<QCheckBox*>(u"db_active"_s)->setChecked(false);
    button(u"Сохранить"_s)->click();
    // The prefix lies in the row of the task itself, not in the settings of the copying, so
    // settings() is not used here.
    QCOMPARE(m_dm->store()
                 .queryOne(u"SELECT Arhive_PrefixName FROM tasks WHERE id = :id"_s, {{u"id"_s, m_id}})
                 ->text(u"Arhive_PrefixName"_s),
             u"buh"_s);
}

void TestKindFrames::noInfobasesChangeNothing()
{
    // An account without any 1C:Enterprise lists: the chooser is empty, "Выбрать" closes it, and
    // nothing of the task changes.
    QTemporaryDir home;
    // The home folder is empty for the length of the dialog and is put back before the first check
    // can return.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(u"data"_s).toUtf8());
    m_editor = open(2);
    child<QLineEdit>("v8PathBase")->setText(u"/srv/1c/buh"_s);
    // Starts as false, so the test also fails when the dialog never came up and the answer did not
    // run.
    bool empty = false;
    onNextDialog([&empty](QDialog* dialog) {
        empty = dialog->findChild<QTableWidget*>(u"DBGrid_Base1c"_s)->rowCount() == 0;
        // Accepting without a selected row must close the chooser and still count as no choice.
        dialog->accept();
    });
    child<QPushButton>("bt_ChoiceOfBase")->click();
    qputenv("HOME", oldHome);
    QVERIFY(empty);
    QCOMPARE(child<QLineEdit>("v8PathBase")->text(), u"/srv/1c/buh"_s);
    // The name given by open(); a chosen infobase would have replaced it.
    QCOMPARE(m_editor->findChild<QLineEdit*>(u"DBEditEh_name"_s)->text(), u"Задача"_s);
}

void TestKindFrames::pagingPassesTheFilesPageWhenNoFiles()
{
    m_editor = open(1);
    child<QCheckBox>("File_Arhive")->setChecked(false);
    child<QCheckBox>("SQL_Arhive")->setChecked(true);
    // One click from the first page must pass the files page, which is not shown without files,
    // and land on the database page. A new task's server type is MS SQL.
    m_editor->NextButton()->click();
    QCOMPARE(m_editor->Pages()->tabText(m_editor->Pages()->currentIndex()), u"База MS SQL"_s);
}

MSTOWLY_WIDGET_TEST_MAIN(TestKindFrames)
#include "tst_kindframes.moc"
