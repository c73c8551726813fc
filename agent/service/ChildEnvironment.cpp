/*
 * Keeps the decision apart from its effect: the first function works only on the values passed to
 * it and returns name and value pairs, and the second feeds it the real environment and applies
 * the pairs with qputenv.
 */
#include "agent/service/ChildEnvironment.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "shared/Paths.h"

QList<QPair<QString, QString>> MissingChildEnvironment(const std::function<QString(const char*)>& variable,
                                                       uid_t uid, const QString& accountHome,
                                                       const QString& dataDir)
{
    QList<QPair<QString, QString>> missing;
    if (variable("HOME").isEmpty()) {
        // The path is joined without a separator, so dataDir must end in a slash: "/data/" gives
        // "/data/home". An account with no known home gets this folder too, not just root.
        const QString home =
            uid != 0 && !accountHome.isEmpty() ? accountHome : dataDir + QStringLiteral("home");
        missing.append({QStringLiteral("HOME"), home});
    }
    if (variable("LC_ALL").isEmpty() && variable("LC_CTYPE").isEmpty() && variable("LANG").isEmpty())
        missing.append({QStringLiteral("LANG"), QStringLiteral("C.UTF-8")});
    return missing;
}

void PrepareChildEnvironment()
{
    const passwd* account = ::getpwuid(::geteuid());
    const QString accountHome = account && account->pw_dir ? QFile::decodeName(account->pw_dir) : QString();
    const auto variable = [](const char* name) { return qEnvironmentVariable(name); };
    for (const auto& [name, value] : MissingChildEnvironment(variable, ::geteuid(), accountHome, DataDir())) {
        // An account's own home outside the data folder is neither created nor given new
        // permissions.
        if (name == QLatin1String("HOME") && value.startsWith(DataDir())) {
            QDir().mkpath(value);
            QFile::setPermissions(value, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv(name.toLatin1().constData(), QFile::encodeName(value));
    }
}
