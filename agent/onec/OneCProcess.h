#pragma once

#include <QString>
#include <QStringList>

// 1C:Enterprise 8 on Linux wants a display even in batch mode. Without one (a service, a server
// without X) the Agent starts it under a virtual display through `xvfb-run -a`.

// The program and arguments that start `arguments` (program first): as they are when a display is
// there, when the program needs none, or when `xvfbRun` (the path of xvfb-run) is empty; else
// under xvfb-run.
QStringList OneCLaunchArguments(const QStringList& arguments, bool needsDisplay, bool displayAvailable,
                                const QString& xvfbRun);

// Whether this process has a display ($DISPLAY or $WAYLAND_DISPLAY), and where xvfb-run is (empty
// when it is not installed).
bool DisplayAvailable();
QString XvfbRunPath();
