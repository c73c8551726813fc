/*
 * Carries out the removal command in a fixed order: Monitor, Manager, then the Agent as a service
 * or as a plain program. A failure is reported through the given steps and the next program is
 * still tried.
 */
#include "manager/startup/UninstallCommand.h"

#include <QStringList>

#include "shared/InstanceRegistry.h"
#include "shared/Paths.h"
#include "shared/ServiceManager.h"

namespace {

// Closes the program registered under `name`, if one runs; false with the reason when the request
// could not be delivered.
bool closeProgram(const char* name, const UninstallSteps& steps, QString* reason)
{
    const QString program = QString::fromLatin1(name);
    // A program without a registered window counts as closed, with no wait.
    if (FindInstanceWindow(program) == 0)
        return true;
    if (!RequestInstanceClose(program)) {
        *reason = QStringLiteral("программа %1 не приняла запрос на завершение").arg(program);
        return false;
    }
    // True means the request was delivered and the pause is over; whether the program has ended is
    // not checked.
    steps.sleep(1000);
    return true;
}

} // namespace

bool HasDeleteCommand(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        if (argument.toUpper() == QLatin1String("DELETE"))
            return true;
    return false;
}

void ProcessDeleteCommand(const UninstallSteps& steps)
{
    QString reason;
    if (!closeProgram(MonitorExecutableName, steps, &reason))
        steps.reportError(QStringLiteral("Ошибка при завершении работы монитора!\n") + reason);
    if (!closeProgram(ManagerExecutableName, steps, &reason))
        steps.reportError(QStringLiteral("Ошибка при завершении работы менеджера!\n") + reason);

    const QString service = QString::fromLatin1(AgentServiceName);
    // State 0 leads to closing the Agent as a program instead.
    if (QueryServiceState(steps.services, service) != 0) {
        TServiceManager manager(steps.services);
        manager.sleep = steps.sleep;
        // The chain stops at its first failing call, so nothing is deleted unless connecting and
        // opening succeeded.
        if (!manager.ConnectManager() || !manager.OpenNamedService(service) || !manager.StopAndDelete())
            steps.reportError(QStringLiteral("Ошибка при завершении работы агента!\n") + LastErrorText());
    } else if (!closeProgram(AgentExecutableName, steps, &reason)) {
        steps.reportError(QStringLiteral("Ошибка при завершении работы агента!\n") + reason);
    }
}
