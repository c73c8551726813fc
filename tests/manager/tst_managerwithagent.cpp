/*
 * Runs end-to-end tests in which window actions reach an Agent in a process of its own, and the
 * results come back through the shared store and the window's mail slot. Each test gets a new
 * store, Agent and window from init(), and cleanup() takes them down again, the store last. The
 * Agent works in its own time, so the tests poll with a timeout for marker files written by the
 * tasks' shell commands, for journal rows and for rows in the window's models.
 */
#include <QAction>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "gui/MessageBoxes.h"
#include "manager/data/DataModule.h"
#include "manager/data/TaskDraft.h"
#include "manager/editor/TaskEditor.h"
#include "manager/startup/ManagerSlot.h"
#include "manager/window/MainWindow.h"
#include "PeerProcess.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/MailSlot.h"
#include "shared/Paths.h"
#include "shared/ServiceManager.h"
#include "shared/SlotMessages.h"
#include "shared/StoreInstaller.h"
#include "shared/SystemdServiceBackend.h"
#include "WidgetTestMain.h"

using namespace Qt::StringLiterals;

// The Manager's window with a real mstagent on the same store: what a person starts and stops
// from the window is what the Agent runs, and what the Agent announces shows in the window.
class TestManagerWithAgent final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startNowRunsEveryTaskOfTheGroup();
    void stopEndsTheSelectedRun();
    void runEndsWhileAnEditorIsOpen();

private:
    // A free-command task in `group`, never run by the schedule (weekly on no day).
    qint64 addCommandTask(qint64 group, const QString& name, const QString& lines);
    // The condition goes into the SQL as written. The default 1 is true for every row, so
    // journalRows() counts the whole journal.
    int journalRows(const QString& where = u"1"_s)
    {
        return int(m_dm->store().query(u"SELECT rowid FROM journal WHERE "_s + where).size());
    }
    QString journalText()
    {
        // The texts are joined with nothing between them, which is enough for a contains() check
        // on a phrase from a single record.
        QString text;
        for (const StoreRow& row : m_dm->store().query(u"SELECT MessageFull FROM journal"_s))
            text += row.memo(u"MessageFull"_s);
        return text;
    }

    QTemporaryDir m_scratch;
    QTemporaryDir m_noSystemd; // a service manager that is not there: the Agent runs as a program
    std::unique_ptr<SystemdServiceBackend> m_services;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<PeerProcess> m_agent;
    std::unique_ptr<TmdMailSlot> m_slot;
    std::unique_ptr<MainWindow> m_window;
    QStringList m_boxes;
};

void TestManagerWithAgent::init()
{
    // The tests compare exact journal counts, so no row of an earlier test may be left in the
    // store.
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
    m_dm->SetBroadcast(
        [this](int code) { SendToClients(m_dm->store(), code, QString(), true, true, false); });

    m_agent = std::make_unique<PeerProcess>();
    QVERIFY(m_agent->start(QStringLiteral(MSTAGENT_PATH), {}));
    // A started process is not yet a listening one. The store is new and the Manager's slot is not
    // started yet, so a row for client 0 can only come from the Agent.
    QTRY_VERIFY_WITH_TIMEOUT(!m_dm->store().query(u"SELECT * FROM clientsmslot WHERE client = 0"_s).isEmpty(),
                             10000);

    m_services = std::make_unique<SystemdServiceBackend>(SystemdServiceBackend::Paths{
        u"/nonexistent/systemctl"_s, m_noSystemd.filePath(u"units"_s), m_noSystemd.filePath(u"booted"_s)});
    m_window = std::make_unique<MainWindow>(
        *m_dm, MainWindow::Peers{[this] { return IsAgentRunning(*m_services); },
                                 [this](int code, const QString& data) {
                                     SendToClients(m_dm->store(), code, data, true, false, false);
                                 },
                                 {},
                                 ReadAgentState});
    m_slot = std::make_unique<TmdMailSlot>();
    QVERIFY(StartManagerSlot(m_dm->store(), *m_slot, *m_window));
    m_window->show();
    // The test object lives through all the tests, so the texts of the test before are dropped
    // here.
    m_boxes.clear();
    // A real box would wait for a person and block the test. The hook notes the text and answers
    // true, which is also the yes that the group start asks for.
    SetMessageBoxHook({[this](MessageBoxHook::Kind, const QString& text) {
        m_boxes << text;
        return true;
    }});
}

void TestManagerWithAgent::cleanup()
{
    // The window was built on *m_dm, and its callbacks use m_dm and m_services, so it goes first
    // and the store goes last.
    SetMessageBoxHook({});
    m_window.reset();
    m_slot.reset();
    // A check in init() can fail before the Agent is created, so the pointer may be null here.
    if (m_agent) {
        // The Agent is asked to end and gets 15 s for it. Only then is it killed, so that none
        // lives on into the next test.
        m_agent->process().terminate();
        if (!m_agent->waitForExit(15000))
            m_agent->kill();
    }
    m_agent.reset();
    m_dm.reset();
}

qint64 TestManagerWithAgent::addCommandTask(qint64 group, const QString& name, const QString& lines)
{
    const qint64 id = m_dm->AppendTask(group, {{u"name"_s, name},
                                               {u"isgroup"_s, false},
                                               {u"typetask"_s, 4},
                                               {u"periodicity"_s, 2},
                                               {u"active"_s, true}});
    // The command lines hang on the task's row in taskcommands, not on the task itself. The test
    // relies on AppendTask having made that row for a task of type 4.
    const qint64 settings =
        m_dm->store()
            .queryOne(u"SELECT id FROM taskcommands WHERE idtask = :id"_s, {{u"id"_s, id}})
            ->integer(u"id"_s);
    m_dm->store().insert(
        u"commandsdetails"_s,
        {{u"sort"_s, 1}, {u"idtaskcommands"_s, settings}, {u"typecommand"_s, 1}, {u"textcommand"_s, lines}});
    return id;
}

void TestManagerWithAgent::startNowRunsEveryTaskOfTheGroup()
{
    // Two tasks lie directly in the group, one lies a level deeper, and a fourth lies beside the
    // group under 1. The start must therefore leave three marks and three journal rows, and no
    // "outside" file.
    const qint64 night = m_dm->AppendTask(1, {{u"name"_s, u"Ночные"_s}});
    const qint64 inner = m_dm->AppendTask(night, {{u"name"_s, u"Внутри"_s}});
    QStringList marks;
    for (const auto& [group, name] :
         {std::pair{night, u"Первая"_s}, std::pair{night, u"Вторая"_s}, std::pair{inner, u"Третья"_s}}) {
        marks << m_scratch.filePath(name);
        addCommandTask(group, name, u"echo ran > '%1'"_s.arg(marks.last()));
    }
    addCommandTask(1, u"Вне группы"_s, u"echo ran > '%1'"_s.arg(m_scratch.filePath(u"outside"_s)));
    // The tasks went into the store past the window, so the window is told of the change before
    // SelectTask() looks for the group.
    m_window->HandleSlotMessage(msgTasksChanged, {});

    m_window->SelectTask(night);
    m_window->Action(u"ActionStartTaskNow"_s)->trigger();
    QCOMPARE(m_boxes, QStringList{u"Выполнить  группу задач  Ночные?"_s});
    for (const QString& mark : marks)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(journalRows(), 3, 10000);
    QVERIFY(!QFile::exists(m_scratch.filePath(u"outside"_s)));
    // The Agent's announcements (105) bring the records into the window's journal.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->Journal()->model()->rowCount(), 3, 5000);
}

void TestManagerWithAgent::stopEndsTheSelectedRun()
{
    const QString started = m_scratch.filePath(u"started"_s);
    // The mark comes before the sleep and shows that the run is under way. After it the test waits
    // at most 10 s for the row and 15 s for the record, 25 s in all, so a record cannot come from
    // the 60 s sleep ending by itself.
    const qint64 id = addCommandTask(1, u"Долгая"_s, u"touch '%1'; sleep 60"_s.arg(started));
    SendToClients(m_dm->store(), msgTasksChanged, {}, true, false, false);
    // The Agent's 104 brings its next runs into the window.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->NextRuns()->model()->rowCount(), 1, 10000);

    m_window->SelectTask(id);
    m_window->Action(u"ActionStartTaskNow"_s)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 15000);
    QAbstractItemModel* runs = m_window->NextRuns()->model();
    int running = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The assignment in the return keeps the row for the selection below. Rows count from
            // 0, so the comparison is true for the row found.
            for (int row = 0; row < runs->rowCount(); ++row)
                if (runs->index(row, 3).data().toString() == u"Выполняется"_s)
                    return (running = row) >= 0;
            return false;
        }(),
        10000);
    // The stop action takes no argument: the tab and the selected row tell the window which run is
    // meant, so both are set before the trigger.
    m_window->UpperTabs()->setCurrentIndex(1);
    m_window->NextRuns()->selectRow(running);
    m_window->Action(u"ActionStopTaskWork"_s)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(journalRows(), 1, 15000);
    QVERIFY(journalText().contains(u"Запрос прекращения выполнение задачи (требование пользователя). "_s));
}

void TestManagerWithAgent::runEndsWhileAnEditorIsOpen()
{
    const QString done = m_scratch.filePath(u"done"_s);
    const qint64 id = addCommandTask(1, u"Короткая"_s, u"echo ran > '%1'"_s.arg(done));
    // The draft is declared before the editor that works on it, and so outlives it.
    TaskDraft draft(*m_dm, id);
    TaskEditor editor(draft);
    editor.show();
    QVERIFY(SendSlotMessage(QString::fromLatin1(AgentSlotName), msgRunTaskNow, QString::number(id)));
    // The editor stays open longer than any writer waits for the store (10 s): the run's
    // record must be written all the same, at the run's end.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(done), 15000);
    // With the 10 s named above this waits 12 s. If the open editor kept the store locked, the
    // Agent's write would have given up by then and the count below would be 0.
    QTest::qWait(Store::BusyTimeoutMs + 2000);
    QCOMPARE(journalRows(u"idtask = "_s + QString::number(id)), 1);
    QVERIFY(m_boxes.isEmpty());
    editor.reject();
}

MSTOWLY_WIDGET_TEST_MAIN(TestManagerWithAgent)
#include "tst_managerwithagent.moc"
