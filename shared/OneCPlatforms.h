#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// 1C:Enterprise 8 platforms installed on this computer. On Linux they live in the standard install
// folders, /opt/1cv8/<arch>/<version>/1cv8 (8.3 and later) and /opt/1C/v8.<n>/<arch>/1cv8
// (earlier), and the folder names are all there is to know their versions by.

struct OneCPlatform
{
    QString version; // "8.3.24.1467", or "8.2" where the folder names no more
    QString path;    // of the 1cv8 executable
};

// The version an executable's install path names; empty for a path outside the install folders.
QString OneCPlatformVersion(const QString& executablePath);

// The executable as its install folder names it: the path itself, or the first link on the way
// from it to the real file that lies in an install folder (a /usr/local/bin/1cv8 made by hand);
// else the real file (the path with every link resolved), or the path itself when there is none.
QString PlatformExecutable(const QString& executablePath);

// Every 1cv8 executable under the install folders below `root` ("/" on a real system), newest
// version first.
QList<OneCPlatform> ListOneCPlatforms(const QString& root = QStringLiteral("/"));

// The list as the task frames show it: "1C:Enterprise 8 (<version>)=<path>".
QStringList List1Cv8Platforms(const QString& root = QStringLiteral("/"));
