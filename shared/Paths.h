#pragma once

#include <QString>

// Where every program finds its files. Each value is computed on first use and then kept for
// the life of the process; folders always end with "/".

// Folder of the running executable.
QString ProgramDir();

// The machine-wide data folder: $MSTOWLY_DATA_DIR when set, else /var/lib/marvoss-stowly-3/.
// Created when missing, as a shared folder (MakeSharedFolder); one that root creates goes to the
// group DataGroupName when that group exists. A failure to create it is not reported here:
// opening the store or a lock in it reports it.
QString DataDir();
// The machine-wide default of DataDir (with a trailing "/"), whatever $MSTOWLY_DATA_DIR says.
QString DefaultDataDirPath();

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

// The system group whose members are the system's users (a root Agent and desktop users). Its
// members can write free-command tasks, which the Agent runs with its own rights.
inline constexpr const char* DataGroupName = "mstowly";

// Folders of the data folder: owner and group only, setgid so that every file and socket made in
// them takes the folder's group. Files and sockets in them are SharedFileMode.
inline constexpr unsigned SharedFolderMode = 02770;
inline constexpr unsigned SharedFileMode = 0660;

// Creates the folder when missing (its missing parents as ordinary folders) with SharedFolderMode;
// false, with the system's reason in `failure`, when it cannot.
bool MakeSharedFolder(const QString& dir, QString* failure);

// MakeSharedFolder, for callers that learn of a failure when they use the folder; returns it.
QString MakePrivateFolder(const QString& dir);

// Makes sure a folder path ends with "/" (an empty path stays empty).
QString WithTrailingSlash(const QString& path);

// Whether the folder `inner` is `outer` or lies below it, as written or once links are resolved.
// Relative or empty paths lie nowhere.
bool FolderLiesWithin(const QString& inner, const QString& outer);
