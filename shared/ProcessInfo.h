#pragma once

#include <optional>

#include <sys/types.h>

#include <QDateTime>
#include <QString>

// What the kernel says of another process: its state, its session, the processor time it used,
// when it started and the service unit it belongs to. Reading these is allowed for any account's
// processes, so the desktop programs may ask about an Agent that runs as root.

struct ProcessStat
{
    char state = '?'; // 'R', 'S', 'T', 'Z' and the others of proc(5)
    pid_t parent = 0;
    pid_t session = 0;
    double cpuSeconds = 0; // user and system time together
    QDateTime started;     // local time; invalid when the boot time could not be read
};

// The process's stat line; nullopt when there is no such process (or it may not be read).
std::optional<ProcessStat> ReadProcessStat(pid_t pid);

// A zombie (ended, not yet reaped) counts as gone.
bool ProcessLives(pid_t pid);

// What ProcessServiceUnit finds in the text of /proc/PID/cgroup.
QString ServiceUnitOfControlGroups(const QByteArray& text);

// The systemd service whose control group holds the process ("MarvossStowly.service"); empty when
// it runs in a session's scope (started from a shell or a desktop) or outside systemd.
QString ProcessServiceUnit(pid_t pid);
