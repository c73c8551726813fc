/*
 * Finds a platform's tools by resolving its executable to the install folder and looking there for
 * a runnable file.
 */
#include "agent/onec/PlatformTools.h"

#include <QFileInfo>

#include "shared/OneCPlatforms.h"

QString PlatformFolder(const QString& executable)
{
    return QFileInfo(PlatformExecutable(executable)).absolutePath();
}

QString ToolBeside(const QString& executable, const QString& name)
{
    const QFileInfo tool(PlatformFolder(executable) + QLatin1Char('/') + name);
    // A folder can pass isExecutable() as well, so isFile() is asked too.
    return tool.isFile() && tool.isExecutable() ? tool.filePath() : QString();
}
