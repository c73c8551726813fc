#pragma once

#include <QString>

// Where every program finds its files. Each value is computed on first use and then kept for
// the life of the process; folders always end with "/".

// Folder of the running executable.
QString ProgramDir();

// The machine-wide data folder: $MSTOWLY_DATA_DIR when set, else /var/lib/marvoss-stowly-3/.
// Created (owner and group only) when missing; a failure to create it is not reported here:
// opening the store reports it.
QString DataDir();
QString GetDataDir();

QString DatabaseFile();    // DataDir + "mstowly.db"
QString DebugFlagFile();   // DataDir + "debug": the log is written only while this file exists
QString LogFile();         // DataDir + executable name + ".log"
QString PasswordKeyFile(); // DataDir + "key": the key of stored passwords, when not the built-in one

// $TMPDIR or /tmp, with a trailing "/".
QString TempDir();

// Names of the three programs, as they stand in ProgramDir.
inline constexpr const char* AgentExecutableName = "mstagent";
inline constexpr const char* ManagerExecutableName = "mstmanager";
inline constexpr const char* MonitorExecutableName = "mstmonitor";

// The Agent's service name.
inline constexpr const char* AgentServiceName = "MarvossStowly";

// Creates the folder (and its parents) when missing, open to the owner and the group only, as the
// data folder is; returns it.
QString MakePrivateFolder(const QString& dir);

// Makes sure a folder path ends with "/" (an empty path stays empty).
QString WithTrailingSlash(const QString& path);
