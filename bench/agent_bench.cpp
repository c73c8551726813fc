// Figures of the Agent: schedule build time, idle cost of a running Agent with many tasks, and the
// delay from a due moment to the start of its run. Prints its figures; asserts nothing.
//   agent_bench [idle seconds, default 60]

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "agent/schedule/Clock.h"
#include "agent/schedule/LocalZone.h"
#include "agent/schedule/Schedule.h"
#include "agent/schedule/WorkQueue.h"
#include "agent/service/AgentStore.h"
#include "shared/ProcessInfo.h"
#include "shared/Store.h"
#include "shared/StoreInstaller.h"

namespace {

// Measures the Agent in two ways and prints the figures. Schedule builds are timed inside this
// process on a TTimerTaskList, whose work queue here drops whatever it is given, so no task runs.
// Start delay and idle cost are taken from a real mstagent child process, which gets its data
// folder through MSTOWLY_DATA_DIR. The measurements share one temporary folder and one store path,
// so they must run one after another, each laying down its own store first.
class NoWork final : public WorkQueue
{
public:
    void AddToWorkTaskList(const QString&, qint64, bool) override {}
    void RemoveWorkTaskList(const QString&) override {}
    void RenewQueuedRuns(const QString&, const QString&) override {}
};

void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // Shows each figure at once even when the output goes to a pipe, as the idle measurement may
    // keep the program busy for a long time.
    std::fflush(stdout);
}

// A store with `count` active tasks of every periodicity, none due soon.
QString makeStore(const QString& folder, int count)
{
    const QString file = folder + QStringLiteral("/mstowly.db");
    // The previous measurement left its store under the same name; its tasks must not count in
    // this one.
    QFile::remove(file);
    LayDownStore(file);
    Store store(file);
    // One transaction for all rows, up to 10000 here. Periodicity cycles through 1 to 3 and the
    // start minute through 0 to 59: i = 61 gives periodicity 2 at 03:01.
    store.transaction([&] {
        for (int i = 0; i < count; ++i)
            store.insert(QStringLiteral("tasks"), {{QStringLiteral("idparent"), 1},
                                                   {QStringLiteral("name"), QStringLiteral("task %1").arg(i)},
                                                   {QStringLiteral("isgroup"), false},
                                                   {QStringLiteral("active"), true},
                                                   {QStringLiteral("typetask"), 4},
                                                   {QStringLiteral("periodicity"), 1 + i % 3},
                                                   {QStringLiteral("time_start"), QTime(3, i % 60)},
                                                   {QStringLiteral("Weekday_3"), true},
                                                   {QStringLiteral("Month_5"), true}});
    });
    return file;
}

void benchRebuild(const QString& folder, int count)
{
    const QString file = makeStore(folder, count);
    SystemClock clock;
    TDMA dma(file);
    NoWork work;
    TTimerTaskList schedule(dma, work, clock);
    QElapsedTimer timer;
    timer.start();
    schedule.RebuildSchedule();
    const qint64 first = timer.elapsed();
    timer.restart();
    // The same object builds again, now with the first build's schedule already in it.
    schedule.RebuildSchedule();
    print(QStringLiteral("RebuildSchedule, %1 tasks: first build %2 ms, rebuild %3 ms")
              .arg(count)
              .arg(first)
              .arg(timer.elapsed()));
}

// CPU time adds up over the life of the process, so only the difference of two samples tells a
// cost; memory is the value at the moment of sampling.
struct Usage
{
    double cpuSeconds = 0;
    qint64 rssKiB = 0;
};

// A figure that cannot be read stays 0.
Usage usageOf(qint64 pid)
{
    Usage usage;
    if (const auto stat = ReadProcessStat(pid_t(pid)))
        usage.cpuSeconds = stat->cpuSeconds;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // Read whole, as files under /proc report size 0. From "VmRSS:   20480 kB" the label is cut,
    // the rest trimmed, and the first word gives 20480.
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                usage.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return usage;
}

// The caller owns the process and hands it to stopAgent, which deletes it.
QProcess* startAgent(const QString& folder)
{
    auto* agent = new QProcess;
    // The environment set below replaces the inherited one, so it starts as a copy of it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MSTOWLY_DATA_DIR"), folder);
    agent->setProcessEnvironment(env);
    // The Agent ends with the benchmark, also when the benchmark is killed.
    agent->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    agent->start(QCoreApplication::applicationDirPath() + QStringLiteral("/../agent/mstagent"), {});
    agent->waitForStarted();
    return agent;
}

void stopAgent(QProcess* agent)
{
    agent->terminate();
    // An Agent still running after 30 seconds is killed by the QProcess destructor.
    agent->waitForFinished(30000);
    delete agent;
}

void benchIdle(const QString& folder, int seconds)
{
    makeStore(folder, 1000);
    QProcess* agent = startAgent(folder);
    QThread::sleep(3); // past the first build
    // Sampled after the start, so its CPU time drops out of the difference: 0.30 s more after 60 s
    // prints as 0.50 % of one core.
    const Usage before = usageOf(agent->processId());
    QThread::sleep(ulong(seconds));
    const Usage after = usageOf(agent->processId());
    print(QStringLiteral("Idle Agent, 1000 active tasks, %1 s: CPU %2 s (%3 %), resident memory %4 MiB")
              .arg(seconds)
              .arg(after.cpuSeconds - before.cpuSeconds, 0, 'f', 2)
              .arg(100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds, 0, 'f', 2)
              .arg(double(after.rssKiB) / 1024.0, 0, 'f', 1));
    stopAgent(agent);
}

void benchStartDelay(const QString& folder)
{
    const QString file = makeStore(folder, 0);
    const QString out = folder + QStringLiteral("/started");
    // Due at the next whole second at least three seconds ahead.
    const QDateTime due = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 4);
    {
        // The block closes this store before the Agent starts on the same file.
        Store store(file);
        const qint64 id =
            store.insert(QStringLiteral("tasks"), {{QStringLiteral("idparent"), 1},
                                                   {QStringLiteral("name"), QStringLiteral("timed")},
                                                   {QStringLiteral("isgroup"), false},
                                                   {QStringLiteral("active"), true},
                                                   {QStringLiteral("typetask"), 4},
                                                   {QStringLiteral("time_start"), due.time()}});
        const qint64 settings =
            store.insert(QStringLiteral("taskcommands"), {{QStringLiteral("idtask"), id}});
        store.insert(
            QStringLiteral("commandsdetails"),
            {{QStringLiteral("sort"), 1},
             {QStringLiteral("idtaskcommands"), settings},
             {QStringLiteral("typecommand"), 1},
             {QStringLiteral("textcommand"), QStringLiteral("date +%s.%N > '") + out + QLatin1Char('\'')}});
    }
    QProcess* agent = startAgent(folder);
    // Polls for up to 10 seconds; the task is due within 4.
    for (int waited = 0; waited < 200 && !QFile::exists(out); ++waited)
        QThread::msleep(50);
    // The shell creates the file before date writes to it, so its existence alone does not mean
    // the time is there.
    QThread::msleep(100);
    QFile started(out);
    if (started.open(QIODevice::ReadOnly)) {
        // Seconds since the epoch with a fraction: a run due at 1000 that wrote 1000.042 gives 42
        // ms, the start of the shell and of date included.
        const double at = started.readAll().trimmed().toDouble();
        print(QStringLiteral("Delay from the due moment to the run's first command: %1 ms")
                  .arg((at - double(due.toSecsSinceEpoch())) * 1000.0, 0, 'f', 0));
    } else {
        print(QStringLiteral("Delay from the due moment to the run's first command: the run did not start"));
    }
    stopAgent(agent);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The zone as the Agent pins it: the schedule's conversions do not look at the zone file.
    const LocalZonePin zone;
    const int idleSeconds = app.arguments().value(1, QStringLiteral("60")).toInt();
    // Removed with the stores in it when main returns, after the Agents have been stopped.
    QTemporaryDir dir;
    qputenv("MSTOWLY_DATA_DIR", dir.path().toUtf8());
    benchRebuild(dir.path(), 1000);
    benchRebuild(dir.path(), 10000);
    benchStartDelay(dir.path());
    benchIdle(dir.path(), idleSeconds);
    return 0;
}
