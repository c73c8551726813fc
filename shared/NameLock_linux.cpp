#include "shared/NameLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

void ShareWithGroup(int fd)
{
    // The umask may have taken the group's write away; it is not changed here, since every thread
    // of the process shares it. Only the owner may change the mode: other files stay as they are.
    struct stat file
    {
    };
    if (::fstat(fd, &file) == 0 && file.st_uid == ::geteuid() && (file.st_mode & 0777) != 0660)
        ::fchmod(fd, 0660);
}

bool IsSameFile(int fd, const QByteArray& path)
{
    struct stat held
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

int HoldNameLock(const QByteArray& path, bool requireEmpty, int* error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd =
            ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0660);
        if (fd < 0) {
            *error = errno;
            return -1;
        }
        struct stat type
        {
        };
        if (::fstat(fd, &type) != 0 || !S_ISREG(type.st_mode)) {
            *error = EINVAL; // a pipe or a device put in the lock file's place
            ::close(fd);
            return -1;
        }
        ShareWithGroup(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *error = errno;
            ::close(fd);
            return -1;
        }
        struct stat held
        {
        };
        if (IsSameFile(fd, path) && ::fstat(fd, &held) == 0) {
            if (!requireEmpty || held.st_size == 0)
                return fd;
            ::unlink(path.constData());
        }
        ::close(fd);
    }
    *error = EAGAIN;
    return -1;
}
