/*
 * Keeps one lock file per program name and takes the lock, not the file's existence, as the sign
 * that the program runs. CheckFirstInstance takes the lock and writes the process id into the
 * file; FindInstanceWindow tests the lock and reads the id back, and the request functions send
 * their signals to it. TakeInstanceLock uses the same folder with another suffix, apart from the
 * registrations.
 */
#include "shared/InstanceRegistry.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "shared/NameLock.h"
#include "shared/Paths.h"

namespace {

// Turns a full path into a single file name: "/opt/a/b" with ".instance" gives
// "%opt%a%b.instance".
QByteArray instanceFile(const QString& name, const char* suffix)
{
    QString file = name;
    file.replace(QLatin1Char('/'), QLatin1Char('%'));
    return QFile::encodeName(InstanceDirectory() + file + QLatin1String(suffix));
}

// Kept open, and so locked, until the process ends; -1 when another process holds it.
int holdLock(const QByteArray& path, bool requireEmpty)
{
    int error = 0;
    return HoldNameLock(path, requireEmpty, &error);
}

pid_t readPid(int fd)
{
    // The last byte stays zero so that atoi finds an end. An empty file gives 0, which
    // FindInstanceWindow takes as "not written yet".
    char text[32] = {};
    const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
    return read > 0 ? pid_t(std::atoi(text)) : 0;
}

} // namespace

QString InstanceDirectory()
{
    return MakePrivateFolder(DataDir() + QStringLiteral("run/"));
}

InstanceLock TakeInstanceLock(const QString& name, QString* failure)
{
    const QString folder = DataDir() + QStringLiteral("run/");
    QString reason;
    if (!MakeSharedFolder(folder, &reason)) {
        if (failure)
            *failure = folder + QStringLiteral(": ") + reason;
        return InstanceLock::Failed;
    }
    QString lockName = name;
    lockName.replace(QLatin1Char('\\'), QLatin1Char('_'));
    const QByteArray path = instanceFile(lockName, ".mutex");
    int error = 0;
    // The descriptor is not stored and nothing here closes it, so the lock lasts as long as the
    // process.
    if (HoldNameLock(path, false, &error) >= 0)
        return InstanceLock::Taken;
    if (error == EWOULDBLOCK)
        return InstanceLock::HeldByAnother;
    if (failure)
        *failure =
            QFile::decodeName(path) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return InstanceLock::Failed;
}

bool IsOnlyInstance(const QString& name)
{
    return TakeInstanceLock(name, nullptr) == InstanceLock::Taken;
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
    // Reached when twenty rounds gave neither the lock nor an id, for instance when the file
    // cannot be made; the program then runs unregistered.
    return false;
}

pid_t FindInstanceWindow(const QString& name)
{
    const QByteArray path = instanceFile(name, ".instance");
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    pid_t pid = 0;
    // A shared lock lets several lookups test the file at once but is refused while the holder has
    // its exclusive one. IsSameFile keeps the unlink from hitting a newer file made under the same
    // name.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        // Nobody holds it: left by a process that ended without removing it.
        if (IsSameFile(fd, path))
            ::unlink(path.constData());
    } else {
        // Held: the holder writes its id right after taking the lock.
        for (int attempt = 0; attempt < 50 && pid == 0; ++attempt) {
            // Waits up to 50 times 10 ms, half a second, for a holder that has not written its id
            // yet; after that the result is 0.
            pid = readPid(fd);
            if (pid == 0)
                QThread::msleep(10);
        }
    }
    ::close(fd);
    return pid;
}

bool RequestInstanceClose(const QString& name, QString* error)
{
    const pid_t pid = FindInstanceWindow(name);
    // 0 must not reach kill, which would signal this process's own group.
    if (pid <= 0) {
        if (error)
            *error = name + QStringLiteral(" не запущен");
        return false;
    }
    if (::kill(pid, SIGTERM) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // True means that the signal was sent; the program may still be running.
    return true;
}

bool BringInstanceForward(const QString& name)
{
    const pid_t pid = FindInstanceWindow(name);
    return pid > 0 && ::kill(pid, SIGUSR1) == 0;
}
