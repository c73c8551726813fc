/*
 * Restores PostgreSQL dumps and lists databases and tables by running psql and pg_restore as child
 * processes. SQL of its own goes through runScript, which binds names as psql variables, mostly
 * while connected to the maintenance database. A restore detects the dump's format, checks a plain
 * script, asks whether the database exists, creates a database and fills it; when replacing, it
 * then drops the old database and renames the new one. No state is kept between calls: each gets
 * its connection settings from the caller and reports through its result or an error string.
 */
#include "restore/PostgresRestore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>

#include "restore/ProgramRun.h"

namespace {

// The password travels in the child's environment, because command line arguments can be seen in
// the process list.
ChildProcess::Environment environmentOf(const PgConnection& connection)
{
    ChildProcess::Environment environment;
    if (!connection.password.isEmpty())
        environment.append({QStringLiteral("PGPASSWORD"), connection.password});
    return environment;
}

// These options mean the same to psql and pg_restore. An empty server or user is left out, which
// leaves the choice to libpq's defaults; the port is given each time.
QStringList connectionArgs(const PgConnection& connection)
{
    QStringList args;
    if (!connection.server.isEmpty())
        args << QStringLiteral("-h") << connection.server;
    args << QStringLiteral("-p") << QString::number(connection.port);
    if (!connection.user.isEmpty())
        args << QStringLiteral("-U") << connection.user;
    // Never prompt for a password: nobody is there to answer, so a missing one must end as an
    // error instead of a wait.
    args << QStringLiteral("-w");
    return args;
}

// Runs an SQL script with psql against `database`, with names bound as psql variables (the script
// quotes them as :'name' or :"name"); what psql printed.
ProgramResult runScript(const PgConnection& connection, const QString& database,
                        const QList<std::pair<QString, QString>>& variables, const QString& sql)
{
    // The SQL goes through a file because psql does not expand its variables in a -c command. The
    // file is deleted with this object, after the run has returned.
    QTemporaryFile script;
    // psql opens the script by name, so it must be flushed out of Qt's buffer before the start.
    if (!script.open() || script.write(sql.toUtf8()) < 0 || !script.flush()) {
        ProgramResult result;
        result.error = script.errorString();
        return result;
    }
    const QString psql = FindProgram(QStringLiteral("psql"), connection.programsBeside);
    QStringList args = connectionArgs(connection);
    // -X skips the user's psqlrc, and -At prints bare rows without headers or alignment, so
    // callers can split the output by lines. Without ON_ERROR_STOP psql would carry on after a
    // failed statement and still exit with 0.
    args << QStringLiteral("-X") << QStringLiteral("-q") << QStringLiteral("-At") << QStringLiteral("-v")
         << QStringLiteral("ON_ERROR_STOP=1");
    // psql splits at the first "=", so a value may itself contain one.
    for (const auto& [name, value] : variables)
        args << QStringLiteral("-v") << name + QLatin1Char('=') + value;
    args << QStringLiteral("-d") << PgDatabaseConninfo(database) << QStringLiteral("-f") << script.fileName();
    return RunRestoreProgram(psql.isEmpty() ? QStringLiteral("psql") : psql, args, environmentOf(connection),
                             {});
}

// `database` is where psql connects; `target` is the name the script works on. They are usually
// different.
ProgramResult runScript(const PgConnection& connection, const QString& database, const QString& target,
                        const QString& sql)
{
    return runScript(connection, database, {{QStringLiteral("target"), target}}, sql);
}

// The server refuses to drop or rename the database a session is connected to, so such statements
// are run from this one.
const QString MaintenanceDatabase = QStringLiteral("postgres");

} // namespace

// psql and pg_restore read a -d value that contains "=" as a connection string. Wrapping the name
// keeps any name a mere name.
QString PgDatabaseConninfo(const QString& database)
{
    QString quoted = database;
    // Backslashes are doubled first; the other way round, those added before quotes would be
    // doubled too. The name o'b\c becomes dbname='o\'b\\c'.
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return QStringLiteral("dbname='") + quoted + QLatin1Char('\'');
}

// Decides by the content, not the file's extension. A file that cannot be opened counts as plain;
// in a restore PlainDumpProblem then reports the reason.
PgDumpFormat DetectPgDumpFormat(const QString& file)
{
    QFile dump(file);
    if (!dump.open(QIODevice::ReadOnly))
        return PgDumpFormat::Plain;
    const QByteArray head = dump.read(512);
    if (head.startsWith("PGDMP"))
        return PgDumpFormat::Custom;
    // A tar header carries "ustar" at offset 257, so 257 + 5 = 262 bytes are needed to see it.
    if (head.size() >= 262 && head.mid(257, 5) == "ustar")
        return PgDumpFormat::Tar;
    return PgDumpFormat::Plain;
}

// Returns an empty string on success, also when there is no such database. Any failure of the
// first form leads to the second, and only the second one's error is reported.
QString DropPostgresDatabase(const PgConnection& connection, const QString& database)
{
    // Sessions are ended by the server itself from PostgreSQL 13 on; an older one drops a database
    // nobody is in.
    ProgramResult dropped = runScript(connection, MaintenanceDatabase, database,
                                      QStringLiteral("DROP DATABASE IF EXISTS :\"target\" WITH (FORCE);\n"));
    if (!dropped.ok())
        dropped = runScript(connection, MaintenanceDatabase, database,
                            QStringLiteral("DROP DATABASE IF EXISTS :\"target\";\n"));
    return dropped.ok() ? QString() : dropped.failure(QStringLiteral("psql (DROP DATABASE)"));
}

// An empty list can mean no match or a failure; *error is written only on failure, so the caller
// should pass it in empty.
QStringList PgDatabasesStartingWith(const PgConnection& connection, const QString& prefix, QString* error)
{
    // left() compares literally, whereas LIKE would take "_" and "%" in the prefix as wildcards.
    // An empty prefix matches every database.
    const ProgramResult listed = runScript(
        connection, MaintenanceDatabase, prefix,
        QStringLiteral(
            "SELECT datname FROM pg_database WHERE left(datname, length(:'target')) = :'target';\n"));
    if (!listed.ok()) {
        *error = listed.failure(QStringLiteral("psql"));
        return {};
    }
    QStringList names;
    for (const QByteArray& line : listed.output.split('\n'))
        if (!line.trimmed().isEmpty())
            names << QString::fromUtf8(line.trimmed());
    return names;
}

// Reads the script line by line and returns an empty string when it finds nothing to refuse,
// otherwise the reason, which may also be that the file cannot be opened.
QString PlainDumpProblem(const QString& file)
{
    QFile script(file);
    if (!script.open(QIODevice::ReadOnly))
        return script.errorString();
    // Rows of COPY data may start with a backslash ("\N" is a null in the first column), so they
    // must not be taken for psql commands.
    bool inCopy = false;
    static const QRegularExpression copyStart(QStringLiteral("^COPY .* FROM stdin;\\s*$"));
    while (!script.atEnd()) {
        const QByteArray line = script.readLine();
        if (inCopy) {
            // The end of the data, with either line ending or as the last line of a file without
            // one.
            if (line == "\\.\n" || line == "\\.\r\n" || line == "\\.")
                inCopy = false;
            continue;
        }
        // The cheap prefix test spares most lines the decoding and the pattern. readLine keeps the
        // line end, which the pattern's \s* absorbs.
        if (line.startsWith("COPY ") && copyStart.match(QString::fromUtf8(line)).hasMatch()) {
            inCopy = true;
            continue;
        }
        if (line.startsWith('\\')) {
            // Only the first word is compared: "\connect app" gives "\connect".
            const QByteArray command = line.trimmed().split(' ').value(0);
            if (command != "\\connect" && command != "\\restrict" && command != "\\unrestrict")
                return QStringLiteral("в дампе команда psql ") + QString::fromUtf8(command) +
                       QStringLiteral(", которой не пишет pg_dump");
        }
    }
    return {};
}

// All checks come before the first change on the server. After CREATE DATABASE each failure path
// says what became of the new database: dropped, not dropped, or kept under its temporary name.
PgRestoreResult RestorePostgresDump(const QString& dumpFile, const PgConnection& connection,
                                    const QString& database, bool clean, const std::function<bool()>& cancel)
{
    PgRestoreResult result;
    if (database.isEmpty()) {
        result.lines << QStringLiteral("Ошибка! Не указана база данных для восстановления");
        return result;
    }
    const PgDumpFormat format = DetectPgDumpFormat(dumpFile);
    if (format == PgDumpFormat::Plain) {
        // A script is run by psql, whose own commands can do anything the account can: only what
        // pg_dump writes is let through.
        if (const QString problem = PlainDumpProblem(dumpFile); !problem.isEmpty()) {
            result.lines << QStringLiteral("Ошибка! Дамп не восстанавливается: ") + problem;
            return result;
        }
    }
    // This is also the first contact with the server, so a wrong host or login shows up here as a
    // connection error.
    const ProgramResult exists =
        runScript(connection, MaintenanceDatabase, database,
                  QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = :'target';\n"));
    if (!exists.ok()) {
        result.lines << QStringLiteral("Ошибка подключения к серверу PostgreSQL: ") +
                            exists.failure(QStringLiteral("psql"));
        return result;
    }
    // Anything but a plain "0" counts as existing, so an unexpected answer leads to a refusal or a
    // replacement by way of a temporary database.
    const bool replacing = QString::fromUtf8(exists.output).trimmed() != QStringLiteral("0");
    if (replacing && !clean) {
        result.lines << QStringLiteral("Ошибка! База данных ") + database +
                            QStringLiteral(" уже существует; чтобы заменить ее, укажите --clean");
        return result;
    }
    // A database that is replaced stays as it is until the new one is complete: the dump goes into
    // a database of its own name first, which then takes the place of the old one.
    const QString work = replacing ? QStringLiteral("mst_restore_%1_%2")
                                         .arg(QCoreApplication::applicationPid())
                                         .arg(QDateTime::currentMSecsSinceEpoch() % 1000000000)
                                   : database;
    // Process 4321 at 1700000123456 ms gets the temporary name mst_restore_4321_123456. A name
    // already taken makes CREATE fail, so from here on `work` is a database this call made itself,
    // which is what allows dropping it after a failed restore.
    const ProgramResult created =
        runScript(connection, MaintenanceDatabase, work, QStringLiteral("CREATE DATABASE :\"target\";\n"));
    if (!created.ok()) {
        result.lines << QStringLiteral("Ошибка создания базы данных ") + work + QStringLiteral(": ") +
                            created.failure(QStringLiteral("psql"));
        return result;
    }
    result.lines << QStringLiteral("Создана база данных ") + work;
    ProgramResult restored;
    QString name;
    if (format == PgDumpFormat::Plain) {
        name = QStringLiteral("psql");
        const QString psql = FindProgram(name, connection.programsBeside);
        QStringList args = connectionArgs(connection);
        // The dump itself is the script here, so runScript does not fit; unlike its runs, this one
        // can be cancelled.
        args << QStringLiteral("-X") << QStringLiteral("-q") << QStringLiteral("-v")
             << QStringLiteral("ON_ERROR_STOP=1") << QStringLiteral("-d") << PgDatabaseConninfo(work)
             << QStringLiteral("-f") << dumpFile;
        restored = RunRestoreProgram(psql.isEmpty() ? name : psql, args, environmentOf(connection), cancel);
    } else {
        name = QStringLiteral("pg_restore");
        const QString program = FindProgram(name, connection.programsBeside);
        QStringList args = connectionArgs(connection);
        // Without --exit-on-error pg_restore goes on past errors and leaves an incomplete
        // database. The "--" keeps a file name that begins with "-" from being read as an option.
        args << QStringLiteral("--exit-on-error") << QStringLiteral("-F")
             << (format == PgDumpFormat::Custom ? QStringLiteral("c") : QStringLiteral("t"))
             << QStringLiteral("-d") << PgDatabaseConninfo(work) << QStringLiteral("--") << dumpFile;
        restored =
            RunRestoreProgram(program.isEmpty() ? name : program, args, environmentOf(connection), cancel);
    }
    if (!restored.ok()) {
        result.lines << QStringLiteral("Ошибка восстановления базы данных ") + database +
                            QStringLiteral(": ") + restored.failure(name);
        // The drop takes no cancel, so a request to stop does not prevent the cleanup.
        if (const QString failure = DropPostgresDatabase(connection, work); failure.isEmpty())
            result.lines << QStringLiteral("Недовосстановленная база данных ") + work +
                                QStringLiteral(" удалена");
        else
            result.lines << QStringLiteral("Недовосстановленная база данных ") + work +
                                QStringLiteral(" не удалена: ") + failure;
        if (replacing)
            result.lines << QStringLiteral("Прежняя база данных ") + database +
                                QStringLiteral(" осталась без изменений");
        return result;
    }
    if (replacing) {
        // If the old database cannot be dropped, the restored one is kept and the journal gives
        // its temporary name, so the work is not lost.
        if (const QString failure = DropPostgresDatabase(connection, database); !failure.isEmpty()) {
            result.lines << QStringLiteral("Ошибка удаления прежней базы данных ") + database +
                                QStringLiteral(": ") + failure +
                                QStringLiteral("; восстановленная база осталась под именем ") + work;
            return result;
        }
        // The old database is gone by now and `work` holds the only copy, so a failed rename must
        // not drop it; the message names it instead.
        const ProgramResult renamed =
            runScript(connection, MaintenanceDatabase,
                      {{QStringLiteral("work"), work}, {QStringLiteral("target"), database}},
                      QStringLiteral("ALTER DATABASE :\"work\" RENAME TO :\"target\";\n"));
        if (!renamed.ok()) {
            result.lines << QStringLiteral("Ошибка переименования базы данных ") + work +
                                QStringLiteral(" в ") + database + QStringLiteral(": ") +
                                renamed.failure(QStringLiteral("psql"));
            return result;
        }
        result.lines << QStringLiteral("Прежняя база данных ") + database +
                            QStringLiteral(" заменена восстановленной");
    }
    result.lines << QStringLiteral("База данных ") + database + QStringLiteral(" восстановлена (") + name +
                        QLatin1Char(')');
    result.ok = true;
    return result;
}

// Lists the tables from the dump alone: no server is contacted, and the connection only tells
// where to look for pg_restore. *error is set only on failure.
QStringList PgDumpTables(const QString& dumpFile, const PgConnection& connection, QString* error)
{
    QStringList tables;
    if (DetectPgDumpFormat(dumpFile) == PgDumpFormat::Plain) {
        QFile script(dumpFile);
        if (!script.open(QIODevice::ReadOnly)) {
            *error = script.errorString();
            return {};
        }
        // Takes the name up to a blank or parenthesis, and the quotes are removed afterwards:
        // CREATE TABLE public."Items" ( gives public.Items.
        static const QRegularExpression create(QStringLiteral("^CREATE TABLE ([^ (]+)"));
        while (!script.atEnd()) {
            const QString line = QString::fromUtf8(script.readLine());
            if (const auto match = create.match(line); match.hasMatch())
                tables << match.captured(1).remove(u'"');
        }
    } else {
        const QString program = FindProgram(QStringLiteral("pg_restore"), connection.programsBeside);
        const ProgramResult listed =
            RunRestoreProgram(program.isEmpty() ? QStringLiteral("pg_restore") : program,
                              {QStringLiteral("-l"), QStringLiteral("--"), dumpFile}, {}, {}, 16 << 20);
        if (!listed.ok()) {
            *error = listed.failure(QStringLiteral("pg_restore -l"));
            return {};
        }
        // "123; 1259 16390 TABLE public items owner"; the table's data is "TABLE DATA public items owner".
        static const QRegularExpression entry(
            QStringLiteral("^\\d+; \\d+ \\d+ TABLE (?!DATA )(\\S+) (\\S+) "));
        // The sample entry above gives "public.items". Without the lookahead its TABLE DATA line
        // would match as well and yield "DATA.public".
        for (const QByteArray& line : listed.output.split('\n'))
            if (const auto match = entry.match(QString::fromUtf8(line)); match.hasMatch())
                tables << match.captured(1) + QLatin1Char('.') + match.captured(2);
    }
    tables.sort();
    return tables;
}

QStringList PgDatabaseTables(const PgConnection& connection, const QString& database, QString* error)
{
    // pg_tables shows only the database of the session, so this script connects to the database
    // itself and not to the maintenance one.
    const ProgramResult listed = runScript(
        connection, database, database,
        QStringLiteral("SELECT schemaname || '.' || tablename FROM pg_tables WHERE schemaname NOT IN "
                       "('pg_catalog', 'information_schema') ORDER BY 1;\n"));
    if (!listed.ok()) {
        *error = listed.failure(QStringLiteral("psql"));
        return {};
    }
    QStringList tables;
    for (const QByteArray& line : listed.output.split('\n'))
        if (!line.trimmed().isEmpty())
            tables << QString::fromUtf8(line.trimmed());
    // The server orders by its collation while QStringList sorts by character codes; sorting again
    // gives the same order as PgDumpTables, so the two lists can be compared.
    tables.sort();
    return tables;
}
