#pragma once

#include <QByteArray>

// Ownership of a name between processes: whoever holds an exclusive flock on the file at `path`
// owns the name, for as long as the descriptor stays open (the kernel frees it when the process
// ends, also after a crash). An owner that gives the name up removes the file while it still holds
// it; a lock taken on a file that is no longer the one at the path is therefore stale and is taken
// again on the new file, so two processes can never both own the name.
//
// Returns the held descriptor, or -1 with `error` set: EWOULDBLOCK when another process owns the
// name, the system's code otherwise. With `requireEmpty`, a file that still holds what an ended
// owner wrote into it is replaced by a new, empty one.
int HoldNameLock(const QByteArray& path, bool requireEmpty, int* error);

// True when the descriptor and the path name the same file.
bool IsSameFile(int fd, const QByteArray& path);

// Gives a file this process made in the data folder the mode of the folder's files (owner and
// group read and write), whatever the umask.
void ShareWithGroup(int fd);
