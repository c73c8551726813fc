/*
 * Drives a real main window over a newly laid down store and checks what a user would see in its
 * tree, lists, menus and status bar. Before a test, init() builds the store, a small task tree and
 * a window whose Agent is played by members of the test class. The tests then trigger window
 * actions, send keys and clicks, or write rows straight into the store and pass the window the
 * message the Agent would send. Results are read from the views' models, from the store, and from
 * two records: the boxes shown and the messages sent. Dialogs and popup menus hold up the calling
 * code while open, so whatever answers them is put on a timer before they are opened.
 */
#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QMimeData>
#include <QTimer>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTreeView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>

#include "gui/MessageBoxes.h"
#include "manager/data/DataModule.h"
#include "manager/data/RowsTableModel.h"
#include "manager/data/TaskTreeModel.h"
#include "manager/window/JournalFilterBar.h"
#include "manager/window/MainWindow.h"
#include "manager/window/RowTints.h"
#include "shared/Codes.h"
#include "shared/Paths.h"
#include "shared/SlotMessages.h"
#include "shared/StoreInstaller.h"
#include "WidgetTestMain.h"

using namespace Qt::StringLiterals;

// AgentState is a column type in the data table of the status bar test, and Qt Test keeps such
// values through Qt's metatype system.
Q_DECLARE_METATYPE(AgentState)

// The main window driven as a user would, its boxes answered through the hook.
class TestMainWindow final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for one with a
    // _data() companion around each data row. So each row starts from its own store and window,
    // and no test may count on what an earlier one left there.
    void init();
    void cleanup();
    void deleteFollowsTheTreeRules_data();
    void deleteFollowsTheTreeRules();
    void startNowAsksAndSends_data();
    void startNowAsksAndSends();
    void journalAndFilesFollowTheSelection();
    void agentMessagesRefreshTheViews();
    void fileFixAndDelete();
    void menusFollowThePages();
    void placeAndSizeAreKept();
    void treeKeysAndDoubleClick();
    void foldedGroupsStayFoldedAndDropsOpenTheTarget();
    void gridsSortNewestFirstAndByTitles();
    void helpAndFilesGoToTheDesktop();
    void clearingTheJournalTakesRecordsNotYetRead();
    void addAndCopyFromTheTree_data();
    void addAndCopyFromTheTree();
    void renameEndsWithEnterAlone();
    void refusedWritesAreSaid();
    void filesThatStayKeepTheirRecord();
    void popupMenusOfEveryView();
    void lastResultsAtAGlance();
    void statusBarSaysHowTheAgentRuns_data();
    void statusBarSaysHowTheAgentRuns();
    void journalFilterBarFindsAndNarrows();
    void monitorAsksForATaskJournal();

public slots:
    // What the desktop was asked to open (QDesktopServices' handler of file addresses).
    void openedByDesktop(const QUrl& url) { m_opened << url.toLocalFile(); }

private:
    // Closes the next modal window as "Отмена" would, telling its title.
    void rejectNextDialog(QString* title)
    {
        // The timer must be armed before the action that opens the dialog: a modal dialog runs its
        // own event loop, and the timer fires inside it. If no dialog is open after 50 ms the
        // title stays untouched, which callers read as "nothing opened". The string has to live
        // until the timer has fired.
        QTimer::singleShot(50, this, [title] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                *title = dialog->windowTitle();
                // Rejecting the dialog ends its event loop and lets the action under test go on,
                // so the title is taken first.
                dialog->reject();
            }
        });
    }
    // Finds a tree node by its id, not by its text, so it still works after a rename. Call it
    // again after anything that re-reads the tree instead of keeping its result, because a rebuilt
    // model leaves old indexes without meaning.
    QModelIndex indexOf(const QString& name) const
    {
        // The search starts at the first top row and goes down into the children, stopping at one
        // hit. In this const method a name missing from m_ids reads as 0 and isn't added to the
        // hash.
        const QModelIndexList found =
            m_window->Tree()->model()->match(m_window->Tree()->model()->index(0, 0), TaskTreeModel::IdRole,
                                             m_ids[name], 1, Qt::MatchExactly | Qt::MatchRecursive);
        // With no match this gives an invalid index, whose data() is an empty variant.
        return found.value(0);
    }
    QStringList m_opened;
    void trigger(const char* action) { m_window->Action(QString::fromLatin1(action))->trigger(); }
    // Writes a record past the window, which shows it only after a refresh or a message. In this
    // table standby 1 marks a run with errors and 0 a good one; in arhivefile the column of the
    // same name turns 1 when a file is fixed.
    void journal(const QString& task, const QDateTime& moment, bool errors, const QString& message,
                 const QString& full = {})
    {
        m_dm->store().insert(u"journal"_s, {{u"idtask"_s, m_ids[task]},
                                            {u"MessageDateTime"_s, moment},
                                            {u"standby"_s, errors ? 1 : 0},
                                            {u"Message"_s, message},
                                            {u"MessageFull"_s, full}});
    }
    // Puts one row into the list of coming runs, with the task's name doubling as its guid_task.
    // An empty status stands for a run still waiting, RunningStatusText() for one going on. As
    // with journal(), the window has to be told to read it.
    void nextRun(const QString& task, const QDateTime& start, const QString& status = {})
    {
        m_dm->store().insert(u"nexttasks"_s, {{u"idtask"_s, m_ids[task]},
                                              {u"guid_task"_s, task},
                                              {u"nametask"_s, task},
                                              {u"datetime_start"_s, start},
                                              {u"datetime_start_str"_s, start.toString()},
                                              {u"statuswork"_s, status}});
    }
    // Gives the message column of the journal from top to bottom, so comparing it checks the order
    // as well as the content. It sees only the rows the model has loaded so far.
    QStringList journalShown() const
    {
        QStringList shown;
        for (int row = 0; row < m_window->Journal()->model()->rowCount(); ++row)
            shown << m_window->Journal()->model()->index(row, 2).data().toString();
        return shown;
    }

    // Declared before the window, which is built on it: members are destroyed in reverse order, so
    // the data module outlives the window.
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<MainWindow> m_window;
    // Maps the names given in init() to task ids. A key stays the same when a test renames the
    // task in the store, so m_ids[u"Склад"] finds the row even after it became "Склад 2".
    QHash<QString, qint64> m_ids;
    QStringList m_boxes;  // "error: text", "info: text", "question: text"
    bool m_answer = true; // to every question
    // Answers whether the Agent runs when a start is asked for, while m_agentState below feeds the
    // status bar. They are separate answers, and a test that needs both changed must set both. The
    // window's callbacks read them at the time of the call, so they can be changed after the
    // window is built.
    bool m_agentRunning = true;
    AgentState m_agentState{true, false, QDateTime(QDate(2026, 12, 18), QTime(9, 15))};
    // The code and data of each message the window sent to the Agent, in the order of sending.
    QList<std::pair<int, QString>> m_sent;
};

void TestMainWindow::init()
{
    // The old file goes first, so that rows and ids of an earlier test can't show up in this one.
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
    m_ids.clear();
    // The root isn't added here: the newly laid down store is taken to hold it already, under id
    // 1.
    m_ids[u"\\"_s] = 1;
    // The tree built here is: the root holds "Офис", "Пустая" and "Файлы"; "Офис" holds
    // "Вложенная" and "Бухгалтерия"; "Вложенная" holds "Склад". Parents are added before their
    // children because AppendTask needs the parent's id. Many expected values below rest on this
    // shape, so a new node here can change them.
    m_ids[u"Офис"_s] = m_dm->AppendTask(1, {{u"name"_s, u"Офис"_s}});
    m_ids[u"Пустая"_s] = m_dm->AppendTask(1, {{u"name"_s, u"Пустая"_s}});
    m_ids[u"Вложенная"_s] = m_dm->AppendTask(m_ids[u"Офис"_s], {{u"name"_s, u"Вложенная"_s}});
    // These three are tasks and say so with isgroup false; the nodes above leave it out and come
    // out as groups.
    for (const auto& [name, parent] : {std::pair{u"Бухгалтерия"_s, u"Офис"_s},
                                       std::pair{u"Склад"_s, u"Вложенная"_s}, std::pair{u"Файлы"_s, u"\\"_s}})
        m_ids[name] = m_dm->AppendTask(m_ids[parent], {{u"name"_s, name}, {u"isgroup"_s, false}});
    m_boxes.clear();
    m_sent.clear();
    m_answer = true;
    m_agentRunning = true;
    // Takes the place of the real boxes, which would wait for a click that never comes. The kind
    // becomes a word before the text, so one string comparison checks both. The answer goes back
    // for errors and infos too, but it matters for questions.
    SetMessageBoxHook({[this](MessageBoxHook::Kind kind, const QString& text) {
        const char* word = kind == MessageBoxHook::Kind::Error  ? "error: "
                           : kind == MessageBoxHook::Kind::Info ? "info: "
                                                                : "question: ";
        m_boxes << QString::fromLatin1(word) + text;
        return m_answer;
    }});
    // The window gets its view of the Agent through these callbacks: whether it runs, how to send
    // it a message, and its state for the status bar. The third is left empty. They capture this
    // and read the members anew at each call.
    m_window = std::make_unique<MainWindow>(*m_dm, MainWindow::Peers{[this] { return m_agentRunning; },
                                                                     [this](int code, const QString& data) {
                                                                         m_sent.append({code, data});
                                                                     },
                                                                     {},
                                                                     [this] { return m_agentState; }});
    m_window->show();
}

void TestMainWindow::cleanup()
{
    // The window goes before the data module it works on. The hook comes off last, so a box raised
    // while the window is being destroyed would still be recorded instead of waiting for a user.
    m_window.reset();
    m_dm.reset();
    SetMessageBoxHook({});
}

void TestMainWindow::deleteFollowsTheTreeRules_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("gone");
    // The root can't be deleted and no box says so: the expected list is empty.
    QTest::newRow("root") << u"\\"_s << true << QStringList{} << false;
    QTest::newRow("group with members")
        << u"Офис"_s << true
        << QStringList{u"info: Выбранный элемент имеет вложенные. Удаление невозможно."_s} << false;
    // The answer "no" must leave the row in the store, which tells this case from the ones where
    // the question is a mere formality.
    QTest::newRow("task, answered no")
        << u"Файлы"_s << false << QStringList{u"question: Удалить элемент Файлы"_s} << false;
    QTest::newRow("task") << u"Склад"_s << true << QStringList{u"question: Удалить элемент Склад"_s} << true;
    QTest::newRow("empty group") << u"Пустая"_s << true << QStringList{u"question: Удалить элемент Пустая"_s}
                                 << true;
}

void TestMainWindow::deleteFollowsTheTreeRules()
{
    QFETCH(QString, node);
    QFETCH(bool, answer);
    QFETCH(QStringList, boxes);
    QFETCH(bool, gone);
    m_answer = answer;
    m_window->SelectTask(m_ids[node]);
    trigger("ActionDeleteTask");
    QCOMPARE(m_boxes, boxes);
    // queryOne finds nothing once the row is deleted, so its negation is true exactly when the
    // node has gone from the store, whatever the tree shows.
    QCOMPARE(!m_dm->store().queryOne(u"SELECT id FROM tasks WHERE id = :id"_s, {{u"id"_s, m_ids[node]}}),
             gone);
}

void TestMainWindow::startNowAsksAndSends_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("agent");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("sent"); // task names
    // A start of a group reaches the tasks at any depth below it, here "Склад" two groups down,
    // while the groups themselves are not sent. The box texts are compared as whole strings,
    // doubled blanks included.
    QTest::newRow("root: every task")
        << u"\\"_s << true << QStringList{u"question: Выполнить  группу задач  \\?"_s}
        << QStringList{u"Файлы"_s, u"Бухгалтерия"_s, u"Склад"_s};
    QTest::newRow("a task") << u"Склад"_s << true << QStringList{u"question: Выполнить  задачу  Склад?"_s}
                            << QStringList{u"Склад"_s};
    QTest::newRow("an empty group") << u"Пустая"_s << true
                                    << QStringList{u"question: Выполнить  группу задач  Пустая?"_s}
                                    << QStringList{};
    // With the Agent stopped the error comes in place of the question, and nothing is sent.
    QTest::newRow("the Agent stopped")
        << u"Офис"_s << false << QStringList{u"error: Агент не запущен!"_s} << QStringList{};
}

void TestMainWindow::startNowAsksAndSends()
{
    QFETCH(QString, node);
    QFETCH(bool, agent);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, sent);
    m_agentRunning = agent;
    m_window->SelectTask(m_ids[node]);
    trigger("ActionStartTaskNow");
    QCOMPARE(m_boxes, boxes);
    QList<std::pair<int, QString>> expected;
    // The message carries the task's id as decimal text.
    for (const QString& name : sent)
        expected.append({msgRunTaskNow, QString::number(m_ids[name])});
    // The order of sending is not part of the check, so both lists are sorted the same way. The
    // ids are sorted as text, "10" before "9", which does no harm as long as both sides do it.
    std::sort(expected.begin(), expected.end());
    // Works on a copy, because m_sent is still growing while the comparison below is repeated. For
    // the root it takes three messages, about 300 ms, before the lists match.
    const auto sentSorted = [this] {
        auto actual = m_sent;
        std::sort(actual.begin(), actual.end());
        return actual;
    };
    // The messages go one every 100 ms, the window working meanwhile.
    QTRY_COMPARE(sentSorted(), expected);
}

void TestMainWindow::journalAndFilesFollowTheSelection()
{
    for (const QString& name : {u"Бухгалтерия"_s, u"Склад"_s, u"Файлы"_s}) {
        // The records have no time, so their order in the list isn't settled; the helper below
        // sorts the texts before comparing.
        m_dm->store().insert(u"journal"_s,
                             {{u"idtask"_s, m_ids[name]}, {u"Message"_s, name}, {u"standby"_s, 0}});
        m_dm->store().insert(u"arhivefile"_s,
                             {{u"idtask"_s, m_ids[name]}, {u"FileName"_s, name}, {u"standby"_s, 0}});
    }
    const auto shown = [&](QTableView* grid, int column) {
        QStringList values;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            values << grid->model()->index(row, column).data().toString();
        values.sort();
        return values;
    };
    m_window->SelectTask(1);
    m_window->HandleSlotMessage(msgJournalChanged, {}); // as the Agent tells of its records
    QCOMPARE(shown(m_window->Journal(), 2), (QStringList{u"Бухгалтерия"_s, u"Склад"_s, u"Файлы"_s}));
    // A group shows the records of all tasks below it: "Бухгалтерия" directly and "Склад" through
    // "Вложенная". "Файлы" lies under the root and must drop out.
    m_window->SelectTask(m_ids[u"Офис"_s]);
    QCOMPARE(shown(m_window->Journal(), 2), (QStringList{u"Бухгалтерия"_s, u"Склад"_s}));
    QCOMPARE(shown(m_window->Files(), 2), (QStringList{u"Бухгалтерия"_s, u"Склад"_s}));
    // A group without tasks must give an empty list. An empty set of ids taken for "no
    // restriction" would show all three records here.
    m_window->SelectTask(m_ids[u"Пустая"_s]);
    QCOMPARE(m_window->Journal()->model()->rowCount(), 0);
}

void TestMainWindow::agentMessagesRefreshTheViews()
{
    m_window->SelectTask(1);
    m_dm->store().insert(u"journal"_s, {{u"idtask"_s, m_ids[u"Склад"_s]}, {u"Message"_s, u"новая"_s}});
    m_dm->store().insert(
        u"nexttasks"_s,
        {{u"idtask"_s, m_ids[u"Склад"_s]}, {u"nametask"_s, u"Склад"_s}, {u"guid_task"_s, u"{G}"_s}});
    // A row written to the store alone changes nothing on the screen; it is the message that makes
    // the list read again.
    QCOMPARE(m_window->Journal()->model()->rowCount(), 0);
    m_window->HandleSlotMessage(msgJournalChanged, {});
    QCOMPARE(m_window->Journal()->model()->rowCount(), 1);
    m_window->HandleSlotMessage(msgNextTasksChanged, {});
    QCOMPARE(m_window->NextRuns()->model()->rowCount(), 1);
    // "Прервать выполнение" sends the selected run's entry, without a question.
    m_window->NextRuns()->selectRow(0);
    trigger("ActionStopTaskWork");
    // The run is named by its guid_task, not by the task's id. Comparing the whole list also
    // proves that exactly one message went out.
    QCOMPARE(m_sent, (QList<std::pair<int, QString>>{{msgStopTask, u"{G}"_s}}));
    QVERIFY(m_boxes.isEmpty());
    // Another Manager renamed a task.
    m_dm->store().execute(u"UPDATE tasks SET name = 'Склад 2' WHERE id = :id"_s,
                          {{u"id"_s, m_ids[u"Склад"_s]}});
    // The message makes the tree read the names anew; the id then leads to the same task under its
    // new name.
    m_window->HandleSlotMessage(msgTasksChanged, {});
    m_window->SelectTask(m_ids[u"Склад"_s]);
    QCOMPARE(m_window->Tree()->currentIndex().data().toString(), u"Склад 2"_s);
}

void TestMainWindow::fileFixAndDelete()
{
    const QString kept = QDir::temp().filePath(u"mstowly-kept.zip"_s);
    QFile file(kept);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // FileFullPath holds one path per line, since an archive may lie in several places. One of
    // these exists and the other doesn't, so a single deletion goes through both outcomes.
    m_dm->store().insert(u"arhivefile"_s, {{u"idtask"_s, m_ids[u"Склад"_s]},
                                           {u"FileName"_s, u"mstowly-kept.zip"_s},
                                           {u"standby"_s, 0},
                                           {u"FileFullPath"_s, kept + u"\n/nowhere/mstowly-kept.zip\n"_s}});
    m_window->SelectTask(m_ids[u"Склад"_s]);
    m_window->LowerTabs()->setCurrentIndex(1);
    m_window->Files()->selectRow(0);
    trigger("ActionFileFix");
    QCOMPARE(m_dm->ArchiveRows(std::nullopt)[0].integer(u"standby"_s), 1);
    // The row is selected again so that the deletion doesn't depend on the selection outliving the
    // fix.
    m_window->Files()->selectRow(0);
    trigger("ActionFileDelete");
    // The question quotes the stored paths as they are, and the report has a line for each path. A
    // file that isn't found doesn't count as a failure: the record goes all the same. The file was
    // fixed just before, and that doesn't stop a deletion the user asks for.
    QCOMPARE(m_boxes,
             (QStringList{u"question: Удалить файла архива "_s + kept + u"\n/nowhere/mstowly-kept.zip\n"_s,
                          u"info: "_s + kept + u" удален\n/nowhere/mstowly-kept.zip не найден\n"_s}));
    QVERIFY(!QFile::exists(kept));
    QVERIFY(m_dm->ArchiveRows(std::nullopt).isEmpty());
}

void TestMainWindow::menusFollowThePages()
{
    // Titles are compared without the "&" that marks the shortcut letter. A title that isn't in
    // the menu bar also gives false, so it is the positive checks that prove a menu exists.
    const auto visible = [&](const QString& title) {
        for (QAction* action : m_window->menuBar()->actions())
            if (action->text().remove(u'&') == title)
                return action->isVisible();
        return false;
    };
    QVERIFY(visible(u"Задачи"_s) && !visible(u"Активные задачи"_s));
    QVERIFY(visible(u"Журнал"_s) && !visible(u"Файлы"_s));
    // The two tab widgets steer their menus independently: the upper one swaps "Задачи" and
    // "Активные задачи", the lower one "Журнал" and "Файлы".
    m_window->UpperTabs()->setCurrentIndex(1);
    m_window->LowerTabs()->setCurrentIndex(1);
    QVERIFY(!visible(u"Задачи"_s) && visible(u"Активные задачи"_s));
    QVERIFY(!visible(u"Журнал"_s) && visible(u"Файлы"_s));
}

void TestMainWindow::placeAndSizeAreKept()
{
    m_window->resize(777, 555);
    // Closing writes the size to defpos.ini. The window object itself lives on until cleanup().
    m_window->close();
    QVERIFY(QFile::exists(DataDir() + u"defpos.ini"_s));
    // A second window on the same store can know the size only from the file.
    MainWindow again(*m_dm, {});
    QCOMPARE(again.size(), QSize(777, 555));
    // Removed so that the windows of later tests don't open at 777 by 555.
    QFile::remove(DataDir() + u"defpos.ini"_s);
}

void TestMainWindow::treeKeysAndDoubleClick()
{
    QTreeView* tree = m_window->Tree();
    // The keys are the window's shortcuts in the tree: they need the window active, as on a desktop.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    tree->setFocus();
    QTRY_VERIFY(tree->hasFocus());
    // Delete asks to delete the current node.
    m_answer = false;
    m_window->SelectTask(m_ids[u"Склад"_s]);
    // The answer is "no", so "Склад" is still there for the last step of this test.
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(m_boxes, QStringList{u"question: Удалить элемент Склад"_s});
    // Enter and a double click fold or unfold a group once each.
    m_window->SelectTask(m_ids[u"Офис"_s]);
    const QModelIndex office = tree->currentIndex();
    QVERIFY(tree->isExpanded(office));
    QTest::keyClick(tree, Qt::Key_Return);
    QVERIFY(!tree->isExpanded(office));
    const QPoint onOffice = tree->visualRect(office).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, onOffice);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, onOffice);
    // The group was folded by the Return key above, so one toggle leaves it open. If both the
    // view's own reaction and the window's answered the double click, the second would fold it
    // again and this check would fail.
    QVERIFY(tree->isExpanded(office));
    // Insert adds a task into the current group and opens it; "Отмена" takes it away again.
    const qint64 before = m_dm->store().queryOne(u"SELECT COUNT(*) AS n FROM tasks"_s)->integer(u"n"_s);
    QString title;
    // Armed before the key press, because keyClick returns only when the dialog opened by it has
    // closed. That is also why the title can be compared right after it.
    rejectNextDialog(&title);
    QTest::keyClick(tree, Qt::Key_Insert);
    // The editor's title is "Задача: " and the task's name, so a new task is itself called
    // "Задача".
    QCOMPARE(title, u"Задача: Задача"_s);
    QCOMPARE(m_dm->store().queryOne(u"SELECT COUNT(*) AS n FROM tasks"_s)->integer(u"n"_s), before);
    // Enter on a task opens its editor.
    title.clear();
    m_window->SelectTask(m_ids[u"Склад"_s]);
    rejectNextDialog(&title);
    // Key_Enter is the key of the number pad and Key_Return, used above, the one of the main
    // block; Qt tells them apart, so both are tried.
    QTest::keyClick(tree, Qt::Key_Enter);
    QCOMPARE(title, u"Задача: Склад"_s);
}

void TestMainWindow::foldedGroupsStayFoldedAndDropsOpenTheTarget()
{
    QTreeView* tree = m_window->Tree();
    tree->collapse(indexOf(u"Вложенная"_s));
    // Re-reading the tree makes new nodes, so the folded state has to be carried over by the
    // window: "Вложенная" stays folded and its parent stays open.
    m_window->HandleSlotMessage(msgTasksChanged, {}); // the tree is read anew
    QVERIFY(!tree->isExpanded(indexOf(u"Вложенная"_s)));
    QVERIFY(tree->isExpanded(indexOf(u"Офис"_s)));
    // "Файлы" dropped onto the folded group: the group opens, the moved task is selected.
    QAbstractItemModel* model = tree->model();
    // mimeData() hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<QMimeData> dragged(model->mimeData({indexOf(u"Файлы"_s)}));
    // Row and column -1 mean a drop onto the parent item itself and not between its children.
    model->dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, indexOf(u"Вложенная"_s));
    QVERIFY(tree->isExpanded(indexOf(u"Вложенная"_s)));
    QCOMPARE(m_window->CurrentId(), m_ids[u"Файлы"_s]);
    QCOMPARE(indexOf(u"Файлы"_s).parent().data(TaskTreeModel::IdRole).toLongLong(), m_ids[u"Вложенная"_s]);
    // "Свернуть все" folds the root alone; "Развернуть все" opens every group.
    m_window->SelectTask(1);
    trigger("ActionCollapsNote");
    QVERIFY(!tree->isExpanded(indexOf(u"\\"_s)));
    // The view keeps the open state of nodes under a folded parent, so "Офис" still counts as open
    // though it can't be seen.
    QVERIFY(tree->isExpanded(indexOf(u"Офис"_s)));
    // Folded by hand, so that "Развернуть все" has two levels to open and not just the root.
    tree->collapse(indexOf(u"Офис"_s));
    trigger("ActionExpandTask");
    QVERIFY(tree->isExpanded(indexOf(u"\\"_s)) && tree->isExpanded(indexOf(u"Офис"_s)));
}

void TestMainWindow::gridsSortNewestFirstAndByTitles()
{
    // The rows go in as March 2026, December 2026, January 2025, an order that is neither newest
    // first nor oldest first. So the expected "А", "б", "в" can come only from sorting by time.
    for (const auto& [moment, message] :
         {std::pair{u"2026-03-01T10:00:00"_s, u"б"_s}, std::pair{u"2026-12-01T10:00:00"_s, u"А"_s},
          std::pair{u"2025-01-01T10:00:00"_s, u"в"_s}})
        m_dm->store().execute(u"INSERT INTO journal (idtask, Message, MessageDateTime, standby) "
                              "VALUES (:id, :m, :t, 0)"_s,
                              {{u"id"_s, m_ids[u"Склад"_s]}, {u"m"_s, message}, {u"t"_s, moment}});
    m_window->SelectTask(1);
    m_window->HandleSlotMessage(msgJournalChanged, {});
    const auto messages = [&] {
        QStringList values;
        for (int row = 0; row < m_window->Journal()->model()->rowCount(); ++row)
            values << m_window->Journal()->model()->index(row, 2).data().toString();
        return values;
    };
    QCOMPARE(messages(), (QStringList{u"А"_s, u"б"_s, u"в"_s}));
    QCOMPARE(m_window->Journal()->horizontalHeader()->sortIndicatorSection(), 1);
    // Header clicks are received by the header's viewport. The point is 5 pixels in from the left
    // edge of column 2, the message.
    QTest::mouseClick(m_window->Journal()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(m_window->Journal()->horizontalHeader()->sectionViewportPosition(2) + 5, 5));
    QCOMPARE(m_window->Journal()->horizontalHeader()->sortIndicatorSection(), 2);
    // Which way the first click sorts isn't tested; whatever order came out is kept and must
    // survive the next reading.
    const QStringList byText = messages();
    m_window->HandleSlotMessage(msgJournalChanged, {});
    QCOMPARE(messages(), byText); // the chosen order holds for the records read anew
    QCOMPARE(m_window->NextRuns()->horizontalHeader()->sortIndicatorSection(), 1);
    QCOMPARE(m_window->NextRuns()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

void TestMainWindow::helpAndFilesGoToTheDesktop()
{
    // Qt calls the handler by its name as a slot, which is why openedByDesktop stands under public
    // slots. While it is set, file addresses end up in m_opened and no outside program is started.
    QDesktopServices::setUrlHandler(u"file"_s, this, "openedByDesktop");
    // Without the guide beside the program, "Справка" says where it looked.
    const QString guide = ProgramDir() + u"guide/mstowly3.html"_s;
    // Makes the first case certain, and lets the copy below succeed: QFile::copy doesn't overwrite
    // an existing file.
    QFile::remove(guide);
    QVERIFY(QDir().mkpath(ProgramDir() + u"guide"_s));
    trigger("ActionHelp");
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes[0].startsWith(u"error: Руководство пользователя не найдено: "_s + guide),
             qPrintable(m_boxes[0]));
    m_boxes.clear();
    QVERIFY(QFile::copy(QStringLiteral(GUIDE_PATH), guide));
    trigger("ActionHelp");
    // The canonical path is expected, with links resolved, so the test holds where the program's
    // folder is reached through one.
    QCOMPARE(m_opened, QStringList{QFileInfo(guide).canonicalFilePath()});
    QVERIFY(m_boxes.isEmpty());
    // A desktop with nothing to open files with (this test's platform has none): said, with the path.
    QDesktopServices::unsetUrlHandler(u"file"_s);
    trigger("ActionHelp");
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes[0].startsWith(u"error: Не удалось открыть "_s + QFileInfo(guide).canonicalFilePath() +
                                   u": на рабочем столе нет программы"_s),
             qPrintable(m_boxes[0]));
    QFile::remove(guide);
}

void TestMainWindow::clearingTheJournalTakesRecordsNotYetRead()
{
    // More records than the list reads at once; those of another task stay.
    m_dm->store().transaction([&] {
        for (int i = 0; i < RowsTableModel::PageRows + 500; ++i)
            m_dm->store().insert(u"journal"_s, {{u"idtask"_s, m_ids[u"Склад"_s]}, {u"Message"_s, u"run"_s}});
        m_dm->store().insert(u"journal"_s, {{u"idtask"_s, m_ids[u"Файлы"_s]}, {u"Message"_s, u"other"_s}});
    });
    // "Склад" is the only task in this group, so the record of "Файлы" is outside what is shown
    // and must outlive the clearing.
    m_window->SelectTask(m_ids[u"Вложенная"_s]);
    QCOMPARE(m_window->Journal()->model()->rowCount(), RowsTableModel::PageRows);
    // Reaching the end of the list makes the model read on. That happens in the event loop, hence
    // the waiting check below.
    m_window->Journal()->scrollToBottom();
    QTRY_VERIFY(m_window->Journal()->model()->rowCount() > RowsTableModel::PageRows);
    trigger("ActionJurnalClearAll");
    QCOMPARE(m_boxes, QStringList{u"question: Удалить все запси журнала?"_s});
    QCOMPARE(m_window->Journal()->model()->rowCount(), 0);
    // Without a restriction JournalRows reads the records of all tasks, and only the one of
    // "Файлы" is left.
    QCOMPARE(m_dm->JournalRows(std::nullopt).size(), 1);
}

void TestMainWindow::addAndCopyFromTheTree_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("editorOpens");
    QTest::addColumn<QString>("added"); // "name in group", empty: nothing stays
    QTest::newRow("copy on a group does nothing")
        << u"Офис"_s << u"ActionAddTaskCopy"_s << false << QString();
    QTest::newRow("a copy left without saving goes")
        << u"Склад"_s << u"ActionAddTaskCopy"_s << true << QString();
    // The new group is placed beside the selected task, in that task's own group, and not under
    // the task.
    QTest::newRow("a group, without the editor")
        << u"Склад"_s << u"ActionAddGroupTask"_s << false << u"Группа in Вложенная"_s;
}

void TestMainWindow::addAndCopyFromTheTree()
{
    QFETCH(QString, node);
    QFETCH(QString, action);
    QFETCH(bool, editorOpens);
    QFETCH(QString, added);
    // Each row becomes "name in group". The left join keeps the root, which has no parent, and
    // ordering by id puts a new node last, so the expected list is the old one with one entry
    // added.
    const auto rows = [&] {
        QStringList names;
        for (
            const StoreRow& row : m_dm->store().query(
                u"SELECT t.name, p.name AS parent FROM tasks t LEFT JOIN tasks p ON p.id = t.idparent ORDER BY t.id"_s))
            names << row.text(u"name"_s) + u" in "_s + row.text(u"parent"_s);
        return names;
    };
    const QStringList before = rows();
    m_window->SelectTask(m_ids[node]);
    QString title;
    rejectNextDialog(&title);
    trigger(action.toLatin1().constData());
    // Longer than the 50 ms of the timer: where no editor opens, the timer must have fired before
    // title goes out of scope, as it writes through a pointer to it.
    QTest::qWait(100);
    // An empty title means that no dialog came up.
    QCOMPARE(!title.isEmpty(), editorOpens);
    QCOMPARE(rows(), added.isEmpty() ? before : before + QStringList{added});
}

void TestMainWindow::renameEndsWithEnterAlone()
{
    QTreeView* tree = m_window->Tree();
    m_window->SelectTask(m_ids[u"Склад"_s]);
    tree->edit(tree->currentIndex());
    // While an item is being edited, the view gives its editor as the widget of that index.
    auto* editor = qobject_cast<QLineEdit*>(tree->indexWidget(tree->currentIndex()));
    QVERIFY(editor);
    editor->setText(u"Склад Север"_s);
    QString title;
    rejectNextDialog(&title);
    // The Return key goes to the editor. If it also reached the tree, it would count as "Enter on
    // a task" and open the task editor, which the timer would catch and report by its title.
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(150);
    QVERIFY2(title.isEmpty(), qPrintable(title)); // no task editor on top of the rename
    QCOMPARE(m_dm->store()
                 .queryOne(u"SELECT name FROM tasks WHERE id = :id"_s, {{u"id"_s, m_ids[u"Склад"_s]}})
                 ->text(u"name"_s),
             u"Склад Север"_s);
    // The renamed row is still the one the commands act on.
    QTRY_COMPARE(tree->currentIndex().data(TaskTreeModel::IdRole).toLongLong(), m_ids[u"Склад"_s]);
    QVERIFY(tree->selectionModel()->isSelected(tree->currentIndex()));
    // The tree's popup menu opens and "Выполнить сейчас" in it runs the renamed task.
    QTimer::singleShot(50, this, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text().remove(u'&') == u"Выполнить сейчас"_s)
                action->trigger();
        menu->close();
    });
    emit tree->customContextMenuRequested(tree->visualRect(tree->currentIndex()).center());
    // The question that precedes the start is answered "yes" by the hook; the message follows a
    // little later, hence the waiting check.
    QTRY_COMPARE(m_sent.size(), 1);
    QCOMPARE(m_sent[0], (std::pair{int(msgRunTaskNow), QString::number(m_ids[u"Склад"_s])}));
}

void TestMainWindow::refusedWritesAreSaid()
{
    // The trigger makes SQLite abort each UPDATE of tasks with this text, so the store refuses
    // writes while reading goes on as usual.
    m_dm->store().execute(
        u"CREATE TRIGGER refuse BEFORE UPDATE ON tasks BEGIN SELECT RAISE(ABORT, 'read-only'); END"_s);
    // A rename and a move the store refuses: said, and the tree as it was.
    QAbstractItemModel* model = m_window->Tree()->model();
    QVERIFY(!model->setData(indexOf(u"Склад"_s), u"Другое"_s));
    std::unique_ptr<QMimeData> dragged(model->mimeData({indexOf(u"Файлы"_s)}));
    model->dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, indexOf(u"Офис"_s));
    // One box for the rename and one for the move: a refusal is told once, not by both the model
    // and the window.
    QCOMPARE(m_boxes.size(), 2);
    for (const QString& box : std::as_const(m_boxes))
        QVERIFY2(box.startsWith(u"error: Ошибка записи задачи:\n"_s) && box.contains(u"read-only"_s),
                 qPrintable(box));
    QCOMPARE(indexOf(u"Склад"_s).data().toString(), u"Склад"_s);
    QCOMPARE(indexOf(u"Файлы"_s).parent().data().toString(), u"\\"_s);
    // An empty name is no name.
    m_dm->store().execute(u"DROP TRIGGER refuse"_s);
    QVERIFY(!model->setData(indexOf(u"Склад"_s), u"  "_s));

    // A group, a task and a copy the store refuses: each said, nothing added.
    m_boxes.clear();
    m_dm->store().execute(
        u"CREATE TRIGGER full BEFORE INSERT ON tasks BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"_s);
    const int before = m_dm->store().query(u"SELECT id FROM tasks"_s).size();
    m_window->SelectTask(m_ids[u"Склад"_s]);
    // The store refuses before an editor could open. An editor opened here would hold up the test,
    // as no timer is set to close it.
    for (const char* action : {"ActionAddGroupTask", "ActionAddTask", "ActionAddTaskCopy"})
        trigger(action);
    QCOMPARE(m_boxes.size(), 3);
    for (const QString& box : std::as_const(m_boxes))
        QVERIFY2(box.startsWith(u"error: Ошибка записи задачи:\n"_s) && box.contains(u"disk is full"_s),
                 qPrintable(box));
    QCOMPARE(m_dm->store().query(u"SELECT id FROM tasks"_s).size(), before);
}

void TestMainWindow::filesThatStayKeepTheirRecord()
{
    QTemporaryDir dir;
    // The pair "a " and "a" shows whether the stored path is used exactly: cutting blanks from its
    // end would delete the wrong file.
    const QString spaced = dir.filePath(u"a "_s); // the archive's name ends with a blank
    const QString plain = dir.filePath(u"a"_s);   // another file
    for (const QString& path : {spaced, plain}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString folder = dir.filePath(u"folder"_s);
    // A folder can't be deleted as a file, which gives a failure that doesn't depend on the rights
    // of the user running the test.
    QDir().mkpath(folder);
    // The lines end with CR and LF here and with LF alone in fileFixAndDelete(); both must be
    // split off without touching the blank before them.
    m_dm->store().insert(u"arhivefile"_s, {{u"idtask"_s, m_ids[u"Склад"_s]},
                                           {u"FileName"_s, u"a "_s},
                                           {u"FileFullPath"_s, spaced + u"\r\n"_s + folder + u"\r\n"_s}});
    m_window->SelectTask(m_ids[u"Склад"_s]);
    m_window->LowerTabs()->setCurrentIndex(1);
    m_window->Files()->selectRow(0);
    trigger("ActionFileDelete");
    QVERIFY(!QFile::exists(spaced));
    QVERIFY(QFile::exists(plain)); // not the file of the record
    QCOMPARE(m_boxes.size(), 2);
    QVERIFY(m_boxes[1].contains(spaced + u" удален\n"_s));
    QVERIFY(m_boxes[1].contains(u"Ошибка удаления файла "_s + folder + u": "_s));
    // What could not be deleted is still on the disk: its record stays.
    QCOMPARE(m_dm->ArchiveRows(std::nullopt).size(), 1);
}

// Whether each task's last run succeeded shows in the tree and in the next-run list, a failure's
// row in the failure colour; a run's end changes it without a click.
void TestMainWindow::lastResultsAtAGlance()
{
    const QDateTime morning(QDate(2026, 12, 18), QTime(3, 40));
    journal(u"Склад"_s, morning.addDays(-1), false, u"вчера хорошо"_s);
    journal(u"Склад"_s, morning, true, u"сегодня плохо"_s);
    journal(u"Бухгалтерия"_s, morning, false, u"хорошо"_s);
    nextRun(u"Склад"_s, morning.addSecs(3600));
    nextRun(u"Бухгалтерия"_s, morning.addSecs(7200));
    // The rows were written past the window, so the tree and the list of runs are both told to
    // read them.
    m_window->RefreshTree();
    m_window->RefreshNextRuns();

    const QColor failure = FailureBackground(m_window->Tree()->palette());
    const auto cell = [&](const QString& task, int column, int role = Qt::DisplayRole) {
        return indexOf(task).siblingAtColumn(column).data(role);
    };
    QCOMPARE(
        m_window->Tree()->model()->headerData(TaskTreeModel::ColumnLastResult, Qt::Horizontal).toString(),
        u"Последний результат"_s);
    // The newest record decides: yesterday's good run doesn't cover today's failure. The hour has
    // no leading zero, 3:40:00.
    QCOMPARE(cell(u"Склад"_s, TaskTreeModel::ColumnLastResult).toString(), u"Ошибки 18.12.2026 3:40:00"_s);
    QCOMPARE(cell(u"Склад"_s, TaskTreeModel::ColumnName, Qt::BackgroundRole).value<QColor>(), failure);
    QCOMPARE(cell(u"Бухгалтерия"_s, TaskTreeModel::ColumnLastResult).toString(),
             u"Успешно 18.12.2026 3:40:00"_s);
    // A good run leaves the background unset instead of giving it a colour, so the view paints the
    // row as usual.
    QVERIFY(!cell(u"Бухгалтерия"_s, TaskTreeModel::ColumnName, Qt::BackgroundRole).isValid());
    QCOMPARE(cell(u"Файлы"_s, TaskTreeModel::ColumnLastResult).toString(), u"Не выполнялась"_s);
    QVERIFY(!cell(u"Офис"_s, TaskTreeModel::ColumnLastResult).isValid()); // a group has none
    // A failure's colour is no selection colour, and no grey.
    QVERIFY(failure.red() > failure.green() + 20);

    QAbstractItemModel* runs = m_window->NextRuns()->model();
    const int last = runs->columnCount() - 1;
    QCOMPARE(runs->headerData(last, Qt::Horizontal).toString().trimmed(), u"Последний результат"_s);
    // The rows stand in the order of sorting, so each is looked up by the name in its first
    // column.
    QHash<QString, int> rowOf;
    for (int row = 0; row < runs->rowCount(); ++row)
        rowOf[runs->index(row, 0).data().toString()] = row;
    QCOMPARE(runs->index(rowOf[u"Склад"_s], last).data().toString(), u"Ошибки 18.12.2026 3:40:00"_s);
    QCOMPARE(runs->index(rowOf[u"Склад"_s], 0).data(Qt::BackgroundRole).value<QColor>(), failure);
    QVERIFY(!runs->index(rowOf[u"Бухгалтерия"_s], 0).data(Qt::BackgroundRole).isValid());
    // Every column of the list is as wide as its title at least: nothing is cut.
    for (int column = 0; column < runs->columnCount(); ++column)
        QVERIFY2(m_window->NextRuns()->columnWidth(column) >=
                     m_window->NextRuns()->fontMetrics().horizontalAdvance(
                         runs->headerData(column, Qt::Horizontal).toString()),
                 qPrintable(runs->headerData(column, Qt::Horizontal).toString()));

    // A run starts: "Выполняется", and not red while it goes on; it ends well: the red is gone.
    m_dm->store().execute(u"UPDATE nexttasks SET statuswork = :s WHERE nametask = 'Склад'"_s,
                          {{u"s"_s, RunningStatusText()}});
    // This message refreshes more than the list of runs: the tree's result column and the count in
    // the status bar follow the running state too.
    m_window->HandleSlotMessage(msgNextTasksChanged, {});
    QCOMPARE(cell(u"Склад"_s, TaskTreeModel::ColumnLastResult).toString(), u"Выполняется"_s);
    QVERIFY(!cell(u"Склад"_s, TaskTreeModel::ColumnName, Qt::BackgroundRole).isValid());
    QCOMPARE(m_window->RunsStatus()->text(), u"Выполняется задач: 1"_s);
    m_dm->store().execute(u"UPDATE nexttasks SET statuswork = '' WHERE nametask = 'Склад'"_s);
    journal(u"Склад"_s, morning.addSecs(60), false, u"снова хорошо"_s);
    m_window->HandleSlotMessage(msgJournalChanged, {});
    // The new record is 60 seconds after 3:40:00, hence 3:41:00. The journal message alone brings
    // the result up to date.
    QCOMPARE(cell(u"Склад"_s, TaskTreeModel::ColumnLastResult).toString(), u"Успешно 18.12.2026 3:41:00"_s);
    QVERIFY(!cell(u"Склад"_s, TaskTreeModel::ColumnName, Qt::BackgroundRole).isValid());
    // The journal's failed records take the same colour.
    m_window->SelectTask(m_ids[u"Склад"_s]);
    // Newest first, "Склад" has the run of 3:41 in row 0, the failure of 3:40 in row 1 and
    // yesterday's in row 2.
    const QModelIndex failed = m_window->Journal()->model()->index(1, 2);
    QCOMPARE(failed.data().toString(), u"сегодня плохо"_s);
    QCOMPARE(failed.data(Qt::BackgroundRole).value<QColor>(), failure);
}

void TestMainWindow::statusBarSaysHowTheAgentRuns_data()
{
    QTest::addColumn<AgentState>("agent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("runs");
    QTest::addColumn<QString>("next");
    const QDateTime since(QDate(2026, 12, 18), QTime(9, 15));
    const QString running = u"Выполняется задач: 1"_s;
    const QString next = u"Следующий запуск: 18.12.2026 22:00:00 — Файлы"_s;
    QTest::newRow("a service") << AgentState{true, true, since}
                               << u"Агент работает как служба с 18.12.2026 9:15:00"_s << running << next;
    QTest::newRow("a program") << AgentState{true, false, since}
                               << u"Агент работает как программа с 18.12.2026 9:15:00"_s << running << next;
    // Without a known start time the text ends after the kind of Agent, with no "с" and no date.
    QTest::newRow("start unknown") << AgentState{true, true, {}} << u"Агент работает как служба"_s << running
                                   << next;
    // Killed in a run, the Agent left its row "Выполняется": nothing runs and nothing comes.
    QTest::newRow("not running") << AgentState{} << u"Агент не запущен"_s << u"Выполняется задач: 0"_s
                                 << u"Следующий запуск: нет, агент не запущен"_s;
}

void TestMainWindow::statusBarSaysHowTheAgentRuns()
{
    QFETCH(AgentState, agent);
    QFETCH(QString, text);
    QFETCH(QString, runs);
    QFETCH(QString, next);
    // The window was already built in init() with the default state, so the change shows only
    // after the refresh below.
    m_agentState = agent;
    nextRun(u"Склад"_s, QDateTime(QDate(2026, 12, 18), QTime(23, 0)));
    nextRun(u"Файлы"_s, QDateTime(QDate(2026, 12, 18), QTime(22, 0)));
    // The earliest row, 21:00, is the one running, so it is counted as such and not offered as the
    // next. Of the waiting ones 22:00 comes before 23:00, which gives "Файлы".
    nextRun(u"Бухгалтерия"_s, QDateTime(QDate(2026, 12, 18), QTime(21, 0)), RunningStatusText());
    m_window->RefreshResults(); // and the status bar with them
    QCOMPARE(m_window->AgentStatus()->text(), text);
    // Not running is said so that it is not missed.
    QCOMPARE(m_window->AgentStatus()->styleSheet().contains(u"color"_s), !agent.running);
    QCOMPARE(m_window->RunsStatus()->text(), runs);
    QCOMPARE(m_window->NextRunStatus()->text(), next);
    // The left-over running status counts only while the Agent runs. Without it the journal
    // decides, and "Бухгалтерия" has no record there.
    QCOMPARE(indexOf(u"Бухгалтерия"_s).siblingAtColumn(TaskTreeModel::ColumnLastResult).data().toString(),
             agent.running ? u"Выполняется"_s : u"Не выполнялась"_s);
    m_dm->store().execute(u"DELETE FROM nexttasks"_s);
    m_window->RefreshStatus();
    // Only the beginning is compared, as the stopped Agent's text goes on after "нет" with the
    // reason.
    QVERIFY(m_window->NextRunStatus()->text().startsWith(u"Следующий запуск: нет"_s));
}

void TestMainWindow::journalFilterBarFindsAndNarrows()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The records are 0, 3 and 20 days old, so that each period below takes in one more of them.
    // The word searched for stands only in the full texts, not in the messages shown.
    journal(u"Склад"_s, now, true, u"сегодня ошибка"_s, u"Нет места на диске /srv"_s);
    journal(u"Склад"_s, now.addDays(-3), false, u"три дня назад"_s, u"Архив создан"_s);
    journal(u"Бухгалтерия"_s, now.addDays(-20), false, u"двадцать дней назад"_s, u"ДИСК в порядке"_s);
    m_window->SelectTask(1);
    m_window->RefreshJournal();
    JournalFilterBar* bar = m_window->JournalFilters();
    QCOMPARE(journalShown().size(), 3);

    // Ctrl+F goes to the search box, from the files page too.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->LowerTabs()->setCurrentIndex(1);
    m_window->Tree()->setFocus();
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(m_window->LowerTabs()->currentIndex(), 0);
    QTRY_VERIFY(bar->Search()->hasFocus());
    // Words typed and Enter: capitals or not, in the full text.
    bar->Search()->setText(u"диск"_s); // QTest types Latin-1 only
    QTest::keyClick(bar->Search(), Qt::Key_Return);
    // "диске" matches as part of a word and "ДИСК" in spite of its capitals. SQLite's own LIKE
    // ignores case for ASCII letters only, so Cyrillic needs more than that.
    QCOMPARE(journalShown(), (QStringList{u"сегодня ошибка"_s, u"двадцать дней назад"_s}));
    bar->ErrorsOnly()->setChecked(true);
    QCOMPARE(journalShown(), QStringList{u"сегодня ошибка"_s});
    bar->ErrorsOnly()->setChecked(false);
    bar->Search()->clear();
    QTRY_COMPARE(journalShown().size(), 3); // typing is taken after a pause
    const struct
    {
        int period;
        QStringList shown;
    } periods[] = {
        {JournalFilterBar::Today, {u"сегодня ошибка"_s}},
        {JournalFilterBar::Week, {u"сегодня ошибка"_s, u"три дня назад"_s}},
        {JournalFilterBar::Month, {u"сегодня ошибка"_s, u"три дня назад"_s, u"двадцать дней назад"_s}},
    };
    for (const auto& [period, shown] : periods) {
        // The period constants double as positions in the combo box, so the order of its entries
        // has to follow them.
        bar->Period()->setCurrentIndex(period);
        QCOMPARE(journalShown(), shown);
    }
    // A range of whole days, typed backwards or not.
    bar->Period()->setCurrentIndex(JournalFilterBar::Range);
    QVERIFY(bar->From()->isVisible() && bar->To()->isVisible());
    // From is 3 days ago and To 21 days ago, the wrong way round. Put in order, the range holds
    // the records 3 and 20 days old and leaves out today's; the third day counts whole, whatever
    // the hour of its record.
    bar->From()->setDate(now.date().addDays(-3));
    bar->To()->setDate(now.date().addDays(-21));
    QCOMPARE(journalShown(), (QStringList{u"три дня назад"_s, u"двадцать дней назад"_s}));
    // The filter stays when another task is selected.
    m_window->SelectTask(m_ids[u"Склад"_s]);
    QCOMPARE(journalShown(), QStringList{u"три дня назад"_s});
    // "Удалить все записи" takes only what is shown.
    m_answer = true;
    // With "Склад" selected and the range still set, only the record three days old is shown and
    // deleted. Today's error belongs to the same task but lies outside the range, so it must still
    // be there when the filter is lifted.
    trigger("ActionJurnalClearAll");
    bar->Period()->setCurrentIndex(JournalFilterBar::AllTime);
    m_window->SelectTask(1);
    QCOMPARE(journalShown(), (QStringList{u"сегодня ошибка"_s, u"двадцать дней назад"_s}));
}

// A click on a notification of a failed run: the Monitor tells the running Manager which task.
void TestMainWindow::monitorAsksForATaskJournal()
{
    journal(u"Склад"_s, QDateTime::currentDateTime(), true, u"ошибка склада"_s);
    // A filter left from before, and the task's group folded: neither hides what the notice named.
    m_window->JournalFilters()->Search()->setText(u"что-то другое"_s);
    // Setting the text applies the filter only after a pause; the signal, sent as if Enter were
    // pressed, applies it at once.
    emit m_window->JournalFilters()->Search()->returnPressed();
    m_window->Tree()->collapse(indexOf(u"Вложенная"_s));
    // Both tab widgets are turned away from the tree and the journal, so the checks below prove
    // that the message brings them back.
    m_window->UpperTabs()->setCurrentIndex(1);
    m_window->LowerTabs()->setCurrentIndex(1);
    // The data is the task's id as decimal text. The window has to select the task, open its
    // group, show both pages and drop the filter, or the record could stay out of sight.
    m_window->HandleSlotMessage(msgShowTaskJournal, QString::number(m_ids[u"Склад"_s]));
    QCOMPARE(m_window->CurrentId(), m_ids[u"Склад"_s]);
    QCOMPARE(m_window->UpperTabs()->currentIndex(), 0);
    QCOMPARE(m_window->LowerTabs()->currentIndex(), 0);
    QCOMPARE(journalShown(), QStringList{u"ошибка склада"_s});
    QVERIFY(m_window->JournalFilters()->Search()->text().isEmpty());
    QVERIFY(m_window->Tree()->isExpanded(indexOf(u"Вложенная"_s)));
    // Nonsense changes nothing.
    m_window->HandleSlotMessage(msgShowTaskJournal, u"x"_s);
    QCOMPARE(m_window->CurrentId(), m_ids[u"Склад"_s]);
}

// The class with Q_OBJECT is defined in this .cpp, so moc's output for it has to be included here,
// after the class.
MSTOWLY_WIDGET_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

// Each view's popup menu opens and offers its commands; the tree's is built after the window's
// constructor is long done, from what that constructor left behind.
void TestMainWindow::popupMenusOfEveryView()
{
    m_dm->store().insert(u"arhivefile"_s, {{u"idtask"_s, m_ids[u"Склад"_s]},
                                           {u"FileName"_s, u"a.zip"_s},
                                           {u"standby"_s, 0},
                                           {u"FileFullPath"_s, u"/nowhere/a.zip\n"_s}});
    m_window->SelectTask(m_ids[u"Склад"_s]);
    // The record was written past the window; without this the list could still be empty and have
    // no row to select.
    m_window->RefreshFiles();
    m_window->Files()->selectRow(0);
    // The entries are listed in the order of the menu and compared as a whole, so a command added,
    // moved or renamed in a menu has to be changed here too.
    const struct
    {
        QAbstractItemView* view;
        QStringList entries;
    } cases[] = {
        {m_window->Tree(),
         {u"Добавить группу"_s, u"Добавить задачу"_s, u"Копировать задачу"_s, u"Изменить  задачу"_s,
          u"Переименовать"_s, u"Удалить"_s, u"Развернуть все"_s, u"Свернуть все"_s, u"Выполнить сейчас"_s}},
        {m_window->NextRuns(), {u"Обновить записи"_s, u"Прервать выполнение"_s}},
        {m_window->Journal(),
         {u"Открыть запись"_s, u"Удалить запись"_s, u"Удалить все записи"_s, u"Найти в журнале"_s,
          u"Обновить записи"_s}},
        {m_window->Files(),
         {u"Открыть файл"_s, u"Открыть папку файла"_s, u"Восстановить…"_s, u"Зафиксировать файл"_s,
          u"Удалить файл"_s, u"Обновить записи"_s}},
    };
    for (const auto& [view, entries] : cases) {
        QStringList shown;
        // Set before the signal, since the menu runs its own event loop until it is closed. The
        // list is captured by reference, which works because the emit below returns only after the
        // menu has gone. Separators are left out and "&" is removed from the texts.
        QTimer::singleShot(50, this, [&shown] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    shown << action->text().remove(u'&');
            menu->close();
        });
        // Sends the signal a right click would cause, with a point near the view's corner, so no
        // mouse event is needed.
        emit view->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(shown, entries);
    }
}
