/*
 * Finds the running Agent through its instance file, reads the unit and start time of that
 * process, and words the result as one status line.
 */
#include "shared/AgentState.h"

#include "shared/DateTexts.h"
#include "shared/InstanceRegistry.h"
#include "shared/Paths.h"
#include "shared/ProcessInfo.h"

AgentState ReadAgentState()
{
    AgentState state;
    const pid_t pid = FindInstanceWindow(QString::fromLatin1(AgentExecutableName));
    if (pid == 0)
        return state;
    state.running = true;
    state.asService =
        ProcessServiceUnit(pid) == QString::fromLatin1(AgentServiceName) + QStringLiteral(".service");
    // The process may end after it was found; without a stat, since stays invalid and
    // AgentStateText leaves the time out.
    if (const auto stat = ReadProcessStat(pid))
        state.since = stat->started;
    return state;
}

QString AgentStateText(const AgentState& state)
{
    if (!state.running)
        return QStringLiteral("Агент не запущен");
    QString text = state.asService ? QStringLiteral("Агент работает как служба")
                                   : QStringLiteral("Агент работает как программа");
    if (state.since.isValid())
        text += QStringLiteral(" с ") + DisplayDateTime(state.since);
    return text;
}
