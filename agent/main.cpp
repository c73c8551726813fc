// mstagent: runs every active task at its time, as the systemd service "MarvossStowly" or, when no
// service is installed, as a background application. Switches: INSTALL / UNINSTALL (after "/" or
// "-") install or remove the service and end.

#include <cstdio>

#include <QCoreApplication>

#include "agent/AgentService.h"
#include "agent/AgentStore.h"
#include "agent/Clock.h"
#include "agent/Schedule.h"
#include "agent/ServiceNotify.h"
#include "agent/WorkTaskList.h"
#include "shared/InstanceRegistry.h"
#include "shared/Paths.h"
#include "shared/ServiceManager.h"
#include "shared/UnixSignalWatcher.h"

namespace {

void say(const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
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
    if (!IsOnlyInstance(QString::fromLatin1(AgentMutexName)))
        return 0;

    const std::unique_ptr<ServiceBackend> backend = CreateServiceBackend();
    const QStringList args = app.arguments();
    if (hasSwitch(args, "INSTALL"))
        return installOrRemove(*backend, true);
    if (hasSwitch(args, "UNINSTALL"))
        return installOrRemove(*backend, false);

    const bool runningAsService = ServiceInstalledFull(*backend, QString::fromLatin1(AgentServiceName));
    if (runningAsService && !StartedBySystemd()) {
        say(QStringLiteral(
            "Служба MarvossStowly установлена: Агент запускает systemd (systemctl start MarvossStowly)."));
        return 1;
    }

    SystemClock clock;
    auto store = std::make_unique<TDMA>(DatabaseFile());
    auto work = std::make_unique<TWorkTaskList>(*store, clock, DatabaseFile());
    auto schedule = std::make_unique<TTimerTaskList>(*store, *work, clock);
    auto service = std::make_unique<TMarvossStowly>(*store, *schedule, *work, runningAsService);

    UnixSignalWatcher signals_;
    QObject::connect(&signals_, &UnixSignalWatcher::closeRequested, &app, &QCoreApplication::quit);

    int code = 0;
    if (service->ServiceCreate()) {
        if (runningAsService)
            service->ServiceExecute();
        NotifyServiceManager("READY=1");
        code = app.exec();
        NotifyServiceManager("STOPPING=1");
    } else {
        code = 1;
    }

    // The shutdown order: the service module, the main store module (which empties the next-run
    // list), the schedule, then the work list, which stops every run and waits for its record.
    service.reset();
    store.reset();
    schedule.reset();
    work.reset();
    return code;
}
