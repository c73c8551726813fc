/*
 * Sets up, runs and tears down a private PostgreSQL server for tests. The constructor does all the
 * work in order: find the tools, hand the folder over if needed, write the password file, initdb,
 * start. It throws nothing of its own; a step that fails leaves its reason in error() and ok()
 * false, so a test checks ok() before it uses psql() or the socket folder. The server tools go
 * through run(), which switches account when the test is root, while psql runs as the test's own
 * account and logs in with the password.
 */
#pragma once

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// A throwaway PostgreSQL cluster for one test program: initdb into a temporary folder, a server
// that listens on a Unix socket in that folder only (no TCP port to collide with), password
// authentication for the superuser. Stopped and removed with the object. As root, the server
// runs as the "postgres" account, as PostgreSQL requires.
class PgCluster final
{
public:
    static constexpr const char* Superuser = "postgres";
    static constexpr const char* Password = "pg-test-secret";

    PgCluster()
    {
        m_bin = binDirectory();
        if (m_bin.isEmpty()) {
            m_error = QStringLiteral("no PostgreSQL server installed");
            return;
        }
        m_dir.setAutoRemove(true);
        if (::geteuid() == 0) {
            const passwd* account = ::getpwnam("postgres");
            if (!account) {
                m_error = QStringLiteral("no postgres account");
                return;
            }
            // Put before each command by run(). The "--" ends runuser's own options, so that "-D"
            // and the like reach the PostgreSQL tool.
            m_runAs = {QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                       QStringLiteral("--")};
            // A QTemporaryDir is open to its owner only, so the postgres account could not even
            // enter it otherwise.
            if (::chown(QFile::encodeName(m_dir.path()).constData(), account->pw_uid, account->pw_gid) != 0) {
                m_error = QStringLiteral("cannot hand the folder to postgres");
                return;
            }
        }
        QFile pw(m_dir.filePath(QStringLiteral("pw")));
        if (!pw.open(QIODevice::WriteOnly) || pw.write(Password) < 0) {
            m_error = QStringLiteral("cannot write the password file");
            return;
        }
        // Closing flushes the password to disk before initdb reads it.
        pw.close();
        // Under root, initdb runs as postgres and reads a file that root owns, so it needs the
        // right to read for others.
        pw.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), QString::fromLatin1(Superuser),
                  QStringLiteral("--auth-local=scram-sha-256"), QStringLiteral("--auth-host=scram-sha-256"),
                  QStringLiteral("--pwfile=") + pw.fileName(), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--no-locale")}))
            return;
        // With "-w" pg_ctl returns once the server accepts connections, so ok() means that a test
        // can connect at once. Without TCP the port number only becomes part of the socket's file
        // name, so clusters in different folders can share it; it is also libpq's default.
        m_started =
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"),
                 m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-o"),
                 QStringLiteral("-c listen_addresses= -c unix_socket_directories=") + m_dir.path() +
                     QStringLiteral(" -p 5432"),
                 QStringLiteral("start")});
    }

    ~PgCluster()
    {
        // The quick stop skips the final checkpoint, which is no loss for data about to be
        // deleted. The folder goes after this body, when m_dir is destroyed, so the server has
        // been told to stop first.
        if (m_started)
            run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                                           QStringLiteral("immediate"), QStringLiteral("stop")});
    }

    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool ok() const { return m_started; }
    const QString& error() const { return m_error; }
    // The "host" to give libpq and the ODBC driver: the socket's folder.
    QString socketDirectory() const { return m_dir.path(); }
    QString binDirectory() const
    {
        QStringList versions =
            QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Compares as numbers, so that 16 counts as newer than 9; as text "9" would come last. A
        // folder whose name is not a number counts as 0 and is chosen only when there is no
        // numbered one.
        std::sort(versions.begin(), versions.end(),
                  [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        return versions.isEmpty()
                   ? QString()
                   : QStringLiteral("/usr/lib/postgresql/") + versions.last() + QStringLiteral("/bin/");
    }

    // Runs SQL through psql as the superuser; its output (unaligned, tuples only) or nullopt.
    std::optional<QString> psql(const QString& sql,
                                const QString& database = QStringLiteral("postgres")) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The server asks for the password on its socket too, and there is nobody to type it at a
        // prompt.
        env.insert(QStringLiteral("PGPASSWORD"), QString::fromLatin1(Password));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("psql"),
                      {QStringLiteral("-h"), socketDirectory(), QStringLiteral("-U"),
                       QString::fromLatin1(Superuser), QStringLiteral("-d"), database, QStringLiteral("-v"),
                       QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-At"), QStringLiteral("-c"), sql});
        // A failure does not change error(), which tells only about the cluster itself.
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private:
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }

    bool run(const QString& tool, const QStringList& args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The folder the test was started in may be closed to the postgres account; this one
        // belongs to it.
        process.setWorkingDirectory(m_dir.path());
        // When not root m_runAs is empty, and the first element is the tool's full path.
        const QStringList command = m_runAs + QStringList{m_bin + tool} + args;
        process.start(command.first(), command.mid(1));
        // waitForFinished is also false when the program could not be started; the message then
        // has the tool's name and no output.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            m_error = tool + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
            return false;
        }
        return true;
    }

    QTemporaryDir m_dir;
    QString m_bin;
    QStringList m_runAs;
    QString m_error;
    bool m_started = false;
};
