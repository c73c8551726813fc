#include "shared/NameLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
        const mode_t old = ::umask(007);
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
        ::umask(old);
        if (fd < 0) {
            *error = errno;
            return -1;
        }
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
