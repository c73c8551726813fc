#include "agent/onec/OneCProcess.h"

#include <QStandardPaths>

QStringList OneCLaunchArguments(const QStringList& arguments, bool needsDisplay, bool displayAvailable,
                                const QString& xvfbRun)
{
    if (!needsDisplay || displayAvailable || xvfbRun.isEmpty() || arguments.isEmpty())
        return arguments;
    return QStringList{xvfbRun, QStringLiteral("-a")} + arguments;
}

bool DisplayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString XvfbRunPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
}
