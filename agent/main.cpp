// mstagent: runs every active task at its time, as the systemd service "MarvossStowly" or, when no
// service is installed, as a background application. Switches: INSTALL / UNINSTALL (after "/" or
// "-") install or remove the service and end; --help (-h) and --version answer and end.
//
// What goes wrong at start is said on standard error (journald keeps it for the service), also
// without the log's "debug" marker: another Agent runs (exit 0), the data folder cannot be written
// or the store cannot be opened (exit 1). A running Agent says when it starts and when it ends.

#include <chrono>
#include <cstdio>
#include <thread>

#include <QCoreApplication>

#include "agent/metrics/MetricsPublisher.h"
#include "agent/onec/OneCProcess.h"
#include "agent/run/ArchiveDrill.h"
#include "agent/schedule/Clock.h"
#include "agent/schedule/Schedule.h"
#include "agent/schedule/WorkTaskList.h"
#include "agent/service/AgentService.h"
#include "agent/service/AgentStore.h"
#include "agent/service/ChildEnvironment.h"
#include "agent/service/ServiceNotify.h"
#include "agent/tasks/LeftoverLocks.h"
#include "restore/RestoreDrill.h"
#include "shared/ClientRegistry.h"
#include "shared/InstanceRegistry.h"
#include "shared/Log.h"
#include "shared/Paths.h"
#include "shared/ServiceManager.h"
#include "shared/Store.h"
#include "shared/StoreError.h"
#include "shared/UnixSignalWatcher.h"
#include "restore/ZipExtract.h"

namespace {

const QString AgentVersionText = QLatin1String(AgentExecutableName) + QStringLiteral(" " MSTOWLY_VERSION);

void say(const QString& text, FILE* stream = stderr)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stream);
    std::fflush(stream);
}

bool hasOption(const QStringList& args, const char* name)
{
    return args.mid(1).contains(QLatin1String(name));
}

QString usageText()
{
    return QStringLiteral(
        "usage: mstagent [-INSTALL | -UNINSTALL | -h | --help | --version]\n"
        "Runs every active task of the store at its time: as the systemd service MarvossStowly when it is\n"
        "installed (systemd starts it), otherwise as a background program until SIGTERM.\n"
        "  -INSTALL    installs the service MarvossStowly (a unit of systemd) and ends\n"
        "  -UNINSTALL  removes the stopped service and ends\n"
        "While an Agent runs, neither switch does anything: stop it first.\n"
        "  -h, --help  shows this text\n"
        "  --version   shows the version\n"
        "The data folder is $MSTOWLY_DATA_DIR when set, else /var/lib/marvoss-stowly-3/.");
}

// The store's own reason when it cannot be opened, empty when it can. The main store module only
// logs it, and only while the log is on.
QString storeProblem()
{
    try {
        const Store store(DatabaseFile());
        return {};
    } catch (const StoreError& error) {
        return error.kind() == StoreError::Kind::MissingFile
                   ? error.text()
                   : OpenFailureLogText(DatabaseFile(), error.text());
    }
}

int activeTaskCount(const TDMA& store)
{
    int count = 0;
    for (const StoreRow& task : store.tasks())
        if (!task.boolean(QStringLiteral("isgroup")) && task.boolean(QStringLiteral("active")))
            ++count;
    return count;
}

bool hasSwitch(const QStringList& args, const char* name)
{
    for (const QString& arg : args.mid(1))
        if ((arg.startsWith(QLatin1Char('/')) || arg.startsWith(QLatin1Char('-'))) &&
            arg.mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int installOrRemove(ServiceBackend& backend, bool install)
{
    const QString name = QString::fromLatin1(AgentServiceName);
    bool ok = false;
    if (install) {
        ok = InstallService(backend, ProgramDir() + QLatin1String(AgentExecutableName), name,
                            QString::fromLatin1(AgentServiceDisplayName), QString(), QString());
    } else {
        TServiceManager manager(backend);
        ok = manager.ConnectManager() && manager.OpenNamedService(name) && manager.StopAndDelete();
    }
    if (!ok)
        say(LastErrorText());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    PrepareUtf8Names(); // before any thread: archive names pass as they are
    const QStringList args = app.arguments();
    if (hasOption(args, "--help") || hasOption(args, "-h")) {
        say(usageText(), stdout);
        return 0;
    }
    if (hasOption(args, "--version")) {
        say(AgentVersionText, stdout);
        return 0;
    }
    // "Проверять восстановлением": the restore drill runs within the task's run.
    SetArchiveDrill([](Store& store, qint64 taskId, const std::function<bool()>& stop) {
        const RestoreOutcome drilled = RunRestoreDrill(store, taskId, stop);
        return ArchiveDrillOutcome{drilled.ok, drilled.lines};
    });
    const bool install = hasSwitch(args, "INSTALL");
    const bool uninstall = hasSwitch(args, "UNINSTALL");
    // Anything else is a typing error: better said than an Agent started by surprise.
    if (args.size() > 2 || (args.size() == 2 && !install && !uninstall)) {
        say(usageText());
        return 2;
    }

    QString failure;
    switch (TakeInstanceLock(QString::fromLatin1(AgentMutexName), &failure)) {
    case InstanceLock::Taken:
        break;
    case InstanceLock::HeldByAnother:
        if (install || uninstall) {
            say(QStringLiteral("Агент уже работает: остановите его, затем повторите ") +
                (install ? QStringLiteral("установку") : QStringLiteral("удаление")) +
                QStringLiteral(" службы."));
            return 1;
        }
        say(QStringLiteral("Агент уже работает; этот запуск завершен."));
        return 0;
    case InstanceLock::Failed:
        say(QStringLiteral("Не удалось создать файл блокировки Агента ") + failure);
        return 1;
    }

    const std::unique_ptr<ServiceBackend> backend = CreateServiceBackend();
    if (install)
        return installOrRemove(*backend, true);
    if (uninstall)
        return installOrRemove(*backend, false);

    const bool runningAsService = ServiceInstalledFull(*backend, QString::fromLatin1(AgentServiceName));
    if (runningAsService && !StartedBySystemd()) {
        say(QStringLiteral(
            "Служба MarvossStowly установлена: Агент запускает systemd (systemctl start MarvossStowly)."));
        return 1;
    }

    if (const QString problem = storeProblem(); !problem.isEmpty())
        say(problem); // the start below fails with it: an application ends, a service stays idle

    PrepareChildEnvironment();
    if (const int cleared = RemoveStaleDisplayLocks(); cleared > 0)
        say(QStringLiteral("Удалены блокировки виртуальных дисплеев прежних запусков: ") +
            QString::number(cleared));
    LiftLeftoverLocks(DatabaseFile(), [](const QString& line) {
        say(line);
        WriteLog(line);
    });

    SystemClock clock;
    auto store = std::make_unique<TDMA>(DatabaseFile());
    auto work = std::make_unique<TWorkTaskList>(*store, clock, DatabaseFile());
    auto schedule = std::make_unique<TTimerTaskList>(*store, *work, clock);
    auto service = std::make_unique<TMarvossStowly>(*store, *schedule, *work, runningAsService);
    // The metrics file for node_exporter: at start, after every run, and at the stop below.
    MetricsPublisher metrics(*store, clock.now());
    qsizetype spooledAtLastRun = 0;
    work->setRunEndedHook([&metrics, &spooledAtLastRun](const TWorkTaskList::RunEnd& end) {
        metrics.RunEnded(end.taskId, end.started, end.ended, end.failed);
        metrics.Publish(true, end.runningRuns, end.spooledRecords);
        spooledAtLastRun = end.spooledRecords;
    });

    UnixSignalWatcher signals_;
    QObject::connect(&signals_, &UnixSignalWatcher::closeRequested, &app, &QCoreApplication::quit);

    int code = 0;
    const bool started = service->ServiceCreate();
    if (started) {
        if (runningAsService)
            service->ServiceExecute();
        if (store->StoreFailed()) // a service: registered with systemd, but idle
            say(AgentVersionText + QStringLiteral(" запущен без базы данных: задачи не выполняются"));
        else
            say(AgentVersionText + QStringLiteral(" запущен: папка данных ") + DataDir() +
                QStringLiteral(", активных задач: ") + QString::number(activeTaskCount(*store)));
        NotifyServiceManager("READY=1");
        metrics.Seed();
        metrics.Publish(true, work->RunningCount(), work->SpooledRecords());
        code = app.exec();
        NotifyServiceManager("STOPPING=1");
    } else {
        if (!store->StoreFailed())
            say(QStringLiteral("Агент не запущен: его слот ") + QString::fromLatin1(AgentSlotName) +
                QStringLiteral(" занят другим процессом."));
        code = 1;
    }

    // A store another program holds may cost the stop half a second, not the store's whole wait: what
    // cannot be written by then is kept for the next start (journal records, once-a-day marks) or
    // made anew by it (the next-run list, the registration).
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Store::AbandonLockWaits();
    }).detach();
    // The shutdown order: the service module, the schedule, the work list, which stops every run
    // and waits for its record, then the main store module, which empties the next-run list and
    // makes the writes that waited for the store.
    service.reset();
    schedule.reset();
    work.reset();
    if (started)
        metrics.Publish(false, 0, spooledAtLastRun);
    store.reset();
    if (started)
        say(AgentVersionText + QStringLiteral(" остановлен"));
    return code;
}
