/*
 * Starts the real mstagent program as a child process on a SQLite store and judges it from
 * outside, by store rows, exit codes, standard error, the log and the files its tasks leave. A
 * test usually adds its tasks through the fixture, calls startAgent(), steers the process with
 * slot messages or signals, and polls until the expected rows or files appear. The store fixture
 * is rebuilt for each test and data row, while the scratch folder is shared by all of them. Tests
 * of crashes kill one Agent and start a second on the same store, so what the first left behind is
 * the input of the second. Short runs that should answer and end go through runProgram() instead.
 */
#include <csignal>
#include <unistd.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "agent/AgentTestSupport.h"
#include "agent/run/JournalSpool.h"
#include "helpers/TestAccounts.h"
#include "PeerProcess.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/SlotMessages.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// QStringLiteral takes only a literal, so the macro has to expand to a quoted path.
const QString Agent = QStringLiteral(MSTAGENT_PATH);

// Holds the store's write lock from another connection, as a busy Manager or run would.
class WriteLock final
{
public:
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write.
    // Other connections can still read, so a test may query rows while the lock is held.
    WriteLock()
    {
        sqlite3_open(DatabaseFile().toUtf8().constData(), &m_db);
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~WriteLock() { release(); }
    // A copy would commit and close the same connection a second time.
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    // May be called more than once: the pointer is cleared after the close, so the destructor
    // finds nothing left to do. The transaction wrote nothing, so the COMMIT only gives up the
    // lock.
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

// What one run of the program answered.
struct Answer
{
    // False when the program had to be killed; the exit code then says nothing about how it would
    // have answered.
    bool ended = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end and collects both output channels, blocking the test meanwhile. A
// program that goes on running, such as an Agent that started where it was expected to refuse, is
// killed after 15 seconds and reported through ended, so the caller has to check that field before
// the exit code.
Answer runProgram(const QString& program, const QStringList& args,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Answer answer;
    // Also false when the program could not be started at all. Output is buffered during the wait,
    // so a talkative program does not block on a full pipe.
    answer.ended = process.waitForFinished(15000);
    if (!answer.ended) {
        process.kill();
        // Reaps the killed process before its output is read and the QProcess is destroyed.
        process.waitForFinished(5000);
    }
    answer.exitCode = process.exitCode();
    answer.out = QString::fromUtf8(process.readAllStandardOutput());
    answer.err = QString::fromUtf8(process.readAllStandardError());
    return answer;
}

// Builds on the system environment rather than an empty one, so PATH and the rest stay and only
// the data folder differs. The process then uses a store of its own instead of the fixture's.
QProcessEnvironment withDataDir(const QString& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"MSTOWLY_DATA_DIR"_s, dir);
    return env;
}

// Reads the log anew at each call. A missing log gives an empty string, so a check for a line in
// it fails in the ordinary way.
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
    void floodsOfRunRequestsQueueOneRun();
    void changedTasksAndStopRequestsByMessage();
    void stoppingTheAgentEndsRunsInOrder_data();
    void stoppingTheAgentEndsRunsInOrder();
    void killedAgentIsReplacedCleanly();
    void lockedStore();
    void missingStoreEndsTheApplication();
    void runsShowOnStandardError();
    void killedWhileTheStoreIsLockedKeepsTheRecord();
    void killedWhileAnInfobaseIsLockedPutsTheLockBackAtStart();
    void killedAsAnArchiveTakesItsNameLeavesNoStrayArchive_data();
    void killedAsAnArchiveTakesItsNameLeavesNoStrayArchive();
    void aLockedStoreHoldsUpNeitherRunsNorTheStop();
    void startedWhileTheStoreIsLockedRegistersLater();
    void startFailuresAreSaid_data();
    void startFailuresAreSaid();
    void switchesWhileAnAgentRuns_data();
    void switchesWhileAnAgentRuns();
    void helpAndVersion_data();
    void helpAndVersion();
    void startAndStopLines();
    void metricsFollowRunsAndRestarts();

private:
    bool startAgent(PeerProcess& agent,
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    QList<StoreRow> rows(const QString& sql) { return m_fixture->rows(sql); }

    // Null between tests. Held by pointer so that init() can build a new one each time and a test
    // can drop it early to take the store away.
    std::unique_ptr<AgentStoreFixture> m_fixture;
    // Lives as long as the test object, so files outlast the test that made them. A test with
    // several data rows must remove its marker files first or put the row into their names; a
    // leftover would satisfy a wait at once.
    QTemporaryDir m_scratch;
};

void TestAgent::init()
{
    m_fixture = std::make_unique<AgentStoreFixture>();
    // The temporary QFile creates the marker and closes it at the end of the statement. The
    // marker's presence turns the log on, which the tests that read logText() depend on.
    QFile(DebugFlagFile()).open(QIODevice::WriteOnly);
    // Lines from an earlier test would otherwise satisfy a later check.
    QFile::remove(DataDir() + u"mstagent.log"_s);
}

// QTest calls this after a failed test too, so a failure does not hand its rows to the next test.
void TestAgent::cleanup()
{
    m_fixture.reset();
}

// Returns true once a registration row is in the store, polling every 100 ms for about ten
// seconds. A row left by a killed Agent matches as well, so after a SIGKILL the result proves only
// that the process started. A caller that needs the new Agent to be ready must delete the old row
// first or retry its messages.
bool TestAgent::startAgent(PeerProcess& agent, const QProcessEnvironment& env)
{
    if (!agent.start(Agent, {}, env))
        return false;
    // Registered in the store: the Agent is up and serves its slot.
    for (int waited = 0; waited < 100; ++waited) {
        // The Agent registers as client 0.
        if (!m_fixture->rows(u"SELECT * FROM clientsmslot WHERE client = 0"_s).isEmpty())
            return true;
        // Keeps the event loop running between the checks, unlike a plain sleep.
        QTest::qWait(100);
    }
    return false;
}

// Follows one task through its whole life: due after boot, run, recorded in the journal, shown in
// nexttasks, and the tables emptied by a clean stop. Periodicity 4 is the after-boot schedule.
void TestAgent::afterBootTaskRunsFromScheduleToJournal()
{
    const QString out = m_scratch.filePath(u"ran.txt"_s);
    const qint64 id = m_fixture->addCommandTask(u"После загрузки"_s, u"echo ran > '%1'"_s.arg(out),
                                                {{u"periodicity"_s, 4}, {u"time_start"_s, QTime(0, 0)}});
    PeerProcess agent;
    QVERIFY(startAgent(agent));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    // The record is written after the command has ended, so it can come later than the file the
    // command made.
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 1, 10000);
    const StoreRow record = rows(u"SELECT * FROM journal"_s)[0];
    QCOMPARE(record.integer(u"idtask"_s), id);
    QCOMPARE(record.integer(u"standby"_s), 0);
    // The report opens with a rule of 43 equals signs, then the task's name on the next line.
    QVERIFY(record.memo(u"MessageFull"_s).startsWith(QString(43, u'=') + u"\nЗадача : После загрузки\n"_s));
    const QList<StoreRow> next = rows(u"SELECT * FROM nexttasks"_s);
    QCOMPARE(next.size(), 1);
    QCOMPARE(next[0].integer(u"idtask"_s), id);
    QCOMPARE(next[0].text(u"datetime_start_str"_s), u"Никогда"_s); // ran once after boot, no repetition
    QVERIFY(next[0].dateTime(u"datetime_last"_s).isValid());

    // A second Agent ends at once and leaves everything as it is.
    PeerProcess second;
    // Started directly and not through startAgent(), which would take the first Agent's
    // registration for its own.
    QVERIFY(second.start(Agent, {}));
    QVERIFY(second.waitForExit(10000));
    QCOMPARE(second.process().exitCode(), 0);
    // A normal stop empties both tables, as the end of this test shows. The second Agent must
    // leave without that cleanup, or the first would lose its schedule and its registration.
    QCOMPARE(rows(u"SELECT * FROM nexttasks"_s).size(), 1);
    QCOMPARE(rows(u"SELECT * FROM clientsmslot"_s).size(), 1);

    ::kill(pid_t(agent.process().processId()), SIGTERM);
    QVERIFY(agent.waitForExit(15000));
    // NormalExit shows that the Agent handled SIGTERM itself; a process ended by the signal would
    // report CrashExit.
    QCOMPARE(agent.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(agent.process().exitCode(), 0);
    QVERIFY(rows(u"SELECT * FROM nexttasks"_s).isEmpty());
    QVERIFY(rows(u"SELECT * FROM clientsmslot"_s).isEmpty());
}

void TestAgent::manualRuns_data()
{
    // "ID" stands for the id of the task the test creates, which is not known while the rows are
    // built. The other values are sent as they are and must be refused.
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("runs");
    QTest::newRow("valid id") << u"ID"_s << true;
    QTest::newRow("not a number") << u"abc"_s << false;
    QTest::newRow("zero") << u"0"_s << false;
    QTest::newRow("no such task") << u"999"_s << false;
    // Entry 1 of the store is a group, which cannot be run.
    QTest::newRow("a group") << u"1"_s << false;
}

// A run on request gets a nexttasks row of its own beside the scheduled one, so the count goes
// from 1 to 2 and back to 1 when the run is over. A refused request leaves the count at 1 and the
// journal empty.
void TestAgent::manualRuns()
{
    QFETCH(QString, data);
    QFETCH(bool, runs);
    const QString out = m_scratch.filePath(u"manual.txt"_s);
    // The folder is shared by the data rows; an old file would make the last check pass without a
    // run.
    QFile::remove(out);
    // The one-second sleep keeps the manual row in the table long enough for the polling to see
    // it.
    const qint64 id = m_fixture->addCommandTask(u"Ручная"_s, u"sleep 1; echo manual > '%1'"_s.arg(out),
                                                {{u"periodicity"_s, 2}}); // weekly on no day: never by itself
    PeerProcess agent;
    QVERIFY(startAgent(agent));
    QTRY_COMPARE(rows(u"SELECT * FROM nexttasks"_s).size(), 1); // the schedule is built after the slot opens

    // Changes only the "valid id" row; no other value contains "ID".
    data.replace(u"ID"_s, QString::number(id));
    QVERIFY(SendSlotMessage(QString::fromLatin1(AgentSlotName), msgRunTaskNow, data));
    if (!runs) {
        // That nothing happens cannot be polled for, so the test allows a fixed time in which a
        // wrongly accepted request would show.
        QTest::qWait(2500);
        QCOMPARE(rows(u"SELECT * FROM nexttasks"_s).size(), 1);
        QVERIFY(rows(u"SELECT * FROM journal"_s).isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM nexttasks"_s).size(), 2, 5000);
    const QString name = u"Ручная (ручной запуск)"_s;
    const QList<StoreRow> manual = rows(u"SELECT * FROM nexttasks WHERE nametask LIKE '%(ручной запуск)'"_s);
    // The suffix in the name tells the manual row from the scheduled one, as both belong to the
    // same task.
    QCOMPARE(manual.size(), 1);
    QCOMPARE(manual[0].text(u"nametask"_s), name);
    QCOMPARE(manual[0].text(u"datetime_start_str"_s), u"Никогда"_s);
    QCOMPARE(manual[0].text(u"datetime_last_str"_s), u"Никогда"_s);

    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM nexttasks"_s).size(), 1,
                              5000); // the manual row went with its run
    const StoreRow record = rows(u"SELECT * FROM journal"_s)[0];
    QCOMPARE(record.integer(u"standby"_s), 0);
    QVERIFY(QFile::exists(out));
}

// Sends 150 requests while another task is running: 50 for one valid task, 50 for ids that do not
// exist and 50 for a group. Exactly one further run may come of them, so the journal ends with two
// records, the busy task's and the queued one's.
void TestAgent::floodsOfRunRequestsQueueOneRun()
{
    const QString started = m_scratch.filePath(u"busy-started"_s);
    const QString out = m_scratch.filePath(u"queued.txt"_s);
    // Touches the marker first, so the test knows the place is taken before it sends the flood;
    // the sleep then holds that place.
    const qint64 busy = m_fixture->addCommandTask(u"Занята"_s, u"touch '%1'; sleep 5"_s.arg(started),
                                                  {{u"periodicity"_s, 2}});
    // Appends with >>, so a second run would leave a second line and fail the comparison below.
    const qint64 queued =
        m_fixture->addCommandTask(u"В очереди"_s, u"echo run >> '%1'"_s.arg(out), {{u"periodicity"_s, 2}});
    PeerProcess agent;
    QVERIFY(startAgent(agent));
    const QString agentSlot = QString::fromLatin1(AgentSlotName);
    QVERIFY(SendSlotMessage(agentSlot, msgRunTaskNow, QString::number(busy)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
    // While the first run holds the only place: the same task again and again, and requests that
    // name no task or a group. A full slot takes the message a moment later.
    const auto send = [&](const QString& data) {
        // Sending fails while the slot is full, so each message is tried again for up to five
        // seconds instead of being lost.
        return QTest::qWaitFor([&] { return SendSlotMessage(agentSlot, msgRunTaskNow, data); }, 5000);
    };
    for (int i = 0; i < 50; ++i) {
        QVERIFY(send(QString::number(queued)));
        // Ids 100000 to 100049, far above those the fixture hands out, so every one names no task.
        QVERIFY(send(QString::number(100000 + i)));
        QVERIFY(send(u"1"_s));
    }
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 2, 15000);
    // Leaves time for a surplus run to start and be recorded; the count is then checked again.
    QTest::qWait(1500);
    QCOMPARE(rows(u"SELECT * FROM journal WHERE standby <> 0"_s).size(), 0);
    QCOMPARE(rows(u"SELECT * FROM journal"_s).size(), 2);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("run\n"));
    const QString log = logText();
    QVERIFY2(log.contains(u"Запрос запуска задачи 100000 отклонен: такой задачи нет"_s), qPrintable(log));
    QVERIFY(log.contains(u"Запрос запуска задачи 1 отклонен: это группа задач"_s));
    QVERIFY(log.contains(u"Запрос запуска задачи %1 отклонен: задача уже ожидает запуска"_s.arg(queued)));
}

// Covers the two messages that change a running Agent: one makes it read the tasks again, the
// other stops a run.
void TestAgent::changedTasksAndStopRequestsByMessage()
{
    PeerProcess agent;
    QVERIFY(startAgent(agent));
    const QString agentSlot = QString::fromLatin1(AgentSlotName);

    // 103: the tasks are read anew at the next tick.
    const QString started = m_scratch.filePath(u"long-started"_s);
    // The 60-second sleep outlasts the ten seconds allowed below, so only the stop request can
    // bring the journal record in time.
    const qint64 id = m_fixture->addCommandTask(u"Новая"_s, u"touch '%1'; sleep 60"_s.arg(started),
                                                {{u"periodicity"_s, 2}});
    // Shows that a task added to the store is not noticed without the message; otherwise the next
    // check would prove nothing.
    QTest::qWait(1500);
    QVERIFY(rows(u"SELECT * FROM nexttasks"_s).isEmpty());
    QVERIFY(SendSlotMessage(agentSlot, msgTasksChanged, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM nexttasks"_s).size(), 1, 5000);
    QCOMPARE(rows(u"SELECT * FROM nexttasks"_s)[0].integer(u"idtask"_s), id);

    // 102: the Manager stops a run by its GUID.
    QVERIFY(SendSlotMessage(agentSlot, msgRunTaskNow, QString::number(id)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
    // The run's GUID exists only in its nexttasks row, so the test reads it there while the task
    // is still marked as running.
    const QList<StoreRow> running = rows(u"SELECT * FROM nexttasks WHERE statuswork = 'Выполняется'"_s);
    QCOMPARE(running.size(), 1);
    QVERIFY(SendSlotMessage(agentSlot, msgStopTask, running[0].text(u"guid_task"_s)));
    // A run that was stopped still gets its journal record, with the reason in the report.
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 1, 10000);
    QVERIFY(rows(u"SELECT * FROM journal"_s)[0]
                .memo(u"MessageFull"_s)
                .contains(u"Запрос прекращения выполнение задачи (требование пользователя). "_s));
}

void TestAgent::stoppingTheAgentEndsRunsInOrder_data()
{
    // Each signal must lead to the same orderly end: exit code 0, the run recorded as interrupted
    // and the schedule cleared.
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP, its terminal closed") << int(SIGHUP);
}

// Signals the Agent in the middle of a run. It has to stop the command, write the journal record
// and clear its rows before it exits.
void TestAgent::stoppingTheAgentEndsRunsInOrder()
{
    QFETCH(int, signalNumber);
    const QString started = m_scratch.filePath(u"running"_s);
    // Left by the previous data row, the marker would let the signal go out before the task had
    // started.
    QFile::remove(started);
    // Sleeps four times longer than the 15 seconds given to the exit, so an Agent that waited for
    // the command to finish would fail the test.
    m_fixture->addCommandTask(u"running"_s, u"touch '%1'; sleep 60"_s.arg(started),
                              {{u"periodicity"_s, 4}, {u"time_start"_s, QTime(0, 0)}});
    PeerProcess agent;
    QVERIFY(startAgent(agent));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
    ::kill(pid_t(agent.process().processId()), signalNumber);
    QVERIFY(agent.waitForExit(15000));
    QCOMPARE(agent.process().exitCode(), 0);
    const QList<StoreRow> records = rows(u"SELECT * FROM journal"_s);
    QCOMPARE(records.size(), 1);
    // A run that ended well has 0 here; this one was cut short.
    QCOMPARE(records[0].integer(u"standby"_s), 1);
    QVERIFY(records[0]
                .memo(u"MessageFull"_s)
                .contains(u"Запрос прекращения выполнение задачи (Агент завершает работу). "_s));
    QVERIFY(rows(u"SELECT * FROM nexttasks"_s).isEmpty());
}

// SIGKILL cannot be handled, so the first Agent leaves its registration and schedule rows in the
// store. The second has to replace them rather than add to them.
void TestAgent::killedAgentIsReplacedCleanly()
{
    const QString started = m_scratch.filePath(u"started"_s);
    m_fixture->addCommandTask(u"long"_s, u"touch '%1'; sleep 30"_s.arg(started),
                              {{u"periodicity"_s, 4}, {u"time_start"_s, QTime(0, 0)}});
    // A second entry that does not run during the test, so the rebuilt schedule must hold two
    // rows.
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
    // Two rows here would mean that the new Agent registered beside the dead one.
    QCOMPARE(registry.size(), 1); // not duplicated
    QCOMPARE(registry[0].text(u"Slot"_s), QString::fromLatin1(AgentSlotName));
    QStringList names;
    for (const StoreRow& row : rows(u"SELECT nametask FROM nexttasks ORDER BY nametask"_s))
        names << row.text(u"nametask"_s);
    QCOMPARE(names, (QStringList{u"daily"_s, u"long"_s})); // rebuilt: one row per entry, nothing stale
}

// Holds the store's write lock for a shorter and then a longer time than the store itself waits.
// No requested run may be lost either way: the journal grows from 1 to 2 to 3 records, one for
// each message.
void TestAgent::lockedStore()
{
    const QString out = m_scratch.filePath(u"locked.txt"_s);
    const qint64 id =
        m_fixture->addCommandTask(u"Под замком"_s, u"echo x >> '%1'"_s.arg(out), {{u"periodicity"_s, 2}});
    PeerProcess agent;
    QVERIFY(startAgent(agent));

    // Five seconds: every write waits for the lock and succeeds.
    {
        // Given up at the end of the block, before the journal is polled.
        WriteLock lock;
        QVERIFY(SendSlotMessage(QString::fromLatin1(AgentSlotName), msgRunTaskNow, QString::number(id)));
        QTest::qWait(5000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 1, 15000);
    QCOMPARE(rows(u"SELECT * FROM journal"_s)[0].integer(u"standby"_s), 0);

    // Fifteen seconds, past the store's own wait: the run-now row waits for the store, and the
    // Agent goes on meanwhile.
    {
        WriteLock lock;
        QVERIFY(SendSlotMessage(QString::fromLatin1(AgentSlotName), msgRunTaskNow, QString::number(id)));
        QTest::qWait(15000);
    }
    QVERIFY(agent.process().state() == QProcess::Running);
    // The limit counts from the release of the lock, as the row could not be written before that.
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 2, 20000); // the queued run still ran
    QVERIFY(SendSlotMessage(QString::fromLatin1(AgentSlotName), msgRunTaskNow, QString::number(id)));
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 3, 15000); // and it keeps ticking
}

// An Agent without a store must end with code 1 and give the reason both on standard error and in
// the log.
void TestAgent::missingStoreEndsTheApplication()
{
    // Dropped before the file is removed, since the fixture works on that same store.
    m_fixture.reset();
    QFile::remove(DatabaseFile());
    PeerProcess agent;
    // Keeps standard error apart from standard output, as it is read alone below.
    agent.process().setProcessChannelMode(QProcess::SeparateChannels);
    QVERIFY(agent.start(Agent, {}));
    QVERIFY(agent.waitForExit(10000));
    QCOMPARE(agent.process().exitCode(), 1);
    QVERIFY(QString::fromUtf8(agent.process().readAllStandardError())
                .contains(u"Файл базы данных "_s + DatabaseFile() + u" не существует"_s));
    const QString log = logText();
    QVERIFY(log.contains(u"Файл базы данных "_s + DatabaseFile() + u" не существует"_s));
    QVERIFY(log.contains(u"ServiceCreate, ErrorOpenBase, Exit."_s));
    m_fixture = std::make_unique<AgentStoreFixture>();
}

// Checks the start and end lines the Agent prints for each run, for one that succeeds and one that
// fails. The second request goes out only after the first run's end line was taken, so the lines
// cannot mix.
void TestAgent::runsShowOnStandardError()
{
    const qint64 ok = m_fixture->addCommandTask(u"На консоли"_s, u"true"_s, {{u"periodicity"_s, 2}});
    const qint64 failing = m_fixture->addTask(u"Без записи"_s, {{u"periodicity"_s, 2}, {u"typetask"_s, 4}});
    PeerProcess agent;
    agent.process().setProcessChannelMode(QProcess::SeparateChannels);
    // QProcess reads lines from its current read channel, which is standard output unless it is
    // changed.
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

void TestAgent::startFailuresAreSaid_data()
{
    // Each case has a data folder of its own, without the log's "debug" marker.
    QTest::addColumn<QString>("folder");
    // Whether the Agent must run under an account without root's rights for the failure to occur.
    QTest::addColumn<bool>("asOutsider");
    // Parts that must each appear in standard error. They leave out the start of the path, which
    // differs from run to run.
    QTest::addColumn<QStringList>("reason");
    // "file" is created as a regular file, so no folder can be made below it, not even by root.
    QTest::newRow("data folder under a file")
        << u"file/data"_s << false
        << QStringList{u"Не удалось создать файл блокировки Агента"_s, u"file/data"_s};
    // Root is not held back by permission bits, so this case shows itself only under another
    // account.
    QTest::newRow("read-only data folder")
        << u"read-only"_s << true
        << QStringList{u"Не удалось создать файл блокировки Агента"_s, u"Permission denied"_s};
    QTest::newRow("no store") << u"missing"_s << false
                              << QStringList{u"Файл базы данных "_s, u"missing/mstowly.db не существует"_s};
    // The store is 4096 bytes of "x", which lacks the header SQLite looks for.
    QTest::newRow("store that is not SQLite")
        << u"garbage"_s << false << QStringList{u"Ошибка открытия базы данных "_s, u"garbage/mstowly.db! "_s};
    // SQLite itself accepts a zero-length file as a new, empty database, yet the Agent must refuse
    // it as a store.
    QTest::newRow("store that is an empty file")
        << u"empty"_s << false << QStringList{u"Ошибка открытия базы данных "_s, u"empty/mstowly.db! "_s};
}

// Prepares a broken data folder for each row and expects the Agent to end by itself with code 1
// and name the cause. The fixture's store plays no part, as MSTOWLY_DATA_DIR points elsewhere.
void TestAgent::startFailuresAreSaid()
{
    QFETCH(QString, folder);
    QFETCH(bool, asOutsider);
    QFETCH(QStringList, reason);
    if (asOutsider && ::geteuid() != 0)
        QSKIP("running the Agent as another account takes root");
    // Every account passes through this place; the Agent runs from a copy in it.
    QTemporaryDir place;
    // QTemporaryDir creates a folder that only its owner can enter, which would stop the outsider
    // before the failure under test.
    QVERIFY(TestAccounts::openForAll(place.path()));
    const QString dir = place.filePath(folder);
    // Made for every row, though only the "file/data" folder depends on it.
    QFile file(place.filePath(u"file"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    if (folder == u"missing"_s) {
        QVERIFY(QDir().mkpath(dir));
    } else if (folder == u"read-only"_s) {
        QVERIFY(QDir().mkpath(dir));
        // Read and enter but not write: the Agent gets into the folder and fails only when it
        // creates its lock file.
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    } else if (folder == u"garbage"_s || folder == u"empty"_s) {
        QVERIFY(QDir().mkpath(dir));
        QFile store(dir + u"/mstowly.db"_s);
        QVERIFY(store.open(QIODevice::WriteOnly));
        if (folder == u"garbage"_s)
            store.write(QByteArray(4096, 'x'));
    }

    Answer answer;
    if (asOutsider) {
        const TestAccounts::Account outsider = TestAccounts::ensureUser(TestAccounts::OutsiderName, false);
        QVERIFY(outsider.valid());
        // The outsider may not be able to reach the build folder, so it gets a copy in a place
        // open to it.
        const QString copy = place.filePath(u"mstagent"_s);
        QVERIFY(TestAccounts::copyForAll(Agent, copy));
        // setpriv changes the account and then runs the copy with the prepared environment.
        answer = runProgram(u"setpriv"_s, outsider.command(copy, {}), withDataDir(dir));
    } else {
        answer = runProgram(Agent, {}, withDataDir(dir));
    }
    // An Agent that started in spite of the broken folder would run until runProgram() kills it.
    QVERIFY2(answer.ended, "the Agent kept running");
    QCOMPARE(answer.exitCode, 1);
    for (const QString& part : reason)
        QVERIFY2(answer.err.contains(part), qPrintable(answer.err));
}

void TestAgent::switchesWhileAnAgentRuns_data()
{
    // A plain second start is no error and gives 0, a service switch refused because an Agent runs
    // gives 1, and a wrong command line gives 2. The switches are written with different prefixes
    // and cases, and both forms must be understood.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("no switch") << QStringList() << 0 << u"Агент уже работает; этот запуск завершен."_s;
    QTest::newRow("-INSTALL") << QStringList{u"-INSTALL"_s} << 1
                              << u"Агент уже работает: остановите его, затем повторите установку службы."_s;
    QTest::newRow("/uninstall") << QStringList{u"/uninstall"_s} << 1
                                << u"Агент уже работает: остановите его, затем повторите удаление службы."_s;
    QTest::newRow("an unknown option") << QStringList{u"--bogus"_s} << 2 << u"usage: mstagent "_s;
    // A service switch has to stand alone; with another argument it is a usage error, not an
    // installation.
    QTest::newRow("a switch and more") << QStringList{u"-INSTALL"_s, u"now"_s} << 2 << u"usage: mstagent "_s;
}

// Calls the program a second time with various arguments while an Agent runs. Each call must
// answer and end without touching systemd or the running Agent.
void TestAgent::switchesWhileAnAgentRuns()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    PeerProcess running;
    QVERIFY(startAgent(running));

    // systemctl is the tests' stand-in: whatever the program asked of it shows in its calls.
    QTemporaryDir systemd;
    // The link must be named systemctl, because the program is found by that name through PATH.
    QVERIFY(QFile::link(QStringLiteral(FAKE_SYSTEMCTL_PATH), systemd.filePath(u"systemctl"_s)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PATH"_s, systemd.path() + u':' + env.value(u"PATH"_s));
    env.insert(u"FAKE_SYSTEMD_DIR"_s, systemd.path());

    const Answer answer = runProgram(Agent, args, env);
    QVERIFY(answer.ended);
    QCOMPARE(answer.exitCode, exitCode);
    QVERIFY2(answer.err.contains(says), qPrintable(answer.err));
    QVERIFY(!QFile::exists(systemd.filePath(u"calls"_s)));
    QCOMPARE(running.process().state(), QProcess::Running);
    // The running Agent's registration must outlast the other process's exit.
    QCOMPARE(rows(u"SELECT * FROM clientsmslot"_s).size(), 1);
}

void TestAgent::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    // Compared with the start of the output, so the rest of the usage text is free to change.
    QTest::addColumn<QString>("answer");
    QTest::newRow("--help") << u"--help"_s << u"usage: mstagent "_s;
    QTest::newRow("-h") << u"-h"_s << u"usage: mstagent "_s;
    // Adjacent literals are joined before _s applies, so the version macro must be a string
    // literal.
    QTest::newRow("--version") << u"--version"_s << u"mstagent " MSTOWLY_VERSION "\n"_s;
}

void TestAgent::helpAndVersion()
{
    QFETCH(QString, option);
    QFETCH(QString, answer);
    // Also while an Agent runs: the answer needs nothing of it.
    PeerProcess running;
    QVERIFY(startAgent(running));
    const Answer help = runProgram(Agent, {option});
    // An option taken for a normal start would end in the "already running" answer, and one that
    // started an Agent would run into the time limit.
    QVERIFY2(help.ended, "an Agent started instead of answering");
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.startsWith(answer), qPrintable(help.out));
    // An answer that was asked for belongs on standard output; standard error stays empty.
    QCOMPARE(help.err, QString());
}

// Checks the line printed at the start, with data folder and task count, and the one printed at
// the stop. Three tasks are added and one is inactive, so the count must be 2.
void TestAgent::startAndStopLines()
{
    m_fixture->addTask(u"one"_s, {{u"periodicity"_s, 2}});
    m_fixture->addTask(u"two"_s, {{u"periodicity"_s, 2}});
    m_fixture->addTask(u"off"_s, {{u"periodicity"_s, 2}, {u"active"_s, false}});
    QFile::remove(DebugFlagFile()); // said also with the log off

    QProcess agent;
    agent.start(Agent, {});
    QVERIFY(agent.waitForStarted());
    // Gathers everything read so far, since a line can arrive in pieces and each read takes its
    // bytes out of the buffer.
    QString err;
    const QString started =
        u"mstagent " MSTOWLY_VERSION " запущен: папка данных "_s + DataDir() + u", активных задач: 2\n"_s;
    // The macro evaluates this expression again at each try, so every try adds the new output
    // before it searches the whole.
    QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(agent.readAllStandardError())).contains(started),
                             10000);
    ::kill(pid_t(agent.processId()), SIGTERM);
    QVERIFY(agent.waitForFinished(15000));
    QCOMPARE(agent.exitCode(), 0);
    err += QString::fromUtf8(agent.readAllStandardError());
    // The stop line must be the last thing said, so nothing may be printed after it.
    QVERIFY2(err.endsWith(u"mstagent " MSTOWLY_VERSION " остановлен\n"_s), qPrintable(err));
}

namespace {

// Empty for a file that does not exist yet, so the polling can begin before the Agent has written
// it.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a real node_exporter serves of the folder, through its textfile collector, on loopback.
QByteArray servedByNodeExporter(const QString& folder)
{
    // An empty result stands for each kind of failure, including an exporter that is not
    // installed, so the caller looks for the program first.
    const QString exporter = QStandardPaths::findExecutable(u"prometheus-node-exporter"_s);
    if (exporter.isEmpty())
        return {};
    // Takes the port from the process id, so that test processes running side by side seldom
    // collide. The range is 20000 to 39999: process 45123 gets 20000 + 5123 = 25123.
    const QString address = u"127.0.0.1:%1"_s.arg(20000 + ::getpid() % 20000);
    QProcess server;
    // With the default collectors off, only the textfile collector reads the folder.
    server.start(exporter, {u"--web.listen-address="_s + address, u"--collector.disable-defaults"_s,
                            u"--collector.textfile"_s, u"--collector.textfile.directory="_s + folder});
    if (!server.waitForStarted())
        return {};
    QByteArray served;
    // The exporter needs a moment before it listens, so the fetch is repeated up to 50 times until
    // something is served.
    for (int tries = 0; tries < 50 && served.isEmpty(); ++tries) {
        QTest::qWait(100);
        QProcess fetch;
        // urlopen raises an error while nobody listens, which makes python3 exit with a code other
        // than 0 and leads to the next try. The URL is passed as an argument, so it needs no
        // quoting inside the script.
        fetch.start(u"python3"_s, {u"-c"_s,
                                   u"import sys, urllib.request; "
                                   "sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1]).read())"_s,
                                   u"http://"_s + address + u"/metrics"_s});
        if (fetch.waitForFinished(5000) && fetch.exitCode() == 0)
            served = fetch.readAllStandardOutput();
    }
    // Asked to end and then waited for, so no exporter is still running when its QProcess is
    // destroyed.
    server.terminate();
    server.waitForFinished(5000);
    return served;
}

} // namespace

// Follows the metrics file from the first start through one good and one failed run, a clean stop
// and a new start. The folder is set in sysvars before the Agent starts, and the file is checked
// as text and, where the tools are installed, by promtool and node_exporter.
void TestAgent::metricsFollowRunsAndRestarts()
{
    const QString folder = m_scratch.filePath(u"node-exporter"_s);
    QVERIFY(QDir().mkpath(folder));
    m_fixture->store->insert(u"sysvars"_s, {{u"name"_s, u"MetricsFolder"_s}, {u"valstr"_s, folder}});
    // The quotes in the name test the escaping: the file must hold them as \" within the label
    // value.
    const qint64 ok = m_fixture->addCommandTask(u"Метрики \"ок\""_s, u"true"_s, {{u"periodicity"_s, 2}});
    const qint64 failing = m_fixture->addTask(u"Без записи"_s, {{u"periodicity"_s, 2}, {u"typetask"_s, 4}});
    const QString file = folder + u"/mstowly.prom"_s;
    // Ends right before the value, so the same prefix serves for the 0 of a success and the 1 of a
    // failure.
    const QByteArray okResult =
        u"mstowly_task_last_result{task=\"Метрики \\\"ок\\\"\",kind=\"commands\",id=\"%1\"} "_s.arg(ok)
            .toUtf8();
    const QByteArray failedResult =
        u"mstowly_task_last_result{task=\"Без записи\",kind=\"commands\",id=\"%1\"} "_s.arg(failing).toUtf8();

    PeerProcess agent;
    QVERIFY(startAgent(agent));
    // The line breaks on both sides make this match the whole sample line and not a comment that
    // mentions the metric.
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(file).contains("\nmstowly_agent_up 1\n"), 10000);
    QVERIFY(!fileBytes(file).contains("mstowly_task_last_result")); // nothing ran yet

    const QString agentSlot = QString::fromLatin1(AgentSlotName);
    QVERIFY(SendSlotMessage(agentSlot, msgRunTaskNow, QString::number(ok)));
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(file).contains(okResult + "0\n"), 10000);
    QVERIFY(SendSlotMessage(agentSlot, msgRunTaskNow, QString::number(failing)));
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(file).contains(failedResult + "1\n"), 10000);
    QVERIFY(fileBytes(file).contains("mstowly_task_last_success_timestamp_seconds{task=\"" +
                                     u"Метрики \\\"ок\\\""_s.toUtf8()));

    const QString promtool = QStandardPaths::findExecutable(u"promtool"_s);
    // Optional: without promtool on the machine this check is passed over and the test goes on.
    if (!promtool.isEmpty()) {
        QProcess check;
        // promtool check metrics reads the text from standard input.
        check.setStandardInputFile(file);
        check.start(promtool, {u"check"_s, u"metrics"_s});
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());
    }
    // The exporter puts the labels in alphabetical order, id, kind, task, whereas the file has
    // task, kind, id. The expected line therefore cannot reuse failedResult.
    if (!QStandardPaths::findExecutable(u"prometheus-node-exporter"_s).isEmpty())
        QVERIFY(servedByNodeExporter(folder).contains( // it sorts the labels
            u"mstowly_task_last_result{id=\"%1\",kind=\"commands\",task=\"Без записи\"} 1\n"_s.arg(failing)
                .toUtf8()));

    // A clean stop says the Agent is down; the next start has the last results from the journal.
    ::kill(pid_t(agent.process().processId()), SIGTERM);
    QVERIFY(agent.waitForExit(15000));
    // The file stays after the stop and says 0, so a reader can tell an Agent that is down from
    // one that was never there.
    QVERIFY(fileBytes(file).contains("\nmstowly_agent_up 0\n"));
    PeerProcess again;
    QVERIFY(startAgent(again));
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(file).contains("\nmstowly_agent_up 1\n"), 10000);
    // No task has run since the restart, so both values can come only from stored results.
    QVERIFY(fileBytes(file).contains(failedResult + "1\n"));
    QVERIFY(fileBytes(file).contains(okResult + "0\n"));
}

void TestAgent::killedWhileAnInfobaseIsLockedPutsTheLockBackAtStart()
{
    // A server dump that hangs after its run locked the infobase through rac.
    const QString folder = m_scratch.filePath(u"opt/1cv8/x86_64/8.3.25.1257"_s);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(QStringLiteral(ONECSTANDIN_PATH), folder + u"/1cv8"_s));
    QVERIFY(QFile::link(QStringLiteral(RACSTANDIN_PATH), folder + u"/rac"_s));
    const QString state = m_scratch.filePath(u"rac-state"_s);
    const QString starts = m_scratch.filePath(u"starts"_s);
    {
        QFile file(state);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The infobase starts with no deny settings, so the "on" found after the kill must have
        // come from the run.
        file.write(R"({"clusters": [{"id": "c1", "infobases": [{"id": "ib1", "name": "Buh"}]}]})");
    }
    const auto infobase = [&] {
        QFile file(state);
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll())[u"clusters"_s][0][u"infobases"_s][0].toObject();
    };
    const qint64 id =
        m_fixture->addTask(u"Выгрузка"_s, {{u"typetask"_s, 2},
                                           {u"periodicity"_s, 2},
                                           {u"Arhive_Path"_s, m_scratch.filePath(u"archives"_s)},
                                           {u"Arhive_PrefixName"_s, u"buh"_s}});
    // The backup settings are a row of their own, tied to the task by idtask.
    m_fixture->store->insert(u"taskbackup1c"_s, {{u"idtask"_s, id},
                                                 {u"v8FileExe"_s, folder + u"/1cv8"_s},
                                                 {u"v8VariantBase"_s, 1},
                                                 {u"v8NameServer"_s, u"srv"_s},
                                                 {u"v8NameBase"_s, u"Buh"_s},
                                                 {u"v8TerminateUsers"_s, true}});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"RAC_STANDIN_STATE"_s, state);
    env.insert(u"ONEC_STANDIN_RECORD"_s, starts);
    env.insert(u"DISPLAY"_s, u":mstowly-test"_s);
    {
        PeerProcess first;
        QProcessEnvironment hanging = env;
        // Only the first Agent gets this. Its dump never ends by itself, so the kill is sure to
        // come in the middle of the run.
        hanging.insert(u"ONEC_STANDIN_MODE"_s, u"hang"_s);
        QVERIFY(startAgent(first, hanging));
        QVERIFY(SendSlotMessage(QString::fromLatin1(AgentSlotName), msgRunTaskNow, QString::number(id)));
        // The dump starts after the infobase was locked, so this file also shows that the lock is
        // in place.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(starts), 10000);
        first.kill();
    }
    // The dump the killed Agent started leads its own session: it is ended by hand here, as the
    // service's restart would end it.
    QProcess::execute(u"pkill"_s, {u"-f"_s, folder});
    // The kill gave the Agent no chance to undo the lock; without this check the "off" below would
    // prove little.
    QCOMPARE(infobase()[u"sessions-deny"_s].toString(), u"on"_s);
    // With the old row gone, startAgent() returns only after the second Agent has registered
    // itself. The log and the lock are checked right after that, without polling.
    m_fixture->store->execute(u"DELETE FROM clientsmslot"_s); // the killed Agent's registration

    PeerProcess second;
    QVERIFY(startAgent(second, env));
    QVERIFY2(logText().contains(u"Снята блокировка информационной базы Buh, оставленная прерванным запуском "
                                u"задачи "_s +
                                QString::number(id)),
             qPrintable(logText()));
    QCOMPARE(infobase()[u"sessions-deny"_s].toString(), u"off"_s);
    QCOMPARE(infobase()[u"scheduled-jobs-deny"_s].toString(), u"off"_s);
    QVERIFY(QDir(DataDir() + u"onec-locks"_s).isEmpty());
}

// A run's result must survive when the store is locked and the Agent is killed before it could
// write the journal. The record waits in a spool file, and the next Agent moves it into the
// journal.
void TestAgent::killedWhileTheStoreIsLockedKeepsTheRecord()
{
    const QString started = m_scratch.filePath(u"spool-started"_s);
    // The second of sleep after the marker gives the test time to take the lock before the run
    // ends.
    const qint64 id = m_fixture->addCommandTask(u"Запись ждет"_s, u"touch '%1'; sleep 1"_s.arg(started),
                                                {{u"periodicity"_s, 2}});
    const QString spool = JournalSpool::SpoolFileFor(DatabaseFile());
    {
        PeerProcess first;
        QVERIFY(startAgent(first));
        QVERIFY(SendSlotMessage(QString::fromLatin1(AgentSlotName), msgRunTaskNow, QString::number(id)));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
        // Declared after the Agent, so it is destroyed first and the store is free again when the
        // block ends.
        WriteLock lock; // the run ends while another program holds the store
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(spool), 10000);
        first.kill(); // while the run still waits for the store
    }
    // Shows that the record was not written before the kill, so the one found later came from the
    // spool.
    QVERIFY(rows(u"SELECT * FROM journal"_s).isEmpty());
    PeerProcess second;
    QVERIFY(startAgent(second));
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 1, 15000);
    QCOMPARE(rows(u"SELECT * FROM journal"_s)[0].text(u"Message"_s),
             u"Успешное выполнение задачи: Запись ждет"_s);
    // Polled, since the file goes only after its record is in the journal. If it stayed, the next
    // start would find the record again.
    QTRY_VERIFY(!QFile::exists(spool));
}

void TestAgent::killedAsAnArchiveTakesItsNameLeavesNoStrayArchive_data()
{
    // The two moments differ in what is left behind: before the rename an unfinished copy, after
    // it an archive that the store does not list yet.
    QTest::addColumn<bool>("afterTheRename");
    QTest::newRow("killed right before the copy takes its name") << false;
    QTest::newRow("killed right after") << true;
}

// Kills the Agent three times at the point where an archive gets its final name, then lets two
// runs end normally. The task keeps two archives, so anything the killed runs left shows up as an
// extra file.
void TestAgent::killedAsAnArchiveTakesItsNameLeavesNoStrayArchive()
{
    QFETCH(bool, afterTheRename);
    // The row's flag, 0 or 1, becomes part of the name, so the second row does not find the first
    // one's archives.
    const QString source = m_scratch.filePath(u"kill-source-%1/"_s.arg(int(afterTheRename)));
    const QString archives = m_scratch.filePath(u"kill-archives-%1/"_s.arg(int(afterTheRename)));
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(archives));
    QFile data(source + u"data.txt"_s);
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write("data");
    data.close();
    const qint64 id = m_fixture->addTask(u"Архив"_s, {{u"typetask"_s, 1},
                                                      {u"periodicity"_s, 2},
                                                      {u"Arhive_Path"_s, archives},
                                                      {u"Arhive_PrefixName"_s, u"base"_s},
                                                      {u"Arhive_MaxCount"_s, 2}});
    // insert() returns the new row's id, which ties the file mask below to these settings.
    const qint64 settings = m_fixture->store->insert(u"taskarhcomon"_s, {{u"idtask"_s, id},
                                                                         {u"File_Arhive"_s, true},
                                                                         {u"File_PathBase"_s, source},
                                                                         {u"File_Recurs"_s, true}});
    m_fixture->store->insert(u"filemaskinclude"_s, {{u"idtaskarhcomon"_s, settings}, {u"name"_s, u"*"_s}});
    const QString agentSlot = QString::fromLatin1(AgentSlotName);

    // Three runs, each ended by SIGKILL the moment its archive takes its name.
    QProcessEnvironment killing = QProcessEnvironment::systemEnvironment();
    // The preloaded library sits inside the Agent process and ends it there, a moment that a
    // signal sent by the test could not hit reliably.
    killing.insert(u"LD_PRELOAD"_s, QStringLiteral(KILLATPUBLISH_PATH));
    // A sanitized Agent accepts the plain library loaded ahead of its sanitizer runtime.
    killing.insert(u"ASAN_OPTIONS"_s, killing.value(u"ASAN_OPTIONS"_s) + u":verify_asan_link_order=0"_s);
    killing.insert(u"MSTOWLY_KILL_AT_PUBLISH"_s, archives);
    if (afterTheRename)
        killing.insert(u"MSTOWLY_KILL_AFTER"_s, u"1"_s);
    // The registration a killed Agent left stands until the next one replaces it: the message goes
    // once the new Agent serves its slot.
    const auto runNow = [&] {
        return QTest::qWaitFor([&] { return SendSlotMessage(agentSlot, msgRunTaskNow, QString::number(id)); },
                               10000);
    };
    for (int kill = 0; kill < 3; ++kill) {
        PeerProcess agent;
        QVERIFY(startAgent(agent, killing));
        QVERIFY(runNow());
        QVERIFY(agent.waitForExit(30000));
        // CrashExit means that a signal ended the process; a normal exit would show that the kill
        // point was never reached.
        QCOMPARE(agent.process().exitStatus(), QProcess::CrashExit);
    }
    // Then two runs that end: the folder holds the two archives the task keeps, and nothing else.
    PeerProcess agent;
    // Started without the preloaded library, so its runs can finish.
    QVERIFY(startAgent(agent));
    for (int run = 1; run <= 2; ++run) {
        QVERIFY(runNow());
        // The killed runs wrote no journal record, so the count equals the number of this run: 1,
        // then 2.
        QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), run, 30000);
        const StoreRow record = rows(u"SELECT * FROM journal ORDER BY rowid DESC"_s).first();
        QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(record.memo(u"MessageFull"_s)));
    }
    // Hidden files are counted too, so an unfinished copy under a dotted name would be noticed.
    QCOMPARE(QDir(archives).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // The store's list must agree with the folder: two rows for two files.
    QCOMPARE(rows(u"SELECT * FROM arhivefile"_s).size(), 2);
}

// With the store locked for longer than it waits by itself, a scheduled run must still start on
// time and SIGTERM must still end the Agent quickly. The run's record then reaches the journal
// through the spool at the next start.
void TestAgent::aLockedStoreHoldsUpNeitherRunsNorTheStop()
{
    const QString started = m_scratch.filePath(u"due-started"_s);
    QFile::remove(started);
    // Due in a few whole seconds, daily.
    const QDateTime now = QDateTime::currentDateTime();
    // Drops the milliseconds and adds eight seconds: 12:00:00.400 gives 12:00:08.000. Being a
    // whole second, it can be compared exactly with the time the task really started.
    const QDateTime due = now.addMSecs(-now.time().msec()).addSecs(8);
    // Writes its own start time as seconds since the epoch with a fraction. The 30-second sleep
    // keeps it running through the wait below, so the stop hits a live run.
    m_fixture->addCommandTask(u"В срок"_s, u"date +%s.%N > '%1'; sleep 30"_s.arg(started),
                              {{u"periodicity"_s, 1}, {u"time_start"_s, due.time()}});
    const QString spool = JournalSpool::SpoolFileFor(DatabaseFile());
    {
        PeerProcess agent;
        QVERIFY(startAgent(agent));
        // The schedule has to be in the store before the lock is taken, because building it needs
        // writes.
        QTRY_COMPARE(rows(u"SELECT * FROM nexttasks"_s).size(), 1);
        WriteLock lock; // held past the store's own wait, through the run's start and the stop
        // Empty also while the shell has created the file but date has not yet written to it, so
        // the polling waits for real content.
        const auto stamp = [&] {
            QFile file(started);
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!stamp().isEmpty(), 20000);
        const double startedAt = stamp().toDouble();
        const double late = startedAt - double(due.toMSecsSinceEpoch()) / 1000;
        // Not before its time and less than two seconds after it, although the lock was held all
        // along.
        QVERIFY2(late >= 0 && late < 2, qPrintable(QString::number(late)));

        QTest::qWait(11000); // longer than any one wait of the store
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(agent.process().processId()), SIGTERM);
        // Allows more than the two seconds demanded below, so a slow stop fails with its measured
        // time instead of a bare timeout.
        QVERIFY(agent.waitForExit(10000));
        QVERIFY2(stopping.elapsed() < 2000, qPrintable(QString::number(stopping.elapsed())));
        QCOMPARE(agent.process().exitCode(), 0);
        QVERIFY(QFile::exists(spool)); // the run's record waits for the next start
    }
    PeerProcess second;
    QVERIFY(startAgent(second));
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM journal"_s).size(), 1, 15000);
    QVERIFY(rows(u"SELECT * FROM journal"_s)[0]
                .memo(u"MessageFull"_s)
                .contains(u"Запрос прекращения выполнение задачи (Агент завершает работу). "_s));
}

// A locked store at the start must only delay the registration, unlike a missing one, which ends
// the Agent with code 1.
void TestAgent::startedWhileTheStoreIsLockedRegistersLater()
{
    PeerProcess agent;
    {
        WriteLock lock;
        // Not startAgent(): it would wait for a row that cannot be written while this block holds
        // the lock.
        QVERIFY(agent.start(Agent, {}));
        // Gives the Agent time to try; the read that follows works in spite of the write lock.
        QTest::qWait(3000);
        QVERIFY(rows(u"SELECT * FROM clientsmslot WHERE client = 0"_s).isEmpty());
    }
    // Found by the Managers once the store is free: their messages reach it.
    QTRY_COMPARE_WITH_TIMEOUT(rows(u"SELECT * FROM clientsmslot WHERE client = 0"_s).size(), 1, 15000);
    QVERIFY(agent.process().state() == QProcess::Running);
}

// Q_OBJECT is used in a .cpp file here, so the moc output has to be included at its end.
MSTOWLY_TEST_MAIN(TestAgent)
#include "tst_agent.moc"
