#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include "shared/Paths.h"

// Real accounts for the tests of access between users: a member of the data folder's group (a
// desktop user the administrator let in) and an outsider. Made when missing, which takes root, as
// the tests have in CI; they stay on the machine for the next run.
namespace TestAccounts {

inline const QString MemberName = QStringLiteral("mstowly-member");
inline const QString OutsiderName = QStringLiteral("mstowly-outsider");

struct Account
{
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;

    bool valid() const { return uid != 0; }

    // The command line that runs `program` as this account, with its own groups.
    QStringList command(const QString& program, const QStringList& args) const
    {
        return QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                           QStringLiteral("--init-groups"), QStringLiteral("--")}
               << program << args;
    }
};

inline bool run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, args);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Another test program may be making the same account at the same moment, and the tools refuse
// while another holds the account files' lock: whoever made it, it is there afterwards.
template<typename Exists>
bool makeOnce(Exists exists, const QString& tool, const QStringList& args)
{
    for (int attempt = 0; attempt < 20 && !exists(); ++attempt)
        if (!run(tool, args))
            QThread::msleep(250);
    return exists();
}

inline bool ensureDataGroup()
{
    return makeOnce([] { return ::getgrnam(DataGroupName) != nullptr; }, QStringLiteral("groupadd"),
                    {QStringLiteral("--system"), QString::fromLatin1(DataGroupName)});
}

inline Account lookUp(const QString& name)
{
    const passwd* user = ::getpwnam(name.toLocal8Bit().constData());
    return user ? Account{name, user->pw_uid, user->pw_gid} : Account{};
}

// A system account without a home or a shell; the member also in the data folder's group.
inline Account ensureUser(const QString& name, bool member)
{
    if (member && !ensureDataGroup())
        return {};
    QStringList args{QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                     QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin")};
    if (member)
        args << QStringLiteral("--groups") << QString::fromLatin1(DataGroupName);
    if (!makeOnce([&name] { return lookUp(name).valid(); }, QStringLiteral("useradd"), args << name))
        return {};
    if (member)
        makeOnce(
            [&name] {
                const group* users = ::getgrnam(DataGroupName);
                if (!users)
                    return false;
                for (char** m = users->gr_mem; *m; ++m)
                    if (name == QString::fromLocal8Bit(*m))
                        return true;
                return false;
            },
            QStringLiteral("usermod"),
            {QStringLiteral("--append"), QStringLiteral("--groups"), QString::fromLatin1(DataGroupName),
             name});
    return lookUp(name);
}

// A copy of a program every account can run (the build folder may lie under a private home).
inline bool copyForAll(const QString& program, const QString& copy)
{
    QFile::remove(copy);
    return QFile::copy(program, copy) &&
           QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
}

// A folder every account can pass through, for the copies and the data folders of the tests.
inline bool openForAll(const QString& folder)
{
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                             QFile::ExeOther);
}

} // namespace TestAccounts
