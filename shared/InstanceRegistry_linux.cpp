#include "shared/InstanceRegistry.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "shared/Paths.h"

namespace {

QByteArray instanceFile(const QString& name, const char* suffix)
{
    QString file = name;
    file.replace(QLatin1Char('/'), QLatin1Char('%'));
    return QFile::encodeName(InstanceDirectory() + file + QLatin1String(suffix));
}

bool sameFile(int fd, const QByteArray& path)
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

// Takes the lock on the file at `path` without waiting and keeps the descriptor; -1 when another
// process holds it or the file cannot be made. A file removed by a lookup while this process was
// taking it is taken anew, so two processes can never both hold "the" file. With `empty`, a file
// that still holds the id of an ended process is replaced by a new one, so that no lookup can read
// that id while this process is about to write its own.
int holdLock(const QByteArray& path, bool empty)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const mode_t old = ::umask(007);
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
        ::umask(old);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        struct stat held
        {
        };
        if (sameFile(fd, path) && ::fstat(fd, &held) == 0) {
            if (!empty || held.st_size == 0)
                return fd; // kept open, and so locked, until the process ends
            ::unlink(path.constData());
        }
        ::close(fd);
    }
    return -1;
}

pid_t readPid(int fd)
{
    char text[32] = {};
    const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
    return read > 0 ? pid_t(std::atoi(text)) : 0;
}

} // namespace

QString InstanceDirectory()
{
    const QString dir = DataDir() + QStringLiteral("run/");
    if (!QDir(dir).exists()) {
        const mode_t old = ::umask(007);
        QDir().mkpath(dir);
        ::umask(old);
    }
    return dir;
}

bool IsOnlyInstance(const QString& name)
{
    QString lockName = name;
    lockName.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return holdLock(instanceFile(lockName, ".mutex"), false) >= 0;
}

QString InstanceName(int mode)
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    switch (mode) {
    case 0:
        return program;
    case 1:
        return QFileInfo(program).fileName();
    default:
        return {};
    }
}

bool CheckFirstInstance(int mode, bool bringForward)
{
    const QString name = InstanceName(mode);
    if (name.isEmpty())
        return false;
    const QByteArray path = instanceFile(name, ".instance");
    // A lookup of another process may hold the file for a moment while it finds it stale: try again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (const int fd = holdLock(path, true); fd >= 0) {
            const QByteArray pid = QByteArray::number(::getpid()) + '\n';
            [[maybe_unused]] const auto written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
            return false;
        }
        if (FindInstanceWindow(name) != 0) {
            if (bringForward)
                BringInstanceForward(name);
            return true;
        }
        QThread::msleep(10);
    }
    return false;
}

pid_t FindInstanceWindow(const QString& name)
{
    const QByteArray path = instanceFile(name, ".instance");
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    pid_t pid = 0;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        // Nobody holds it: left by a process that ended without removing it.
        if (sameFile(fd, path))
            ::unlink(path.constData());
    } else {
        // Held: the holder writes its id right after taking the lock.
        for (int attempt = 0; attempt < 50 && pid == 0; ++attempt) {
            pid = readPid(fd);
            if (pid == 0)
                QThread::msleep(10);
        }
    }
    ::close(fd);
    return pid;
}

bool RequestInstanceClose(const QString& name)
{
    const pid_t pid = FindInstanceWindow(name);
    return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

bool BringInstanceForward(const QString& name)
{
    const pid_t pid = FindInstanceWindow(name);
    return pid > 0 && ::kill(pid, SIGUSR1) == 0;
}
