/*
 * Finds the account's Wine prefix and turns paths from one system's form into the other's. The way
 * to Wine is plain text work and writes drive Z: whatever the folder, while the way back asks the
 * disk where the prefix's drive link leads.
 */
#include "shared/WinePaths.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

QString DefaultWinePrefix()
{
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (!prefix.isEmpty())
        return prefix;
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        if (const passwd* account = ::getpwuid(::geteuid()))
            home = QFile::decodeName(account->pw_dir);
    return home + QStringLiteral("/.wine");
}

bool IsWindowsProgram(const QString& executable)
{
    return executable.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

QString WinePathOf(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return path;
    return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString UnixPathOf(const QString& winePath, const QString& prefix)
{
    // "C:" and "C:\base" count as having a drive; "C:base", relative to that drive's current
    // folder, does not and comes back unchanged.
    const bool hasDrive = winePath.size() >= 2 && winePath[1] == QLatin1Char(':') &&
                          winePath[0].unicode() < 128 && winePath[0].isLetter() &&
                          (winePath.size() == 2 || winePath[2] == QLatin1Char('\\'));
    if (!hasDrive)
        return winePath;
    const QString drive = winePath.left(2).toLower();
    // Empty when the link is missing or leads nowhere.
    QString root = QFileInfo(prefix + QStringLiteral("/dosdevices/") + drive).canonicalFilePath();
    if (root.isEmpty() && drive == u"z:")
        root = QStringLiteral("/");
    if (root.isEmpty())
        return winePath;
    // Skips "c:\"; for a bare "C:" nothing is left and the result is the drive's root with a "/".
    const QString rest = winePath.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return root.endsWith(QLatin1Char('/')) ? root + rest : root + QLatin1Char('/') + rest;
}
