#include "shared/Paths.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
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
    return MakePrivateFolder(WithTrailingSlash(QDir::cleanPath(dir)));
}

} // namespace

QString MakePrivateFolder(const QString& dir)
{
    if (!QFileInfo::exists(dir)) {
        // Only the owner and the group get in: the store holds (encoded) passwords.
        const mode_t old = ::umask(007);
        QDir().mkpath(dir);
        ::umask(old);
    }
    return dir;
}

QString WithTrailingSlash(const QString& path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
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

QString GetDataDir()
{
    return DataDir();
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
