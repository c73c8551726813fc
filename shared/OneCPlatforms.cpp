/*
 * Finds installed platforms by walking the two install layouts, and reads each version from the
 * executable's path alone, without running or opening the program. OneCPlatformVersion() is the
 * common test: PlatformExecutable() uses it to recognise an install path among links, and
 * ListOneCPlatforms() to label and filter what it finds.
 */
#include "shared/OneCPlatforms.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVersionNumber>

QString OneCPlatformVersion(const QString& executablePath)
{
    // "/opt/1cv8/x86_64/8.3.24.1467/1cv8" gives "8.3.24.1467", and "/opt/1C/v8.2/i386/1cv8" gives
    // "8.2". The file name may go on after "1cv8". A folder called "current" does not match, as
    // digits and a dot are required.
    static const QRegularExpression current(QStringLiteral("/opt/1cv8/[^/]+/(\\d+(?:\\.\\d+)+)/1cv8[^/]*$"));
    static const QRegularExpression earlier(QStringLiteral("/opt/1C/v(8\\.\\d+)/[^/]+/1cv8[^/]*$"));
    const QString path = QDir::cleanPath(executablePath);
    if (const auto match = current.match(path); match.hasMatch())
        return match.captured(1);
    if (const auto match = earlier.match(path); match.hasMatch())
        return match.captured(1);
    return {};
}

QString PlatformExecutable(const QString& executablePath)
{
    QString path = executablePath;
    // A bounded walk: links may form a loop.
    for (int step = 0; step < 16; ++step) {
        // Tested before the link is followed, so a path already in an install folder is kept as
        // written.
        if (!OneCPlatformVersion(path).isEmpty())
            return path;
        const QFileInfo info(path);
        if (!info.isSymLink())
            break;
        path = info.symLinkTarget();
    }
    // A link to a folder on the way (/opt/1cv8/current/1cv8), or an install of its own: the real
    // file, whose folder holds the platform's other programs.
    const QString real = QFileInfo(executablePath).canonicalFilePath();
    return real.isEmpty() ? executablePath : real;
}

QList<OneCPlatform> ListOneCPlatforms(const QString& root)
{
    QList<OneCPlatform> platforms;
    // The root "/" becomes an empty prefix, so joined paths do not start with "//". The prefix is
    // cut off again before the version is read.
    const QString base = QDir::cleanPath(root) == QStringLiteral("/") ? QString() : QDir::cleanPath(root);
    const auto addIfThere = [&](const QString& executable) {
        const QFileInfo info(executable);
        if (info.isFile() && info.isExecutable())
            platforms.append({OneCPlatformVersion(executable.mid(base.size())), executable});
    };
    const QDir current(base + QStringLiteral("/opt/1cv8"));
    for (const QString& arch : current.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        for (const QString& version :
             QDir(current.filePath(arch)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            addIfThere(current.filePath(arch + QLatin1Char('/') + version + QStringLiteral("/1cv8")));
    const QDir earlier(base + QStringLiteral("/opt/1C"));
    for (const QString& release : earlier.entryList({QStringLiteral("v8.*")}, QDir::Dirs, QDir::Name))
        for (const QString& arch :
             QDir(earlier.filePath(release)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            addIfThere(earlier.filePath(release + QLatin1Char('/') + arch + QStringLiteral("/1cv8")));
    // Drops executables whose folder names no version, such as one under "current".
    platforms.removeIf([](const OneCPlatform& p) { return p.version.isEmpty(); });
    // Compared as numbers, so 8.3.24 comes before 8.3.9, which text order would reverse. Equal
    // versions keep the order in which they were found.
    std::stable_sort(platforms.begin(), platforms.end(), [](const OneCPlatform& a, const OneCPlatform& b) {
        return QVersionNumber::fromString(a.version) > QVersionNumber::fromString(b.version);
    });
    return platforms;
}

QStringList List1Cv8Platforms(const QString& root)
{
    QStringList entries;
    for (const OneCPlatform& platform : ListOneCPlatforms(root))
        entries << QStringLiteral("1C:Enterprise 8 (") + platform.version + QStringLiteral(")=") +
                       platform.path;
    return entries;
}
