// mstctl export and import: task definitions as JSON.

#include "ctl/Commands.h"
#include "ctl/CtlSession.h"

int ExportCommand(const QStringList&)
{
    PrintError(QStringLiteral("export: not built yet"));
    return ExitFailed;
}

int ImportCommand(const QStringList&)
{
    PrintError(QStringLiteral("import: not built yet"));
    return ExitFailed;
}
