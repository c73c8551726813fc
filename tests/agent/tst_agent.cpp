/*
 * Starts the real mstagent program as a separate process and watches it from outside. A test
 * writes tasks to the store, starts the Agent and waits until it has registered in clientsmslot;
 * from then on it can be sent messages. Its work is read back from nexttasks, which shows the
 * schedule and current runs, from journal, which gets a record per finished run, and from its log
 * and standard error. The Agent works on its own time, so expected states are polled with a time
 * limit.
 */
#include <csignal>
#include <sqlite3.h>

#include <QFile>
#include <QTest>

#include "AgentTestSupport.h"
#include "PeerProcess.h"
#include "TestMain.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/SlotMessages.h"

using namespace Qt::StringLiterals;

namespace {

const QString Agent = QStringLiteral(MSTAGENT_PATH);

// Holds the store's write lock from another connection, as a busy Manager or run would.
class WriteLock final
{
public:
    // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would not take it before the
    // first write.
    WriteLock()
    {
        sqlite3_open(DatabaseFile().toUtf8().constData(), &m_db);
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~WriteLock() { release(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    // After the first call m_db is null and nothing more happens, so the destructor may follow an
    // explicit release. The COMMIT ends an empty transaction and so gives the lock back.
    void release()
    {
        if (!m_db)
            return;
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    sqlite3* m_db = nullptr;
};

QString logText()
{
    QFile log(DataDir() + u"mstagent.log"_s);
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

// The real mstagent program, as an application, on the store of this test's data folder.
class TestAgent final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void afterBootTaskRunsFromScheduleToJournal();
    void manualRuns_data();
    void manualRuns();
    void changedTasksAndStopRequestsByMessage();
    void stoppingTheAgentEndsRunsInOrder();
    void killedAgentIsReplacedCleanly();
    void lockedStore();
    void missingStoreEndsTheApplication();
    void runsShowOnStandardError();

private:
    bool startAgent(PeerProcess& agent);
    QList<StoreRow> rows(const QString& sql) { return m_fixture->rows(sql); }

    std::unique_ptr<AgentStoreFixture> m_fixture;
    // Shared by all tests, so each uses its own file names or removes an old file first.
    QTemporaryDir m_scratch;
};

void TestAgent::init()
{
    m_fixture = std::make_unique<AgentStoreFixture>();
    QFile(DebugFlagFile()).open(QIODevice::WriteOnly);
    QFile::remove(DataDir() + u"mstagent.log"_s);
}

void TestAgent::cleanup()
{
    m_fixture.reset();
}

// Returns true once the Agent's row, client 0, is in the store, or false after about ten seconds
// (100 waits of 100 ms). A row left by a killed Agent also counts, so a test that replaces one has
// to wait for the further state it needs.
bool TestAgent::startAgent(PeerProcess& agent)
{
    if (!agent.start(Agent, {}))
        return false;
    // Registered in the store: the Agent is up and serves its slot.
    for (int waited = 0; waited < 100; ++waited) {
        if (!m_fixture->rows(u"SELECT * FROM clientsmslot WHERE client = 0"_s).isEmpty())
            return true;
        QTest::qWait(100);
    }
    return false;
}

// Follows one task from the schedule to the journal with no message sent, then starts a second
// Agent, then stops the first. The second must leave the tables alone, while the orderly stop
// empties nexttasks and clientsmslot.
void TestAgent::afterBootTaskRunsFromScheduleToJournal()
{
    const QString out = m_scratch.filePath(u"ran.txt"_s);
    const qint64 id = m_fixture->addCommandTask(u"После загрузки"_s, u"echo ran > '%1'"_s.arg(out),
                                                {{u"periodicity"_s, 4}, {u"time_start"_s, QTime(0, 0)}});
    PeerProcess agent;
    QVERIFY(startAgent(agent));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    // The record is written after the command has ended, so the output file alone does not prove
    // that it is there.
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 1, 10000);
    const StoreRow record = rows(u"SELECT * FROM journal"_s)[0];
    QCOMPARE(record.integer(u"idtask"_s), id);
    QCOMPARE(record.integer(u"standby"_s), 0);
    QVERIFY(record.memo(u"MessageFull"_s).startsWith(QString(43, u'=') + u"\nЗадача : После загрузки\n"_s));
    const QList<StoreRow> next = rows(u"SELECT * FROM nexttasks"_s);
    QCOMPARE(next.size(), 1);
    QCOMPARE(next[0].integer(u"idtask"_s), id);
    QCOMPARE(next[0].text(u"datetime_start_str"_s), u"Никогда"_s); // ran once after boot, no repetition
    QVERIFY(next[0].dateTime(u"datetime_last"_s).isValid());

    // A second Agent ends at once and leaves everything as it is.
    PeerProcess second;
    QVERIFY(second.start(Agent, {}));
    QVERIFY(second.waitForExit(10000));
    QCOMPARE(second.process().exitCode(), 0);
    QCOMPARE(rows(u"SELECT * FROM nexttasks"_s).size(), 1);
    QCOMPARE(rows(u"SELECT * FROM clientsmslot"_s).size(), 1);

    ::kill(pid_t(agent.process().processId()), SIGTERM);
    QVERIFY(agent.waitForExit(15000));
    // The Agent has to handle SIGTERM itself; by default the signal would end the process and
    // QProcess would report CrashExit.
    QCOMPARE(agent.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(agent.process().exitCode(), 0);
    QVERIFY(rows(u"SELECT * FROM nexttasks"_s).isEmpty());
    QVERIFY(rows(u"SELECT * FROM clientsmslot"_s).isEmpty());
}

void TestAgent::manualRuns_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("runs");
    // ID is replaced by the real id, which is known only after the task is added.
    QTest::newRow("valid id") << u"ID"_s << true;
    QTest::newRow("not a number") << u"abc"_s << false;
    QTest::newRow("zero") << u"0"_s << false;
    QTest::newRow("no such task") << u"999"_s << true; // runs, and its record says why it failed
}

// A message holding a positive number starts a run, shown by a second row in nexttasks beside the
// scheduled one until it ends. The other texts must leave neither a row nor a record.
void TestAgent::manualRuns()
{
    QFETCH(QString, data);
    QFETCH(bool, runs);
    const QString out = m_scratch.filePath(u"manual.txt"_s);
    // The scratch folder outlives a data row, so a file from an earlier one could satisfy the
    // check at the end.
    QFile::remove(out);
    const qint64 id = m_fixture->addCommandTask(u"Ручная"_s, u"sleep 1; echo manual > '%1'"_s.arg(out),
                                                {{u"periodicity"_s, 2}}); // weekly on no day: never by itself
    PeerProcess agent;
    QVERIFY(startAgent(agent));
    QTRY_COMPARE(rows(u"SELECT * FROM nexttasks"_s).size(), 1); // the schedule is built after the slot opens

    data.replace(u"ID"_s, QString::number(id));
    QVERIFY(SendSlotMessage(QString::fromLatin1(AgentSlotName), msgRunTaskNow, data));
    if (!runs) {
        // There is no event to wait for, so the Agent gets time in which a wrongly accepted
        // message would show.
        QTest::qWait(2500);
        QCOMPARE(rows(u"SELECT * FROM nexttasks"_s).size(), 1);
        QVERIFY(rows(u"SELECT * FROM journal"_s).isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM nexttasks"_s).size(), 2, 5000);
    // Id 999 has no task to take a name from, which leaves just the suffix with its leading space.
    const QString name = data == QString::number(id) ? u"Ручная (ручной запуск)"_s : u" (ручной запуск)"_s;
    const QList<StoreRow> manual = rows(u"SELECT * FROM nexttasks WHERE nametask LIKE '%(ручной запуск)'"_s);
    QCOMPARE(manual.size(), 1);
    QCOMPARE(manual[0].text(u"nametask"_s), name);
    QCOMPARE(manual[0].text(u"datetime_start_str"_s), u"Никогда"_s);
    QCOMPARE(manual[0].text(u"datetime_last_str"_s), u"Никогда"_s);

    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM nexttasks"_s).size(), 1,
                              5000); // the manual row went with its run
    const StoreRow record = rows(u"SELECT * FROM journal"_s)[0];
    if (data == QString::number(id)) {
        QCOMPARE(record.integer(u"standby"_s), 0);
        QVERIFY(QFile::exists(out));
    } else {
        QCOMPARE(record.integer(u"standby"_s), 1);
        QVERIFY(record.memo(u"MessageFull"_s).contains(u"Не найдена задача с ключем 999"_s));
    }
}

// A task added while the Agent runs stays unknown to it until message 103; message 102 then ends
// the task's run. The command would sleep for 60 seconds, so a journal record within ten shows
// that the stop worked.
void TestAgent::changedTasksAndStopRequestsByMessage()
{
    PeerProcess agent;
    QVERIFY(startAgent(agent));
    const QString agentSlot = QString::fromLatin1(AgentSlotName);

    // 103: the tasks are read anew at the next tick.
    const QString started = m_scratch.filePath(u"long-started"_s);
    const qint64 id = m_fixture->addCommandTask(u"Новая"_s, u"touch '%1'; sleep 60"_s.arg(started),
                                                {{u"periodicity"_s, 2}});
    QTest::qWait(1500);
    QVERIFY(rows(u"SELECT * FROM nexttasks"_s).isEmpty());
    QVERIFY(SendSlotMessage(agentSlot, msgTasksChanged, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM nexttasks"_s).size(), 1, 5000);
    QCOMPARE(rows(u"SELECT * FROM nexttasks"_s)[0].integer(u"idtask"_s), id);

    // 102: the Manager stops a run by its GUID.
    QVERIFY(SendSlotMessage(agentSlot, msgRunTaskNow, QString::number(id)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
    // The task now has two rows, its schedule entry and the manual run; the status picks out the
    // run, whose guid_task the stop message needs.
    const QList<StoreRow> running = rows(u"SELECT * FROM nexttasks WHERE statuswork = 'Выполняется'"_s);
    QCOMPARE(running.size(), 1);
    QVERIFY(SendSlotMessage(agentSlot, msgStopTask, running[0].text(u"guid_task"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 1, 10000);
    QVERIFY(rows(u"SELECT * FROM journal"_s)[0]
                .memo(u"MessageFull"_s)
                .contains(u"Запрос прекращения выполнение задачи (требование пользователя). "_s));
}

// SIGTERM arrives while the command sleeps. The Agent must end the run, record it as failed with
// the shutdown as the reason, clear nexttasks and still exit with 0, well before the 60 seconds
// are over.
void TestAgent::stoppingTheAgentEndsRunsInOrder()
{
    const QString started = m_scratch.filePath(u"running"_s);
    m_fixture->addCommandTask(u"running"_s, u"touch '%1'; sleep 60"_s.arg(started),
                              {{u"periodicity"_s, 4}, {u"time_start"_s, QTime(0, 0)}});
    PeerProcess agent;
    QVERIFY(startAgent(agent));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
    ::kill(pid_t(agent.process().processId()), SIGTERM);
    QVERIFY(agent.waitForExit(15000));
    QCOMPARE(agent.process().exitCode(), 0);
    const QList<StoreRow> records = rows(u"SELECT * FROM journal"_s);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].integer(u"standby"_s), 1);
    QVERIFY(records[0]
                .memo(u"MessageFull"_s)
                .contains(u"Запрос прекращения выполнение задачи (Агент завершает работу). "_s));
    QVERIFY(rows(u"SELECT * FROM nexttasks"_s).isEmpty());
}

// SIGKILL leaves no chance to clean up, so the first Agent's registration stays in the store. The
// next Agent must end up with a single registration and with one nexttasks row per task.
void TestAgent::killedAgentIsReplacedCleanly()
{
    const QString started = m_scratch.filePath(u"started"_s);
    m_fixture->addCommandTask(u"long"_s, u"touch '%1'; sleep 30"_s.arg(started),
                              {{u"periodicity"_s, 4}, {u"time_start"_s, QTime(0, 0)}});
    m_fixture->addTask(u"daily"_s, {{u"time_start"_s, QTime(3, 0)}});
    {
        PeerProcess first;
        QVERIFY(startAgent(first));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
        first.kill(); // SIGKILL in the middle of the run
    }
    QCOMPARE(rows(u"SELECT * FROM clientsmslot"_s).size(), 1); // left behind

    PeerProcess second;
    QVERIFY(startAgent(second));
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM nexttasks"_s).size(), 2, 5000);
    const QList<StoreRow> registry = rows(u"SELECT * FROM clientsmslot"_s);
    QCOMPARE(registry.size(), 1); // not duplicated
    QCOMPARE(registry[0].text(u"Slot"_s), QString::fromLatin1(AgentSlotName));
    QStringList names;
    for (const StoreRow& row : rows(u"SELECT nametask FROM nexttasks ORDER BY nametask"_s))
        names << row.text(u"nametask"_s);
    QCOMPARE(names, (QStringList{u"daily"_s, u"long"_s})); // rebuilt: one row per entry, nothing stale
}

// A lock held for five seconds only delays the run. One held for fifteen outlasts the Agent's
// ten-second limit, so a write fails; that must be logged, but neither end the Agent nor lose the
// run. The journal counts of 1, 2 and 3 show that each request was carried out.
void TestAgent::lockedStore()
{
    const QString out = m_scratch.filePath(u"locked.txt"_s);
    const qint64 id =
        m_fixture->addCommandTask(u"Под замком"_s, u"echo x >> '%1'"_s.arg(out), {{u"periodicity"_s, 2}});
    PeerProcess agent;
    QVERIFY(startAgent(agent));

    // Five seconds: every write waits for the lock and succeeds.
    {
        // Taken before the message is sent, so the run is requested with the store already locked;
        // the end of the block frees it.
        WriteLock lock;
        QVERIFY(SendSlotMessage(QString::fromLatin1(AgentSlotName), msgRunTaskNow, QString::number(id)));
        QTest::qWait(5000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 1, 15000);
    QCOMPARE(rows(u"SELECT * FROM journal"_s)[0].integer(u"standby"_s), 0);

    // Fifteen seconds: the Agent's own write gives up after its ten seconds, logs it, and goes on.
    {
        WriteLock lock;
        QVERIFY(SendSlotMessage(QString::fromLatin1(AgentSlotName), msgRunTaskNow, QString::number(id)));
        QTest::qWait(15000);
    }
    QVERIFY(logText().contains(u"Ошибка обновления таблицы NextTasks:  database is locked"_s));
    QVERIFY(agent.process().state() == QProcess::Running);
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 2, 20000); // the queued run still ran
    QVERIFY(SendSlotMessage(QString::fromLatin1(AgentSlotName), msgRunTaskNow, QString::number(id)));
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 3, 15000); // and it keeps ticking
}

// Uses start() directly, as startAgent() would query the store through m_fixture, which is null
// here. Without a store the Agent must exit with 1 and name the expected file in its log.
void TestAgent::missingStoreEndsTheApplication()
{
    m_fixture.reset();
    QFile::remove(DatabaseFile());
    PeerProcess agent;
    QVERIFY(agent.start(Agent, {}));
    QVERIFY(agent.waitForExit(10000));
    QCOMPARE(agent.process().exitCode(), 1);
    const QString log = logText();
    QVERIFY(log.contains(u"Файл базы данных "_s + DatabaseFile() + u" не существует"_s));
    QVERIFY(log.contains(u"ServiceCreate, ErrorOpenBase, Exit."_s));
    m_fixture = std::make_unique<AgentStoreFixture>();
}

// Each run prints a line at its start and one at its end, the latter with the outcome. Waiting for
// the end line before the next message keeps the lines of the two runs apart.
void TestAgent::runsShowOnStandardError()
{
    const qint64 ok = m_fixture->addCommandTask(u"На консоли"_s, u"true"_s, {{u"periodicity"_s, 2}});
    const qint64 failing = m_fixture->addTask(u"Без записи"_s, {{u"periodicity"_s, 2}, {u"typetask"_s, 4}});
    PeerProcess agent;
    // Set before the start, because QProcess applies the channel mode when it launches the
    // program.
    agent.process().setProcessChannelMode(QProcess::SeparateChannels);
    agent.process().setReadChannel(QProcess::StandardError);
    QVERIFY(startAgent(agent));
    const QString agentSlot = QString::fromLatin1(AgentSlotName);
    QVERIFY(SendSlotMessage(agentSlot, msgRunTaskNow, QString::number(ok)));
    QCOMPARE(agent.takeLine(u"Начало задачи:"_s), u"Начало задачи: На консоли"_s);
    QCOMPARE(agent.takeLine(u"Конец задачи:"_s), u"Конец задачи: На консоли: Успешное выполнение задачи"_s);
    // A free-command task without its settings fails.
    QVERIFY(SendSlotMessage(agentSlot, msgRunTaskNow, QString::number(failing)));
    QCOMPARE(agent.takeLine(u"Начало задачи:"_s), u"Начало задачи: Без записи"_s);
    QCOMPARE(agent.takeLine(u"Конец задачи:"_s), u"Конец задачи: Без записи: Ошибки при выполнении задачи"_s);
}

MSTOWLY_TEST_MAIN(TestAgent)
#include "tst_agent.moc"
