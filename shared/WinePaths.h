#pragma once

#include <QString>

// Where Windows programs (1C:Enterprise 7.7) run on this system: the Wine prefix of the account,
// and the paths as a program inside it sees them. Wine's drive Z: is the root of this system.

// The prefix the account's `wine` uses: $WINEPREFIX when set, else ~/.wine (the home folder from
// the password database when HOME is not set, as for a service).
QString DefaultWinePrefix();

// A Windows executable, which the Agent starts through Wine.
bool IsWindowsProgram(const QString& executable);

// A path of this system as a program under Wine sees it: "/srv/base/" gives "Z:\srv\base\". A path
// that is not absolute here (already a Windows path) is given back unchanged.
QString WinePathOf(const QString& path);

// A path a program under Wine wrote, as a path of this system: a drive letter is looked up in the
// prefix's dosdevices links (Z: is "/" even without its link), the backslashes become "/". A path
// without a drive, or on a drive the prefix does not know, is given back unchanged.
QString UnixPathOf(const QString& winePath, const QString& prefix);
