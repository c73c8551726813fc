#include "manager/data/AutostartEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString quotedExec(const QString& program)
{
    // The desktop entry's quoting: the path in double quotes, with \ " ` $ escaped.
    QString escaped = program;
    for (const QString& special :
         {QStringLiteral("\\"), QStringLiteral("\""), QStringLiteral("`"), QStringLiteral("$")})
        escaped.replace(special, QStringLiteral("\\") + special);
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The folders of $XDG_CONFIG_DIRS, /etc/xdg when it is not set.
QStringList systemFolders()
{
    QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dirs.isEmpty())
        dirs << QStringLiteral("/etc/xdg");
    return dirs;
}

QString fileName(const QString& name)
{
    return name.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".desktop");
}

// Every file the entry may have for the scope: for all users, one in each system folder.
QStringList entryFiles(AutostartScope scope, const QString& name)
{
    if (scope == AutostartScope::CurrentUser)
        return {AutostartFile(scope, name)};
    QStringList files;
    for (const QString& dir : systemFolders())
        files << dir + QStringLiteral("/autostart/") + fileName(name);
    return files;
}

bool shownEntry(const QString& path)
{
    // An entry marked Hidden (as the package lays the Monitor's down) does not start anything.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.trimmed() == "Hidden=true")
            return false;
    return true;
}

} // namespace

QString AutostartFolder(AutostartScope scope)
{
    if (scope == AutostartScope::AllUsers) {
        // The system's own folder is the last one (desktops put theirs in front of /etc/xdg).
        return systemFolders().last() + QStringLiteral("/autostart");
    }
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.config");
    return home + QStringLiteral("/autostart");
}

QString AutostartFile(AutostartScope scope, const QString& name)
{
    return AutostartFolder(scope) + QLatin1Char('/') + fileName(name);
}

bool AutostartExists(AutostartScope scope, const QString& name)
{
    for (const QString& file : entryFiles(scope, name))
        if (shownEntry(file))
            return true;
    return false;
}

bool WriteAutostart(AutostartScope scope, const QString& name, const QString& program, QString* error)
{
    if (!QDir().mkpath(AutostartFolder(scope))) {
        *error = QStringLiteral("не удалось создать каталог ") + AutostartFolder(scope);
        return false;
    }
    QSaveFile file(AutostartFile(scope, name));
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() +
                            "\nExec=" + quotedExec(program).toUtf8() +
                            "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool DeleteAutostart(AutostartScope scope, const QString& name, QString* error)
{
    for (const QString& path : entryFiles(scope, name)) {
        QFile file(path);
        if (file.exists() && !file.remove()) {
            *error = file.errorString();
            return false;
        }
    }
    return true;
}
