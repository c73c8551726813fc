#pragma once

#include <sys/types.h>

#include <QString>

// Which of the system's programs run, and how to reach them. A running program holds, for its
// whole life, an flock on a file named after it in DataDir + "run/", with its process id inside;
// the kernel frees the lock when the process ends, also after a crash, so a crashed program never
// blocks a new start. A close request is SIGTERM, bringing forward is SIGUSR1 (UnixSignalWatcher).

// The folder of the instance files, with a trailing "/"; created when missing.
QString InstanceDirectory();

// A second guard for the Agent: the named lock ("\" in the name becomes "_"), kept until the
// process ends once taken. Failed means that the lock file cannot be made (the data folder cannot
// be written, or is not a folder): `failure` then receives the file and the system's reason.
enum class InstanceLock
{
    Taken,
    HeldByAnother,
    Failed
};
InstanceLock TakeInstanceLock(const QString& name, QString* failure);

// True when this process is the first to hold the named lock (TakeInstanceLock).
bool IsOnlyInstance(const QString& name);

// Registers this process as the running instance of its program. Mode 0 names the program by its
// full path, mode 1 by its file name; any other mode returns false. True when another instance
// runs already: it is then brought forward when `bringForward` is set, and this process is not
// registered. Never throws.
bool CheckFirstInstance(int mode, bool bringForward);

// The name CheckFirstInstance registers this process under.
QString InstanceName(int mode);

// The process registered under the name, or 0 when none runs. Leaves nothing behind: a file left
// by a crashed process is removed.
pid_t FindInstanceWindow(const QString& name);

// Asks the registered instance to close (SIGTERM) or to come forward (SIGUSR1); false when none runs
// or the request could not be made (another account's process), with the reason in `error`.
bool RequestInstanceClose(const QString& name, QString* error = nullptr);
bool BringInstanceForward(const QString& name);
