#pragma once

#include <QString>

// The programs that come with a 1C:Enterprise 8 platform: the administration client `rac` and
// the standalone infobase tool `ibcmd` (8.3.14 and later) lie in the install folder beside 1cv8,
// and must be of its version. A 1cv8 reached through a link made by hand is followed into its
// install folder first.

// The install folder of the platform of `executable`.
QString PlatformFolder(const QString& executable);

// The program `name` in that folder; empty when it is not there (or cannot be run).
QString ToolBeside(const QString& executable, const QString& name);
