#include "manager/data/AutostartEntries.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "shared/Log.h"

namespace {

QString quotedExec(const QString& program)
{
    // The desktop entry's quoting: the path in double quotes with \ " ` $ escaped; then the value
    // is a string, in which a backslash is written twice, and % starts a field code.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'\\' || c == u'"' || c == u'`' || c == u'$')
            quoted += u'\\';
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return quoted;
}

// The folders of $XDG_CONFIG_DIRS, /etc/xdg when it is not set.
QStringList systemFolders()
{
    QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    dirs.removeIf([](const QString& dir) { return QDir::isRelativePath(dir); });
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
    // An entry marked Hidden (as the package 3.0.0 laid the Monitor's down), or switched off in
    // the desktop's own startup settings, does not start anything.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray setting = line.trimmed();
        if (setting == "Hidden=true" || setting == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString AutostartFolder(AutostartScope scope)
{
    if (scope == AutostartScope::AllUsers) {
        // /etc/xdg where the list names it; else the last folder, as desktops put their own in
        // front of the system's.
        const QStringList folders = systemFolders();
        const QString system = QStringLiteral("/etc/xdg");
        for (const QString& folder : folders)
            if (QDir::cleanPath(folder) == system)
                return system + QStringLiteral("/autostart");
        return folders.last() + QStringLiteral("/autostart");
    }
    // A relative folder is no folder a session looks in: the default stands.
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty() || QDir::isRelativePath(home))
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
        *error = QStringLiteral("не удалось создать каталог ") + AutostartFolder(scope) +
                 QStringLiteral(": ") + systemReason();
        WriteLog(QStringLiteral("Ошибка записи элемента автозапуска ") + AutostartFile(scope, name) +
                 QStringLiteral(": ") + *error);
        return false;
    }
    QSaveFile file(AutostartFile(scope, name));
    // A Manager that runs on a data folder of its own starts the programs at login on the same one.
    // Made absolute: at login the entry starts in another folder than the Manager did.
    QString dataDir = qEnvironmentVariable("MSTOWLY_DATA_DIR");
    if (!dataDir.isEmpty())
        dataDir = QDir(dataDir).absolutePath() +
                  (dataDir.endsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString());
    const QString exec = dataDir.isEmpty() ? quotedExec(program)
                                           : QStringLiteral("env ") +
                                                 quotedExec(QStringLiteral("MSTOWLY_DATA_DIR=") + dataDir) +
                                                 QLatin1Char(' ') + quotedExec(program);
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() +
                            "\nExec=" + exec.toUtf8() + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *error = file.errorString();
        WriteLog(QStringLiteral("Ошибка записи элемента автозапуска ") + file.fileName() +
                 QStringLiteral(": ") + *error);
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
            WriteLog(QStringLiteral("Ошибка удаления элемента автозапуска ") + path + QStringLiteral(": ") +
                     *error);
            return false;
        }
    }
    return true;
}
