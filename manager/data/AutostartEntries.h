#pragma once

#include <QString>

// Programs started when a desktop session begins: XDG autostart entries, for all users in
// /etc/xdg/autostart (or the last folder of $XDG_CONFIG_DIRS, where it does not name /etc/xdg; an
// entry in any of its folders counts as there), for the current user in
// $XDG_CONFIG_HOME (~/.config) + "/autostart". Each entry is a desktop file named after the
// program's entry without blanks, its Name= the entry's name and its Exec= the program's full
// path, started on the Manager's own data folder when $MSTOWLY_DATA_DIR names one.
enum class AutostartScope
{
    AllUsers,
    CurrentUser
};

// The entries of the system's programs: "Marvoss stowly agent" and "Marvoss stowly monitor".
inline constexpr const char* AgentAutostartName = "Marvoss stowly agent";
inline constexpr const char* MonitorAutostartName = "Marvoss stowly monitor";

QString AutostartFolder(AutostartScope scope);
QString AutostartFile(AutostartScope scope, const QString& name);
// True when the entry is there and not switched off (Hidden=true, X-GNOME-Autostart-enabled=false).
bool AutostartExists(AutostartScope scope, const QString& name);
// False with the system's reason in `error` when the entry could not be written or removed.
bool WriteAutostart(AutostartScope scope, const QString& name, const QString& program, QString* error);
bool DeleteAutostart(AutostartScope scope, const QString& name, QString* error);
