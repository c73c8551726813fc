#include "shared/Paths.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr const char* DataDirVariable = "MSTOWLY_DATA_DIR";
constexpr const char* DefaultDataDir = "/var/lib/marvoss-stowly-3/";

QString executablePath()
{
    // Works before a QCoreApplication exists, which the tools and tests rely on.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString computeDataDir()
{
    QString dir = qEnvironmentVariable(DataDirVariable);
    if (dir.trimmed().isEmpty())
        dir = QString::fromLatin1(DefaultDataDir);
    dir = WithTrailingSlash(QDir::cleanPath(dir));
    if (QFileInfo::exists(dir))
        return dir;
    if (MakeSharedFolder(dir, nullptr) && ::geteuid() == 0) {
        // A folder root lays down is meant for the system's users, not for root's own group.
        if (const group* users = ::getgrnam(DataGroupName)) {
            const QByteArray path = QFile::encodeName(dir);
            if (::chown(path.constData(), uid_t(-1), users->gr_gid) == 0)
                ::chmod(path.constData(), SharedFolderMode); // a change of group may drop setgid
        }
    }
    return dir;
}

} // namespace

bool MakeSharedFolder(const QString& dir, QString* failure)
{
    const auto fail = [failure](const QByteArray& path) {
        if (failure)
            *failure =
                QFile::decodeName(path) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    const QByteArray path = QFile::encodeName(QDir::cleanPath(dir));
    struct stat existing
    {
    };
    if (::stat(path.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return true;
        errno = ENOTDIR;
        return fail(path);
    }
    // Missing parents are made as ordinary folders of the user (the umask decides), one by one,
    // so that a failure names the folder and the reason.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        const QByteArray parent = path.left(slash);
        if (::mkdir(parent.constData(), 0777) != 0 && errno != EEXIST)
            return fail(parent);
    }
    // The mode is set after mkdir rather than through the umask, which all threads share. Under the
    // service (umask 0007, and setting set-id bits forbidden) a folder in the setgid data folder
    // comes out 2770 from mkdir alone, the setgid bit inherited; chmod is then left out, since
    // it could not set that bit and would clear it.
    if (::mkdir(path.constData(), 0770) != 0 && errno != EEXIST)
        return fail(path);
    struct stat made
    {
    };
    if (::stat(path.constData(), &made) == 0 && (made.st_mode & 07777) == SharedFolderMode)
        return true;
    if (::chmod(path.constData(), SharedFolderMode) == 0)
        return true;
    // Set-id bits forbidden and none inherited: the group's rights at least.
    if (errno == EPERM && ::chmod(path.constData(), SharedFolderMode & 0777) == 0)
        return true;
    return fail(path);
}

QString MakePrivateFolder(const QString& dir)
{
    MakeSharedFolder(dir, nullptr);
    return dir;
}

QString WithTrailingSlash(const QString& path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

bool FolderLiesWithin(const QString& inner, const QString& outer)
{
    if (!inner.startsWith(QLatin1Char('/')) || !outer.startsWith(QLatin1Char('/')))
        return false;
    const auto below = [](const QString& a, const QString& b) {
        return !a.isEmpty() && !b.isEmpty() && WithTrailingSlash(a).startsWith(WithTrailingSlash(b));
    };
    return below(QDir::cleanPath(inner), QDir::cleanPath(outer)) ||
           below(QFileInfo(inner).canonicalFilePath(), QFileInfo(outer).canonicalFilePath());
}

QString ProgramDir()
{
    static const QString dir = WithTrailingSlash(QFileInfo(executablePath()).absolutePath());
    return dir;
}

QString DataDir()
{
    static const QString dir = computeDataDir();
    return dir;
}

QString DefaultDataDirPath()
{
    return QString::fromLatin1(DefaultDataDir);
}

QString DatabaseFile()
{
    return DataDir() + QStringLiteral("mstowly.db");
}

QString DebugFlagFile()
{
    return DataDir() + QStringLiteral("debug");
}

QString LogFile()
{
    static const QString file =
        DataDir() + QFileInfo(executablePath()).completeBaseName() + QStringLiteral(".log");
    return file;
}

QString PasswordKeyFile()
{
    return DataDir() + QStringLiteral("key");
}

QString TempDir()
{
    return WithTrailingSlash(QDir::tempPath());
}
