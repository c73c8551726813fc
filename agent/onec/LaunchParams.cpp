/*
 * Turns a task's settings row into launch and termination parameters and checks the launch ones
 * against the file system. The reading functions copy values without judging them; the checks run
 * afterwards on the same structure and stop at the first failure. A check also changes the
 * infobase folder in place, so it has to run before the command line or connection string is
 * built.
 */
#include "agent/onec/LaunchParams.h"

#include <QFileInfo>

#include "shared/StoreRow.h"

namespace {

QString trimmed(const StoreRow& row, const char* column)
{
    return row.text(QString::fromLatin1(column)).trimmed();
}

// The folder without its trailing delimiter (one; the root stays as it is). A backslash is a
// character of a name here.
QString withoutTrailingDelimiter(QString folder)
{
    // One slash goes at most: /srv/base// becomes /srv/base/. The size test keeps the root "/"
    // from turning into an empty path.
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// An executable the command line can name: there, and without a double quote, which no
// Windows-style command line can carry in its program part.
bool usableExecutable(const QString& path)
{
    // isFile() is false for an empty path and for a folder, and it follows links. Permission to
    // execute is not looked at.
    return !path.contains(QLatin1Char('"')) && QFileInfo(path).isFile();
}

// Both texts end in a blank because the offending path is appended to them.
const QString WrongExecutable = QStringLiteral("Ошибка! Не верно указан исполняемый файл 1С:Предприятия ");
const QString WrongFolder = QStringLiteral("Ошибка! Не верно указан каталог базы данных 1С:Предприятия ");

} // namespace

LaunchParamsV8 ReadLaunchParamsV8(const StoreRow& row)
{
    LaunchParamsV8 params;
    params.executable = trimmed(row, "v8FileExe");
    params.infobaseKind = int(row.integer(QStringLiteral("v8VariantBase")));
    params.infobaseFolder = trimmed(row, "v8PathBase");
    params.server = trimmed(row, "v8NameServer");
    params.infobaseName = trimmed(row, "v8NameBase");
    params.user = trimmed(row, "v8User");
    // Passwords bypass trimmed(), since a blank at either end may belong to them.
    params.password = row.password(QStringLiteral("v8Password"));
    params.windowsAuthentication = row.boolean(QStringLiteral("v8WinAuthorize"));
    params.permissionCode = trimmed(row, "v8CodePermit");
    return params;
}

TerminationParams ReadTerminationParams(const StoreRow& row)
{
    TerminationParams params;
    params.terminateUsers = row.boolean(QStringLiteral("v8TerminateUsers"));
    params.variant = int(row.integer(QStringLiteral("v8TerminateVar")));
    params.agentPort = row.text(QStringLiteral("v8ServerPort")); // as text, not trimmed
    params.clusterAdmin = trimmed(row, "v8NameAdminClusters");
    params.clusterAdminPassword = row.password(QStringLiteral("v8PassAdminClusters"));
    params.permissionCode = trimmed(row, "v8TerminateCodePermit");
    params.rasAddress = trimmed(row, "v8RasAddress");
    return params;
}

SessionTarget SessionTargetOf(const LaunchParamsV8& launch, const TerminationParams& termination)
{
    // Neither permission code is copied: the launch and the termination settings each keep their
    // own.
    SessionTarget target;
    target.server = launch.server;
    target.infobaseName = launch.infobaseName;
    target.user = launch.user;
    target.password = launch.password;
    target.agentPort = termination.agentPort;
    target.clusterAdmin = termination.clusterAdmin;
    target.clusterAdminPassword = termination.clusterAdminPassword;
    target.rasAddress = termination.rasAddress;
    return target;
}

LaunchParamsV7 ReadLaunchParamsV7(const StoreRow& row)
{
    LaunchParamsV7 params;
    params.executable = trimmed(row, "v7FileExe");
    params.infobaseFolder = trimmed(row, "v7PathBase");
    params.user = trimmed(row, "v7User");
    params.password = row.password(QStringLiteral("v7Password"));
    return params;
}

std::optional<QString> CheckLaunchParamsV8(LaunchParamsV8& params)
{
    // The executable comes first because both kinds of infobase need it.
    if (!usableExecutable(params.executable))
        return WrongExecutable + params.executable;
    if (params.infobaseKind == 0) {
        // The folder is shortened before it is tested, so the message shows the same path that the
        // later steps would use. The change stays in params even when the test fails.
        params.infobaseFolder = withoutTrailingDelimiter(params.infobaseFolder);
        // An empty folder fails here too, and the message then ends without a path.
        if (!QFileInfo(params.infobaseFolder).isDir())
            return WrongFolder + params.infobaseFolder;
        return std::nullopt;
    }
    // For a server infobase only the presence of the two names is tested. Whether the server
    // answers shows itself later, when something connects.
    if (params.server.isEmpty())
        return QStringLiteral("Ошибка! Не указан кластер серверов 1С:Предприятия");
    if (params.infobaseName.isEmpty())
        return QStringLiteral("Ошибка! Не указано имя базы на сервере 1С:Предприятия");
    return std::nullopt;
}

std::optional<QString> CheckLaunchParamsV7(LaunchParamsV7& params)
{
    if (!usableExecutable(params.executable))
        return WrongExecutable + params.executable;
    params.infobaseFolder = withoutTrailingDelimiter(params.infobaseFolder);
    if (!QFileInfo(params.infobaseFolder).isDir())
        return WrongFolder + params.infobaseFolder;
    return std::nullopt;
}
