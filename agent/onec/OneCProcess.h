#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// 1C:Enterprise 8 on Linux wants a display even in batch mode. Without one (a service, a server
// without X) the Agent starts it under a virtual display through `xvfb-run -a`. The 7.7
// configurator is a Windows program and runs under Wine.

// The program and arguments that start `arguments` (program first): as they are when a display is
// there, when the program needs none, or when `xvfbRun` (the path of xvfb-run) is empty; else
// under xvfb-run.
QStringList OneCLaunchArguments(const QStringList& arguments, bool needsDisplay, bool displayAvailable,
                                const QString& xvfbRun);

// Why `program` cannot be started here, as the journal line that names the cause and what
// installs the missing piece; nullopt when nothing is missing. A Windows program (".exe") needs
// Wine; a program that needs a display, when there is none, needs xvfb-run.
std::optional<QString> OneCLaunchObstacle(const QString& program, bool needsDisplay, bool displayAvailable,
                                          const QString& xvfbRun, const QString& wine);

// Whether this process has a display ($DISPLAY or $WAYLAND_DISPLAY), and where xvfb-run and wine
// are (empty when not installed).
bool DisplayAvailable();
QString XvfbRunPath();
QString WinePath();

// Takes away the locks and sockets of virtual displays that this account's earlier runs left in
// `tmp` when they were killed (the display's process is gone), so that the display numbers
// xvfb-run picks do not creep upward. The number of displays cleared.
int RemoveStaleDisplayLocks(const QString& tmp = QStringLiteral("/tmp"));
