/*
 * Runs real tasks through the Agent's work list and checks what they leave behind in the journal
 * and nexttasks tables. A test adds a task to the store, refreshes the Agent's task list, queues a
 * run under a new guid and calls CheckWorkTaskList, which starts at most one run per call. The end
 * of a run reaches the work list through the main thread's event loop, so a test has to wait with
 * a QTRY macro or waitIdle before it reads the results. Where a run must do something special, the
 * test installs a factory that makes one of the small TThreadTask subclasses below. Time comes
 * from a fake clock that stands still unless a test moves it, while the commands sleep in real
 * time.
 */
#include <csignal>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "agent/AgentTestSupport.h"
#include "agent/onec/LaunchCommandLines.h"
#include "agent/onec/WindowsArguments.h"
#include "agent/run/JournalSpool.h"
#include "agent/run/TempFiles.h"
#include "agent/schedule/NextTaskTexts.h"
#include "agent/schedule/Schedule.h"
#include "agent/schedule/WorkTaskList.h"
#include "agent/service/AgentStore.h"
#include "PeerProcess.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/SlotMessages.h"
#include "shared/SystemInfo.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// A run whose work is a call that never returns by itself.
class StuckRun final : public TThreadTask
{
public:
    using TThreadTask::TThreadTask;

protected:
    void Execute() override
    {
        const std::optional<int> result = RunBlockingCall<int>([] {
            ::pause(); // blocks this helper thread for good
            return 0;
        });
        // An empty result means that the wait was given up, not that the call came back. The run
        // has to leave without a word then: runStuckInABlockingCallIsGivenUp checks that "not
        // reached" is absent from the journal.
        if (!result)
            return;
        AddJournalLine(u"not reached"_s);
    }
};

// A run of the frame alone: its pre-commands, then one command whose exit code counts.
class PreCommandRun final : public TThreadTask
{
public:
    using TThreadTask::TThreadTask;

protected:
    void Execute() override
    {
        // Comes first, because the next line runs the PreCommands list that the task's CommandPre
        // text supplies.
        LoadCommandLists();
        RunCommandList(PreCommands);
        // The second command is tried only because the first returned false for its exit code 200,
        // so the journal line appears only when both calls report failure. The last argument
        // decides whether the command's text may appear in the journal; it is false for "secret
        // 1".
        if (!RunSystemCommand(u"exit 200"_s, true, true) && !RunSystemCommand(u"secret 1"_s, true, false))
            AddJournalLine(u"both failed"_s);
    }
};

// Tells from Linux's /proc whether a process has ended. A killed process keeps its entry until its
// parent collects the exit code, so a mere check that the entry exists would still take it for a
// live one.
bool processGone(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    return QString::fromLatin1(status.readAll()).contains(u"State:\tZ"_s); // only the zombie is left
}

// A run that copies an outside program's log into its journal text.
class LogReadingRun final : public TThreadTask
{
public:
    using TThreadTask::TThreadTask;
    // Static because the factory passes only the context, kind, name, guid and id to the
    // constructor. The run's thread reads it, so a test sets it before the run is started.
    static inline QString logFile;

protected:
    void Execute() override
    {
        // The extra line on failure makes the test's comparison with the end of the journal text
        // fail, so an unreadable log cannot pass unnoticed.
        if (!AppendFileToJournal(logFile))
            AddJournalLine(u"unreadable"_s);
    }
};

// A run that starts 1C:Enterprise (a stand-in) with a command line.
class OneCRun final : public TThreadTask
{
public:
    using TThreadTask::TThreadTask;
    // Set by the test before the run starts, for the same reason as LogReadingRun::logFile: the
    // constructor has no room for it.
    static inline QString commandLine;
    static inline QString logFile;

protected:
    // The result is not looked at here. The failed state that the test expects for a missing
    // program therefore has to be set inside RunOneC.
    void Execute() override { RunOneC(commandLine, logFile, true); }
};

} // namespace

// Qt Test calls init and cleanup around every test and every data row, so each row has a store and
// a work list of its own. A slot ending in _data supplies the rows for the slot it is named after.
class TestWorkList final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void runLeavesItsJournalRecord();
    void parallelLimits_data();
    void parallelLimits();
    void manyRunsFinishingTogetherAllRecord();
    void threadPriorityLowersTheRun_data();
    void threadPriorityLowersTheRun();
    void stopRequestKillsTheCommandAndItsChildren();
    void stopOfAQueuedRunDoesNothing();
    void allowedTimeStopsTheRun();
    void noAllowedTimeMeansNoLimit();
    void deletedTaskFailsWithItsReason();
    void unsupportedKindDoesNotBlockTheQueue();
    void runStuckInABlockingCallIsGivenUp();
    void shutdownStopsEveryRun();
    void monitorsHearStartAndIdle();
    void journalKeepsTheLastDays();
    void missingTempFolderIsReported();
    void preCommandThatDoesNotExist();
    void staleTempFilesOfAnEndedAgentAreRemoved();
    void storeErrorWhileLoadingTheTaskKeepsTheRunQueued();
    void manualRunEndingWhileTheStoreIsLocked();
    void editedTaskKeepsItsQueuedRun();
    void preCommandsStopAtAStopRequest();
    void lockedStoreKeepsTheJournalRecord();
    void unwrittenRecordsOutliveTheAgent();
    void leftoversOfEveryTaskGoAtStart();
    void outsideLogsEnterTheJournalAsText_data();
    void outsideLogsEnterTheJournalAsText();
    void oneCStartsWithItsArgumentsWhole_data();
    void oneCStartsWithItsArgumentsWhole();

private:
    // Starts a run of a command task and waits until its command runs.
    qint64 startLongRun(const QString& name);
    qint64 queueManual(qint64 taskId);
    // Fails the current test on a timeout, but the macro inside returns only from waitIdle itself;
    // the calling test goes on with its next line.
    void waitIdle(int timeoutMs = 20000);
    // Reads the table anew on each call, in the order the records were inserted, so index 0 is the
    // oldest record still kept.
    QList<StoreRow> journal() { return m_run->store.rows(u"SELECT * FROM journal ORDER BY rowid"_s); }

    // Declared before the fixture that is built on it: members are destroyed in reverse order, so
    // the clock outlives its user.
    FakeClock m_clock;
    std::unique_ptr<AgentRunFixture> m_run;
    // One folder for all tests of this object. Files stay from one test to the next, so flag and
    // marker names must differ between tests or be removed first.
    QTemporaryDir m_scratch;
};

void TestWorkList::init()
{
    // Set each time because tests move the clock and the object is shared between them. The dates
    // expected in the journal count from this moment.
    m_clock.set(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
    m_run = std::make_unique<AgentRunFixture>(m_clock);
}

void TestWorkList::cleanup()
{
    // Without this, init would build the new fixture while the old one still lives, since the
    // assignment destroys the old one last.
    m_run.reset();
}

qint64 TestWorkList::queueManual(qint64 taskId)
{
    // The same guid goes into the nexttasks row and into the work list entry. It is what ties them
    // together, so the row can be removed when the run ends. Each call makes a new guid, so one
    // task may be queued several times.
    const QString guid = NewGuidString();
    m_run->dma.UpsertNextTaskRow(taskId, guid, QDateTime(), QDateTime(),
                                 ManualRunName(m_run->dma.TaskNameById(taskId)));
    m_run->work->AddToWorkTaskList(guid, taskId, true);
    return taskId;
}

void TestWorkList::waitIdle(int timeoutMs)
{
    // The macro processes events while it polls. That is needed and not just convenient: without
    // the event loop the end of a run would never be handled and its entry would stay.
    QTRY_VERIFY_WITH_TIMEOUT(m_run->idle(), timeoutMs);
}

void TestWorkList::runLeavesItsJournalRecord()
{
    const qint64 id = m_run->store.addCommandTask(u"Команды"_s, u"echo hi"_s);
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    // Holds even if the command has already finished, because no events were processed since the
    // start and the end of the run is still undelivered.
    QCOMPARE(m_run->work->RunningCount(), 1);
    waitIdle();

    const QList<StoreRow> records = journal();
    QCOMPARE(records.size(), 1);
    const StoreRow& record = records[0];
    QCOMPARE(record.integer(u"idtask"_s), id);
    QCOMPARE(record.integer(u"standby"_s), 0);
    QCOMPARE(record.text(u"Message"_s), u"Успешное выполнение задачи: Команды"_s);
    QCOMPARE(record.dateTime(u"MessageDateTime"_s), m_clock.now());
    // memo() gives the text with plain line feeds, so whole lines can be compared. The stored text
    // itself, read with text(), ends in CR LF, as checked further down.
    const QStringList lines = record.memo(u"MessageFull"_s).split(u'\n');
    QCOMPARE(lines[0], QString(43, u'='));
    QCOMPARE(lines[1], u"Задача : Команды"_s);
    QCOMPARE(lines[2], u"Вид задачи : Произвольные команды"_s);
    QCOMPARE(lines[3], u"Компьютер : "_s + ComputerNameStr());
    QCOMPARE(lines[4], u"Начало : 10.03.2026 12:00:00"_s);
    // Equal to the start because the fake clock did not move during the run.
    QCOMPARE(lines[5], u"Конец : 10.03.2026 12:00:00"_s);
    QCOMPARE(lines[6], u"Статус : Успешное выполнение задачи"_s);
    QCOMPARE(lines[7], QString(43, u'='));
    QVERIFY(record.text(u"MessageFull"_s).endsWith(u"\r\n"_s));
    QVERIFY(!record.text(u"Message"_s).contains(u'\n'));
    // The manual run's next-run row goes with the run.
    QVERIFY(m_run->store.rows(u"SELECT * FROM nexttasks"_s).isEmpty());
}

void TestWorkList::parallelLimits_data()
{
    QTest::addColumn<bool>("parallel");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("mostAtOnce");
    // With parallel runs switched off the limit of 5 must have no effect.
    QTest::newRow("one after another") << false << 5 << 1;
    QTest::newRow("two at once") << true << 2 << 2;
    // Zero stands for no limit, so all three queued tasks may run together.
    QTest::newRow("no limit") << true << 0 << 3;
}

void TestWorkList::parallelLimits()
{
    QFETCH(bool, parallel);
    QFETCH(int, limit);
    QFETCH(int, mostAtOnce);
    m_run->store.store->insert(u"sysvars"_s, {{u"name"_s, u"EnableMultiThread"_s}, {u"valbool"_s, parallel}});
    m_run->store.store->insert(u"sysvars"_s, {{u"name"_s, u"MaxCountMultiThread"_s}, {u"valint"_s, limit}});
    m_run->dma.RefreshSysvars();
    // Each run lasts 1.5 s while ticks come about every 50 ms, so three starts on consecutive
    // ticks are over long before the first run ends. That makes the peak count dependable.
    for (int i = 0; i < 3; ++i)
        queueManual(m_run->store.addCommandTask(u"t%1"_s.arg(i), u"sleep 1.5"_s));
    m_run->dma.RefreshTasks();

    int most = 0;
    int ticks = 0;
    // The bound is 400 ticks of 50 ms, about 20 s, against 4.5 s of sleeping when the runs go one
    // after another. If it is reached, the count of journal records below fails the test instead
    // of the loop hanging.
    while (ticks < 400 && !(m_run->work->entries().isEmpty() && m_run->work->RunningCount() == 0)) {
        // No events are processed between this line and the comparison, so a run that ends cannot
        // hide a second start in the same tick.
        const int before = m_run->work->RunningCount();
        m_run->work->CheckWorkTaskList();
        QVERIFY(m_run->work->RunningCount() <= before + 1); // at most one start per tick
        most = std::max(most, m_run->work->RunningCount());
        QTest::qWait(50);
        ++ticks;
    }
    QCOMPARE(most, mostAtOnce);
    QCOMPARE(journal().size(), 3);
}

void TestWorkList::manyRunsFinishingTogetherAllRecord()
{
    m_run->store.store->insert(u"sysvars"_s, {{u"name"_s, u"EnableMultiThread"_s}, {u"valbool"_s, true}});
    m_run->dma.RefreshSysvars();
    const QString flag = m_scratch.filePath(u"go"_s);
    constexpr int runs = 20;
    for (int i = 0; i < runs; ++i)
        queueManual(m_run->store.addCommandTask(u"run %1"_s.arg(i),
                                                u"while [ ! -e '%1' ]; do sleep 0.02; done"_s.arg(flag)));
    m_run->dma.RefreshTasks();
    // Twenty calls are needed for twenty runs, as each call starts one. None can end early,
    // because every command loops until the flag file exists.
    for (int i = 0; i < runs; ++i)
        m_run->work->CheckWorkTaskList();
    QCOMPARE(m_run->work->RunningCount(), runs);
    QFile(flag).open(QIODevice::WriteOnly); // every run ends at the same moment
    waitIdle(60000);
    // All runs write their records at nearly the same time. Twenty records without an error mark
    // show that none was lost or failed while they competed for the store.
    const QList<StoreRow> records = journal();
    QCOMPARE(records.size(), runs);
    for (const StoreRow& record : records)
        QCOMPARE(record.integer(u"standby"_s), 0);
    QFile::remove(flag);
}

void TestWorkList::threadPriorityLowersTheRun_data()
{
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("niceness");
    QTest::newRow("normal") << 0 << 0;
    QTest::newRow("below normal") << 1 << 10;
    QTest::newRow("lowest") << 2 << 19;
    // A value outside 0 to 2 must leave the run at normal priority.
    QTest::newRow("unknown value is normal") << 7 << 0;
}

void TestWorkList::threadPriorityLowersTheRun()
{
    QFETCH(int, priority);
    QFETCH(int, niceness);
    m_run->store.store->insert(u"sysvars"_s, {{u"name"_s, u"ThreadPriority"_s}, {u"valint"_s, priority}});
    m_run->dma.RefreshSysvars();
    // Field 19 of /proc/self/stat is the nice value, and "self" is the cut process. Splitting at
    // spaces works because the process name in field 2, "(cut)", contains none.
    const QString out = m_scratch.filePath(u"nice-%1"_s.arg(priority));
    // The commands of a run inherit its thread's scheduling priority.
    queueManual(m_run->store.addCommandTask(u"nice"_s, u"cut -d' ' -f19 /proc/self/stat > '%1'"_s.arg(out)));
    m_run->dma.RefreshTasks();
    m_run->work->CheckWorkTaskList();
    waitIdle();
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().trimmed().toInt(), niceness);
}

void TestWorkList::stopRequestKillsTheCommandAndItsChildren()
{
    // The shell puts sleep in the background and writes its process id here, then waits. The sleep
    // is thus a child of the command, and it would live on for a minute if only the shell were
    // killed.
    const QString pidFile = m_scratch.filePath(u"child.pid"_s);
    const qint64 id =
        m_run->store.addCommandTask(u"long"_s, u"sleep 60 & echo $! > '%1'; wait"_s.arg(pidFile));
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    // The shell creates the file before echo writes to it, so the test waits for content and not
    // just for the file.
    QTRY_VERIFY(QFile(pidFile).size() > 0);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();
    QVERIFY(child > 0);

    m_run->work->StopTask(m_run->work->entries()[0].guid_task);
    // Five seconds is far less than the sleep of 60, so the run can only get idle in time by being
    // stopped.
    waitIdle(5000);
    QTRY_VERIFY(processGone(child));
    QCOMPARE(journal().size(), 1);
    const StoreRow record = journal()[0];
    QCOMPARE(record.integer(u"standby"_s), 1);
    QCOMPARE(record.text(u"Message"_s), u"Ошибки при выполнении задачи: long"_s);
    const QString text = record.memo(u"MessageFull"_s);
    QVERIFY(text.contains(u"Выполнение команды системы sleep 60 & echo"_s));
    QVERIFY(text.contains(u" прервано.\n"_s));
    QVERIFY(text.contains(u"\nЗапрос прекращения выполнение задачи (требование пользователя). \n"_s));
}

void TestWorkList::stopOfAQueuedRunDoesNothing()
{
    const qint64 id = m_run->store.addCommandTask(u"queued"_s, u"true"_s);
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->StopTask(m_run->work->entries()[0].guid_task);
    QCOMPARE(m_run->work->entries().size(), 1);
    // The request leaves the entry waiting as before. It is not remembered either: the run started
    // below ends with standby 0, that is, without an error.
    QCOMPARE(m_run->work->entries()[0].StatusWork, TWorkTask::Status::New);
    m_run->work->CheckWorkTaskList();
    waitIdle();
    QCOMPARE(journal()[0].integer(u"standby"_s), 0);
}

void TestWorkList::allowedTimeStopsTheRun()
{
    const qint64 id =
        m_run->store.addCommandTask(u"slow"_s, u"sleep 60"_s, {{u"MaxWork_HH"_s, 0}, {u"MaxWork_MM"_s, 1}});
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    QVERIFY(m_run->work->entries()[0].TimeLimitOn);
    // Counted from the start of the run: 12:00:00 plus 0 hours and 1 minute gives 12:01:00. At
    // exactly that time the run may go on; at 12:01:01 it is stopped.
    QCOMPARE(m_run->work->entries()[0].Deadline, m_clock.now().addSecs(60));
    m_clock.advance(60);
    m_run->work->CheckTimeLimits(); // not later than the deadline yet
    // Gives a stop that came too early time to show, since the end of a run is seen only once
    // events are processed.
    QTest::qWait(200);
    QCOMPARE(m_run->work->RunningCount(), 1);
    m_clock.advance(1);
    m_run->work->CheckTimeLimits();
    waitIdle(5000);
    QVERIFY(journal()[0]
                .memo(u"MessageFull"_s)
                .contains(u"Запрос прекращения выполнение задачи (Допустимое время выполнения вышло). "_s));
}

void TestWorkList::noAllowedTimeMeansNoLimit()
{
    // Control is switched on with 0 hours and 0 minutes. That has to mean no limit, and not a
    // deadline equal to the start time.
    const qint64 id = m_run->store.addCommandTask(
        u"unlimited"_s, u"sleep 0.2"_s,
        {{u"MaxWorkControl"_s, true}, {u"MaxWork_HH"_s, 0}, {u"MaxWork_MM"_s, 0}});
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    QVERIFY(!m_run->work->entries()[0].TimeLimitOn);
    // A hundred hours pass on the fake clock only; the command still sleeps its 0.2 s and ends by
    // itself.
    m_clock.advance(100 * 3600);
    m_run->work->CheckTimeLimits();
    waitIdle();
    QCOMPARE(journal()[0].integer(u"standby"_s), 0);
}

void TestWorkList::deletedTaskFailsWithItsReason()
{
    const qint64 id = m_run->store.addCommandTask(u"Удаляемая"_s, u"true"_s);
    m_run->dma.RefreshTasks(); // the Agent still knows the task's name
    m_run->store.store->execute(u"DELETE FROM tasks WHERE id = :id"_s, {{u"id"_s, id}});
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    waitIdle();
    QCOMPARE(journal().size(), 1);
    const StoreRow record = journal()[0];
    QCOMPARE(record.integer(u"standby"_s), 1);
    QCOMPARE(record.text(u"Message"_s), u"Ошибки при выполнении задачи: Удаляемая"_s);
    const QString reason = u"Не найдена задача с ключем "_s + QString::number(id);
    // The whole text is compared: the usual header with name, kind and times is absent, and the
    // reason stands twice, once after the thread's message and once on a line of its own.
    QCOMPARE(record.memo(u"MessageFull"_s), QString(43, u'=') +
                                                u"\nОшибка получения записи задачи в потоке. "_s + reason +
                                                u"\n"_s + reason + u"\n"_s);
}

void TestWorkList::unsupportedKindDoesNotBlockTheQueue()
{
    // Kind 42 is one the work list cannot run. It is queued first, so the command task behind it
    // can run only if the list gets past this entry.
    const qint64 unknown = m_run->store.addTask(u"unknown kind"_s, {{u"typetask"_s, 42}});
    const qint64 commands = m_run->store.addCommandTask(u"behind it"_s, u"true"_s);
    m_run->dma.RefreshTasks();
    queueManual(unknown);
    queueManual(commands);
    m_run->work->CheckWorkTaskList();
    m_run->work->CheckWorkTaskList();
    waitIdle();
    // The unknown kind leaves no record of its own; the only one belongs to the command task.
    QCOMPARE(journal().size(), 1);
    QCOMPARE(journal()[0].integer(u"idtask"_s), commands);
}

void TestWorkList::runStuckInABlockingCallIsGivenUp()
{
    // The factory ignores its unnamed first argument and makes a StuckRun for whatever is queued.
    // It is installed before the queueing, because useFactory also serves as a new start of the
    // work list.
    m_run->useFactory([](int, const TThreadTask::Context& context, const QString& kind, const QString& name,
                         const QString& guid,
                         qint64 id) { return std::make_unique<StuckRun>(context, kind, name, guid, id); });
    const qint64 id = m_run->store.addTask(u"stuck"_s, {{u"typetask"_s, 1}});
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    // Fetched now because the entry is gone after StopTask. The pointer is used only before that
    // call.
    TThreadTask* run = m_run->work->entries()[0].Thread;
    // The stop must arrive while the run hangs in the call. Sent earlier, it could find a run that
    // is still able to end by itself.
    QTRY_VERIFY(run->InBlockingCall());

    m_run->work->StopTask(m_run->work->entries()[0].guid_task);
    // Checked without processing events, so the run has to be given up inside StopTask itself. Its
    // journal record may come later, which is why that is waited for.
    QCOMPARE(m_run->work->RunningCount(), 0); // the work list goes on at once
    QVERIFY(m_run->work->entries().isEmpty());
    QTRY_COMPARE(journal().size(), 1);
    const QString text = journal()[0].memo(u"MessageFull"_s);
    QVERIFY(text.contains(u"Запрос прекращения выполнение задачи (требование пользователя). \n"
                          u"Задача не может завершиться самостоятельно. Уничтожение потока задачи.\n"_s));
    QVERIFY(!text.contains(u"not reached"_s));
    QCOMPARE(journal()[0].integer(u"standby"_s), 1);
}

void TestWorkList::shutdownStopsEveryRun()
{
    const qint64 id = m_run->store.addCommandTask(u"running at shutdown"_s, u"sleep 60"_s);
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    m_run->work->AddToWorkTaskList(NewGuidString(), id, false); // queued: dropped without a run
    QTest::qWait(200);
    // Destroying the work list plays the Agent's shutdown. The journal is read straight afterwards
    // with no waiting, so the stopped run's record must be in the store by the time the destructor
    // returns.
    m_run->work.reset();
    const QList<StoreRow> records = journal();
    QCOMPARE(records.size(), 1);
    QVERIFY(records[0]
                .memo(u"MessageFull"_s)
                .contains(u"Запрос прекращения выполнение задачи (Агент завершает работу). "_s));
    // During shutdown the manual row is left for the main store module to clear.
    QCOMPARE(m_run->store.rows(u"SELECT * FROM nexttasks"_s).size(), 1);
}

void TestWorkList::monitorsHearStartAndIdle()
{
    // A Monitor is another process: a program never sends to its own slot.
    PeerProcess monitor;
    QVERIFY(monitor.start(QStringLiteral(SLOTPEER_PATH), {u"client"_s, QString::number(ClientMonitor)}));
    // The peer prints this line once it has its slot. Starting the task before that could lose the
    // first message.
    QVERIFY(!monitor.takeLine(u"slot:"_s).isEmpty());

    const qint64 id = m_run->store.addCommandTask(u"short"_s, u"true"_s);
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    waitIdle();
    // The start, the run's record (the Monitor tells of failed ones), and no run any more.
    QCOMPARE(monitor.takeLine(u"code:"_s), u"code:107 data:"_s);
    QCOMPARE(monitor.takeLine(u"code:"_s), u"code:105 data:"_s);
    QCOMPARE(monitor.takeLine(u"code:"_s), u"code:108 data:"_s);
}

void TestWorkList::journalKeepsTheLastDays()
{
    // Three days count with today: with the clock at 10 March, records from 8 March 00:00:00 on
    // stay, and the one from 7 March 23:59:58 goes, although it is only two seconds older.
    m_run->store.store->insert(u"sysvars"_s, {{u"name"_s, u"DepthRecordJournal"_s}, {u"valint"_s, 3}});
    const auto addRecord = [&](const QDateTime& moment) {
        m_run->store.store->insert(u"journal"_s, {{u"idtask"_s, 77}, {u"MessageDateTime"_s, moment}});
    };
    for (const QDateTime& moment :
         {QDateTime(QDate(2026, 3, 1), QTime(8, 0)), QDateTime(QDate(2026, 3, 7), QTime(23, 59, 58)),
          QDateTime(QDate(2026, 3, 8), QTime(0, 0)), QDateTime(QDate(2026, 3, 9), QTime(12, 0))})
        addRecord(moment);
    const qint64 id = m_run->store.addCommandTask(u"trimmer"_s, u"true"_s);
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    waitIdle();
    QStringList kept;
    for (const StoreRow& row : journal())
        kept << row.text(u"MessageDateTime"_s);
    QCOMPARE(kept,
             (QStringList{u"2026-03-08 00:00:00"_s, u"2026-03-09 12:00:00"_s, u"2026-03-10 12:00:00"_s}));
    // The day of the last trimming is kept as yyyymmdd text. The second run below finds today's
    // mark and leaves the old record alone.
    QCOMPARE(m_run->store.store->queryOne(u"SELECT valstr FROM sysvars WHERE name = 'MarkOfTimeJournal'"_s)
                 ->text(u"valstr"_s),
             u"20260310"_s);

    // Once a day: an old record added later the same day stays until tomorrow.
    addRecord(QDateTime(QDate(2026, 3, 2), QTime(8, 0)));
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    waitIdle();
    // Three records kept by the first run, which include its own, plus the old one just added and
    // the second run's make five.
    QCOMPARE(journal().size(), 5);
}

void TestWorkList::missingTempFolderIsReported()
{
    m_run->store.store->insert(u"sysvars"_s, {{u"name"_s, u"UseTempFolder"_s}, {u"valbool"_s, true}});
    m_run->store.store->insert(u"sysvars"_s,
                               {{u"name"_s, u"TempFolder"_s}, {u"valstr"_s, u" /nonexistent/tmp "_s}});
    const qint64 id = m_run->store.addCommandTask(u"temp"_s, u"true"_s);
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    waitIdle();
    // The run still succeeds with the default folder. The path in the message has lost the spaces
    // around the setting and gained a slash at its end.
    const StoreRow record = journal()[0];
    QCOMPARE(record.integer(u"standby"_s), 0);
    QVERIFY(record.memo(u"MessageFull"_s)
                .contains(u"\nКаталог временных файлов /nonexistent/tmp/ не найден!\n"
                          u"Используется каталог временных файлов пользователя по умолчанию.\n"_s));
}

void TestWorkList::preCommandThatDoesNotExist()
{
    m_run->useFactory([](int, const TThreadTask::Context& context, const QString& kind, const QString& name,
                         const QString& guid, qint64 id) {
        return std::make_unique<PreCommandRun>(context, kind, name, guid, id);
    });
    // Touched by the last pre-command, so its existence shows that the list went on past the
    // unknown command, the empty line and the exit code 3.
    const QString marker = m_scratch.filePath(u"after"_s);
    const qint64 id = m_run->store.addTask(
        u"pre"_s, {{u"typetask"_s, 1},
                   {u"CommandPre"_s, u"no-such-command-mstowly\n\nexit 3\ntouch '%1'"_s.arg(marker)}});
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    waitIdle();
    const StoreRow record = journal()[0];
    QCOMPARE(record.integer(u"standby"_s), 0); // a failing pre-command does not fail the run
    const QString text = record.memo(u"MessageFull"_s);
    QVERIFY(text.contains(
        u"\nОшибка выполнения команды системы no-such-command-mstowly: No such file or directory\n"_s));
    QVERIFY(!text.contains(u"exit 3"_s)); // exit codes of command lists are not checked
    QVERIFY(text.contains(u"\nКоманда системы exit 200 выполнена, но вернула ошибку 200\n"_s));
    // For "secret 1" the place between "системы" and the colon stays empty, because its text was
    // not to be shown. The line right after it proves that both calls returned false.
    QVERIFY(
        text.contains(u"\nОшибка выполнения команды системы : No such file or directory\nboth failed\n"_s));
    QVERIFY(QFile::exists(marker)); // and the lines after it still run
}

void TestWorkList::staleTempFilesOfAnEndedAgentAreRemoved()
{
    const qint64 id = m_run->store.addCommandTask(u"cleaner"_s, u"true"_s);
    m_run->dma.RefreshTasks();
    // The name carries the task id and then the id of the process that made the file. 999999999 is
    // higher than any process id Linux gives out, so its owner cannot be alive, whereas the live
    // file below bears the id of this very process.
    const QString stale = TempDir() + u"mst-%1-999999999-abc.zip"_s.arg(id);
    const QString live = TempDir() + u"mst-%1-%2-abc.zip"_s.arg(id).arg(::getpid());
    const QString otherTask = TempDir() + u"mst-%1-999999999-abc.zip"_s.arg(id + 1000);
    for (const QString& path : {stale, live, otherTask}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    waitIdle();
    QVERIFY(!QFile::exists(stale));
    QVERIFY(QFile::exists(live));
    // Its owner is dead too, but a run removes only the leftovers of its own task.
    QVERIFY(QFile::exists(otherTask));
    // The files lie in the common temporary folder and not in the scratch folder, so the test has
    // to remove them itself.
    QFile::remove(live);
    QFile::remove(otherTask);
}

void TestWorkList::storeErrorWhileLoadingTheTaskKeepsTheRunQueued()
{
    const qint64 id = m_run->store.addCommandTask(u"Команды"_s, u"true"_s);
    m_run->dma.RefreshTasks();
    queueManual(id);
    // Another connection takes the table away for a moment: the task cannot be read.
    m_run->store.store->execute(u"ALTER TABLE tasks RENAME TO tasks_away"_s);
    m_run->work->CheckWorkTaskList();
    m_run->work->CheckWorkTaskList();
    // A failed read differs from a missing row. In deletedTaskFailsWithItsReason the task is known
    // to be gone and the run fails; here the entry must wait, however many ticks pass.
    QCOMPARE(m_run->work->RunningCount(), 0);
    QCOMPARE(m_run->work->entries().size(), 1);
    QCOMPARE(m_run->work->entries()[0].StatusWork, TWorkTask::Status::New);
    QVERIFY(journal().isEmpty());

    m_run->store.store->execute(u"ALTER TABLE tasks_away RENAME TO tasks"_s);
    m_run->work->CheckWorkTaskList(); // a later tick runs it as the task it is
    QCOMPARE(m_run->work->RunningCount(), 1);
    waitIdle();
    QCOMPARE(journal().size(), 1);
    QCOMPARE(journal()[0].text(u"Message"_s), u"Успешное выполнение задачи: Команды"_s);
}

void TestWorkList::manualRunEndingWhileTheStoreIsLocked()
{
    const qint64 id = m_run->store.addCommandTask(u"Ручная"_s, u"true"_s);
    m_run->dma.RefreshTasks();
    queueManual(id);
    // Kept aside because the entry that holds it disappears when the end of the run is handled.
    const QString guid = m_run->work->entries()[0].guid_task;
    m_run->work->CheckWorkTaskList();
    TThreadTask* run = m_run->work->entries()[0].Thread;
    QVERIFY(run->wait(20000)); // ended, and its end not yet handed to the work list

    // Another program holds the store: the end is handled, and the next run starts, without the
    // main thread waiting for it.
    m_run->store.store->execute(u"BEGIN EXCLUSIVE"_s);
    // The short limit is the point: it would run out if handling the end waited for the lock.
    QTRY_COMPARE_WITH_TIMEOUT(m_run->work->RunningCount(), 0, 2000);
    QVERIFY(m_run->work->entries().isEmpty());
    m_run->work->StopTask(guid); // a stop request for the ended run finds nothing
    queueManual(id);
    QDeadlineTimer noWait(2000);
    m_run->work->CheckWorkTaskList();
    QVERIFY(!noWait.hasExpired());
    QCOMPARE(m_run->work->RunningCount(), 1);
    QTest::qWait(500);
    // The lock belongs to the connection used for this query, so the test can still read while
    // other connections cannot write.
    QCOMPARE(m_run->store.rows(u"SELECT * FROM nexttasks WHERE guid_task = :g"_s, {{u"g"_s, guid}}).size(),
             1); // still as it was: nothing was written meanwhile
    m_run->store.store->execute(u"COMMIT"_s);

    // Once the store is free, the writes that waited are made in their order.
    waitIdle();
    // The second run's row was requested under the lock, and its removal was requested after that.
    // Made in the wrong order, the removal would find nothing and the row would then stay for
    // good.
    QTRY_VERIFY(m_run->store.rows(u"SELECT * FROM nexttasks"_s).isEmpty());
    QTRY_COMPARE(journal().size(), 2);
}

void TestWorkList::editedTaskKeepsItsQueuedRun()
{
    const QString flag = m_scratch.filePath(u"edited-go"_s);
    QFile::remove(flag);
    // Created in this order, all due at 12:00: the running one reaches the work list first.
    const qint64 deleted =
        m_run->store.addCommandTask(u"deleted"_s, u"true"_s, {{u"time_start"_s, QTime(12, 0)}});
    const qint64 edited =
        m_run->store.addCommandTask(u"edited"_s, u"sleep 0.5"_s, {{u"time_start"_s, QTime(12, 0)}});
    const qint64 running =
        m_run->store.addCommandTask(u"running"_s, u"while [ ! -e '%1' ]; do sleep 0.02; done"_s.arg(flag),
                                    {{u"time_start"_s, QTime(12, 0)}});
    // Set before noon so that the schedule plans all three tasks for 12:00 today; the clock is
    // then moved on to make them due.
    m_clock.set(QDateTime(QDate(2026, 3, 10), QTime(11, 0)));
    m_run->dma.RefreshTasks();
    TTimerTaskList schedule(m_run->dma, *m_run->work, m_clock);
    schedule.RebuildSchedule();
    m_clock.set(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
    schedule.CheckDueEntries();
    m_run->work->CheckWorkTaskList();
    QCOMPARE(m_run->work->entries().size(), 3);
    // A copy, since the list is changed below and the old guid and thread pointer are needed for
    // comparison.
    const TWorkTask runningEntry = m_run->work->entries()[0];
    QCOMPARE(runningEntry.id_task, running);
    QCOMPARE(runningEntry.StatusWork, TWorkTask::Status::Work);

    m_run->store.store->execute(u"UPDATE tasks SET time_start = '13:00:00' WHERE id = :id"_s,
                                {{u"id"_s, edited}});
    m_run->store.store->execute(u"DELETE FROM tasks WHERE id = :id"_s, {{u"id"_s, deleted}});
    m_run->dma.RefreshTasks();
    // The rebuild comes first, as it gives the edited task a new next-run row. RestoreNextTasks
    // can then move the queued entry to that row's guid and drop the entry of the deleted task.
    schedule.RebuildSchedule();
    m_run->work->RestoreNextTasks();

    QCOMPARE(m_run->work->entries().size(), 2);
    const TWorkTask& stillRunning = m_run->work->entries()[0];
    QCOMPARE(stillRunning.guid_task, runningEntry.guid_task);
    QCOMPARE(stillRunning.Thread, runningEntry.Thread);
    QCOMPARE(stillRunning.StatusWork, TWorkTask::Status::Work);
    const TWorkTask& queued = m_run->work->entries()[1];
    QCOMPARE(queued.id_task, edited);
    QCOMPARE(queued.StatusWork, TWorkTask::Status::New);
    const auto editedEntry = std::find_if(schedule.entries().cbegin(), schedule.entries().cend(),
                                          [&](const TTimerTask& e) { return e.TaskId == edited; });
    QVERIFY(editedEntry != schedule.entries().cend());
    QCOMPARE(queued.guid_task, editedEntry->GuidTask); // its status shows on the task's new row

    QFile(flag).open(QIODevice::WriteOnly);
    // Uses the iterator found above, so the schedule must not be rebuilt as long as this is
    // called.
    const auto status = [&] {
        return m_run->store
            .rows(u"SELECT statuswork FROM nexttasks WHERE guid_task = :g"_s,
                  {{u"g"_s, editedEntry->GuidTask}})[0]
            .text(u"statuswork"_s);
    };
    QTRY_VERIFY(m_run->work->RunningCount() == 0);
    m_run->work->CheckWorkTaskList();
    QCOMPARE(m_run->work->RunningCount(), 1);
    QTRY_COMPARE(status(), u"Выполняется"_s);
    waitIdle();
    // The row of a scheduled run remains with an empty status, unlike that of a manual run, which
    // is removed.
    QCOMPARE(status(), QString());
    QStringList ran;
    for (const StoreRow& record : journal())
        ran << record.text(u"Message"_s);
    // The edited task ran from its old place in the queue although its start was moved to 13:00
    // and the clock still shows 12:00. The deleted one did not run.
    QCOMPARE(ran, (QStringList{u"Успешное выполнение задачи: running"_s,
                               u"Успешное выполнение задачи: edited"_s}));
    QFile::remove(flag);
}

qint64 TestWorkList::startLongRun(const QString& name)
{
    // The command touches this file and then sleeps for 1 s, so the function returns while the run
    // still has about a second left; callers lock the store in that time. The name serves as task
    // name and file name, and a file left under the same name would end the wait too early.
    const QString started = m_scratch.filePath(name);
    const qint64 id = m_run->store.addCommandTask(name, u"touch '%1'; sleep 1"_s.arg(started));
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    if (!QTest::qWaitFor([&] { return QFile::exists(started); }, 10000))
        return 0;
    return id;
}

void TestWorkList::preCommandsStopAtAStopRequest()
{
    const QString started = m_scratch.filePath(u"pre-started"_s);
    const QString after = m_scratch.filePath(u"pre-after"_s);
    const qint64 id = m_run->store.addTask(
        u"pre"_s, {{u"typetask"_s, 1},
                   {u"Arhive_Path"_s, m_scratch.path()},
                   {u"CommandPre"_s, u"touch '%1'; sleep 60\ntouch '%2'"_s.arg(started, after)},
                   {u"CommandPost"_s, u"touch '%1'-post"_s.arg(after)}});
    m_run->store.store->insert(u"taskarhcomon"_s, {{u"idtask"_s, id}, {u"File_Arhive"_s, false}});
    m_run->dma.RefreshTasks();
    queueManual(id);
    m_run->work->CheckWorkTaskList();
    // Waits until the first line is at work in its sleep of 60 s, so the stop falls between the
    // two pre-commands.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
    m_run->work->StopTask(m_run->work->entries()[0].guid_task);
    waitIdle();
    QTRY_COMPARE(journal().size(), 1);
    const QString text = journal()[0].memo(u"MessageFull"_s);
    // The line that was not started is named in the journal, and neither it nor the post-command
    // may have left a file.
    QVERIFY2(text.contains(u"\nКоманда touch '%1' не запущена: выполнение задачи прекращено.\n"_s.arg(after)),
             qPrintable(text));
    QVERIFY(!QFile::exists(after));
    QVERIFY(!QFile::exists(after + u"-post"_s));
}

void TestWorkList::lockedStoreKeepsTheJournalRecord()
{
    const QString spool = JournalSpool::SpoolFileFor(DatabaseFile());
    const qint64 id = startLongRun(u"locked"_s);
    QVERIFY(id > 0);
    // Another program holds the store for half a minute while the run ends.
    m_run->store.store->execute(u"BEGIN EXCLUSIVE"_s);
    QTest::qWait(30000);
    // Only noted here and checked after the rollback. A failing check returns at once and would
    // leave the store locked while the fixture is taken down.
    const bool spooled = QFile::exists(spool);
    m_run->store.store->execute(u"ROLLBACK"_s);
    QVERIFY(spooled);
    QTRY_COMPARE_WITH_TIMEOUT(journal().size(), 1, 20000);
    const StoreRow record = journal()[0];
    QCOMPARE(record.integer(u"idtask"_s), id);
    QCOMPARE(record.text(u"Message"_s), u"Успешное выполнение задачи: locked"_s);
    QVERIFY(record.memo(u"MessageFull"_s).contains(u"Статус : Успешное выполнение задачи\n"_s));
    // The spool file goes once its record has reached the store; otherwise the same record could
    // be waiting there for a second writing.
    QTRY_VERIFY(!QFile::exists(spool));
    waitIdle();
}

void TestWorkList::unwrittenRecordsOutliveTheAgent()
{
    const QString spool = JournalSpool::SpoolFileFor(DatabaseFile());
    QVERIFY(startLongRun(u"first"_s) > 0);
    m_run->store.store->execute(u"BEGIN EXCLUSIVE"_s);
    // The run ends about a second after its start. The wait leaves it up to 25 s to find the store
    // locked and put its record into the spool file.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(spool); }, 25000));
    m_run->work.reset(); // the Agent ends while the store is still locked
    m_run->store.store->execute(u"ROLLBACK"_s);
    // The store is free again, but the work list that could write the record no longer exists, so
    // the file must still be there for the next start.
    QVERIFY(QFile::exists(spool));
    QTest::qWait(3000);
    QVERIFY(journal().isEmpty());        // nobody wrote it meanwhile
    m_run->useFactory(CreateTaskThread); // the next start
    QTRY_COMPARE_WITH_TIMEOUT(journal().size(), 1, 20000);
    QCOMPARE(journal()[0].text(u"Message"_s), u"Успешное выполнение задачи: first"_s);
    QTRY_VERIFY(!QFile::exists(spool));
}

void TestWorkList::leftoversOfEveryTaskGoAtStart()
{
    // A task that may never run again (deleted, inactive, monthly) and the Agent was killed.
    const QString stale = TempDir() + u"mst-424242-999999999-big.zip"_s;
    // No task with this id is in the store, so no run could clean up after it and only the start
    // itself can remove the stale file.
    const QString live = TempDir() + u"mst-424242-%1-big.zip"_s.arg(::getpid());
    for (const QString& path : {stale, live}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_run->useFactory(CreateTaskThread); // the next start
    // Both results are taken before the files are deleted and checked, so nothing stays in the
    // common temporary folder if a check fails.
    const bool staleGone = !QFile::exists(stale);
    const bool liveKept = QFile::exists(live);
    QFile::remove(stale);
    QFile::remove(live);
    QVERIFY(staleGone);
    QVERIFY(liveKept);
}

void TestWorkList::outsideLogsEnterTheJournalAsText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("lines");
    QTest::newRow("UTF-8") << QByteArray("Выгрузка завершена\nГотово\n") << u"Выгрузка завершена\nГотово\n"_s;
    // The Cyrillic letter after the last escape ends it. A digit or a Latin letter from A to F in
    // that place would be read as part of the hex number.
    QTest::newRow("UTF-8 with its mark, CR LF")
        << QByteArray("\xEF\xBB\xBFОшибка\r\nвторая\r\n") << u"Ошибка\nвторая\n"_s;
    // Not valid UTF-8: 0xCE opens a two-byte character and 0xF8 cannot continue it. The reader has
    // to notice this and take the bytes as CP1251.
    QTest::newRow("CP1251") << QByteArray("\xce\xf8\xe8\xe1\xea\xe0 \xb9 1\r\n") << u"Ошибка № 1\n"_s;
    // The missing last line break is added, so that later journal text starts on a line of its
    // own.
    QTest::newRow("no line break at the end") << QByteArray("one\ntwo") << u"one\ntwo\n"_s;
    QTest::newRow("an empty line kept") << QByteArray("one\n\ntwo\n") << u"one\n\ntwo\n"_s;
}

void TestWorkList::outsideLogsEnterTheJournalAsText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, lines);
    LogReadingRun::logFile = m_scratch.filePath(u"outside.log"_s);
    QFile log(LogReadingRun::logFile);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write(bytes);
    // Closed before the run starts, so that the buffered bytes are in the file when the other
    // thread reads it.
    log.close();
    m_run->useFactory([](int, const TThreadTask::Context& context, const QString& kind, const QString& name,
                         const QString& guid, qint64 id) {
        return std::make_unique<LogReadingRun>(context, kind, name, guid, id);
    });
    // The command is never run, as the factory makes a LogReadingRun for this task; the task is
    // only there to be queued.
    const qint64 id = m_run->store.addCommandTask(u"log"_s, u"true"_s);
    const StoreRow record = m_run->runOnce(id);
    // The row of 43 signs closes the journal header, so the log's lines must follow it directly
    // and be the last text of the record.
    QVERIFY2(
        record.memo(u"MessageFull"_s).endsWith(u"===========================================\n"_s + lines),
        qPrintable(record.memo(u"MessageFull"_s)));
}

void TestWorkList::oneCStartsWithItsArgumentsWhole_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("the program runs") << true;
    QTest::newRow("the program is missing") << false;
}

void TestWorkList::oneCStartsWithItsArgumentsWhole()
{
    QFETCH(bool, installed);
    // A stand-in for 1cv8: records its arguments and writes its log where "/Out" says.
    const QString folder = m_scratch.filePath(installed ? u"1cv8 bin/"_s : u"1cv8 not here/"_s);
    // Made in both cases, so only the program itself is missing in the second one. The space in
    // the folder name checks that the program's path stays whole as well.
    QDir().mkpath(folder);
    const QString program = folder + u"1cv8"_s;
    if (installed) {
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The first loop takes the argument after "/Out" as the log path, and the second writes
        // one argument per line to "args" beside the script. The doubled backslashes leave the
        // octal codes for the shell's printf, which turns them into CP1251 bytes.
        script.write(
            "#!/bin/sh\nout=; prev=\nfor a in \"$@\"; do [ \"$prev\" = /Out ] && out=$a; prev=$a; done\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
            "printf '\\317\\360\\356\\342\\345\\360\\352\\340 "
            "\\347\\340\\342\\345\\360\\370\\345\\355\\340\\r\\n' > "
            "\"$out\"\n");
        // Needed before the start: Linux refuses to execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    LaunchParamsV8 params;
    params.executable = program;
    params.infobaseFolder = m_scratch.filePath(u"base"_s);
    params.user = u"Администратор"_s;
    // Holds a space, both kinds of quotes, a shell variable and a backslash at the end, which
    // would swallow the closing quote if it were not doubled. A shell on the way would show itself
    // by expanding $HOME.
    params.password = u"p \"$HOME\" 'x'\\"_s;
    params.logFile = m_scratch.filePath(u"1c log.txt"_s);
    OneCRun::commandLine =
        CommandLine1C(params, 1, true) + u"/DumpIB "_s + QuoteWindowsArgument(u"/tmp/a.dt"_s);
    OneCRun::logFile = params.logFile;
    m_run->useFactory([](int, const TThreadTask::Context& context, const QString& kind, const QString& name,
                         const QString& guid,
                         qint64 id) { return std::make_unique<OneCRun>(context, kind, name, guid, id); });
    const StoreRow record = m_run->runOnce(m_run->store.addCommandTask(u"1С"_s, u"true"_s));
    const QString text = record.memo(u"MessageFull"_s);
    // Checked in both cases, since a start that fails could also put the command line with its
    // password into the journal.
    QVERIFY2(!text.contains(params.password) && !text.contains(u"$HOME"_s), qPrintable(text));
    if (!installed) {
        QCOMPARE(record.integer(u"standby"_s), 1);
        QVERIFY2(text.contains(u"\nОшибка выполнения команды системы : No such file or directory\n"_s),
                 qPrintable(text));
        return;
    }
    QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(text));
    QVERIFY2(text.contains(u"\nПроверка завершена\n"_s), qPrintable(text)); // its log, read as CP1251
    // The log file is removed once its text is in the journal.
    QVERIFY(!QFile::exists(params.logFile));
    QFile args(folder + u"args"_s);
    QVERIFY(args.open(QIODevice::ReadOnly));
    // The script writes each argument on its own line, so a wrongly split or joined argument
    // changes the list. The password must come back character for character.
    QCOMPARE(
        QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts),
        (QStringList{u"CONFIG"_s, u"/F"_s, params.infobaseFolder, u"/WA-"_s, u"/n"_s, params.user, u"/p"_s,
                     params.password, u"/AU-"_s, u"/DisableStartupMessages"_s, u"/DisableStartupDialogs"_s,
                     u"/Out"_s, params.logFile, u"/DumpIB"_s, u"/tmp/a.dt"_s}));
}

// The test class with Q_OBJECT is defined in this .cpp file, so its moc file has to be included
// here, after the class.
MSTOWLY_TEST_MAIN(TestWorkList)
#include "tst_worklist.moc"
