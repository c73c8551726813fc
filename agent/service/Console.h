#pragma once

#include <QString>

#include "shared/Log.h"

// One line on standard error per run started and per run ended: under systemd journald keeps
// them, in a terminal a person sees them, and neither needs the debug log switched on. Only the
// work list writes them, on the main thread, so a run's lines never interleave with another's.

inline void ConsoleRunStarted(const QString& taskName)
{
    DebugOut(QStringLiteral("Начало задачи: ") + taskName);
}

// `result`: "Успешное выполнение задачи", "Ошибки при выполнении задачи", or the stop request.
inline void ConsoleRunEnded(const QString& taskName, const QString& result)
{
    DebugOut(QStringLiteral("Конец задачи: ") + taskName + QStringLiteral(": ") + result);
}
