#include "manager/data/AutostartEntries.h"

#include <QDir>
#include <QFile>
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

} // namespace

QString AutostartFolder(AutostartScope scope)
{
    if (scope == AutostartScope::AllUsers) {
        const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
        const QString first =
            dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts).value(0, QStringLiteral("/etc/xdg"));
        return first + QStringLiteral("/autostart");
    }
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.config");
    return home + QStringLiteral("/autostart");
}

QString AutostartFile(AutostartScope scope, const QString& name)
{
    return AutostartFolder(scope) + QLatin1Char('/') +
           name.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".desktop");
}

bool AutostartExists(AutostartScope scope, const QString& name)
{
    // An entry marked Hidden (as the package lays the Monitor's down) does not start anything.
    QFile file(AutostartFile(scope, name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.trimmed() == "Hidden=true")
            return false;
    return true;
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
    QFile file(AutostartFile(scope, name));
    if (!file.exists())
        return true;
    if (!file.remove()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
