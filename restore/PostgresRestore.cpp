#include "restore/PostgresRestore.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>

#include "restore/ProgramRun.h"

namespace {

ChildProcess::Environment environmentOf(const PgConnection& connection)
{
    ChildProcess::Environment environment;
    if (!connection.password.isEmpty())
        environment.append({QStringLiteral("PGPASSWORD"), connection.password});
    return environment;
}

QStringList connectionArgs(const PgConnection& connection)
{
    QStringList args;
    if (!connection.server.isEmpty())
        args << QStringLiteral("-h") << connection.server;
    args << QStringLiteral("-p") << QString::number(connection.port);
    if (!connection.user.isEmpty())
        args << QStringLiteral("-U") << connection.user;
    args << QStringLiteral("-w");
    return args;
}

// Runs an SQL script with psql against `database`, the name `target` bound as a psql variable
// (the script quotes it as :'target' or :"target"); what psql printed.
ProgramResult runScript(const PgConnection& connection, const QString& database, const QString& target,
                        const QString& sql)
{
    QTemporaryFile script;
    if (!script.open() || script.write(sql.toUtf8()) < 0 || !script.flush()) {
        ProgramResult result;
        result.error = script.errorString();
        return result;
    }
    const QString psql = FindProgram(QStringLiteral("psql"), connection.programsBeside);
    QStringList args = connectionArgs(connection);
    args << QStringLiteral("-X") << QStringLiteral("-q") << QStringLiteral("-At") << QStringLiteral("-v")
         << QStringLiteral("ON_ERROR_STOP=1") << QStringLiteral("-v") << QStringLiteral("target=") + target
         << QStringLiteral("-d") << PgDatabaseConninfo(database) << QStringLiteral("-f") << script.fileName();
    return RunRestoreProgram(psql.isEmpty() ? QStringLiteral("psql") : psql, args, environmentOf(connection),
                             {});
}

const QString MaintenanceDatabase = QStringLiteral("postgres");

} // namespace

QString PgDatabaseConninfo(const QString& database)
{
    QString quoted = database;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return QStringLiteral("dbname='") + quoted + QLatin1Char('\'');
}

PgDumpFormat DetectPgDumpFormat(const QString& file)
{
    QFile dump(file);
    if (!dump.open(QIODevice::ReadOnly))
        return PgDumpFormat::Plain;
    const QByteArray head = dump.read(512);
    if (head.startsWith("PGDMP"))
        return PgDumpFormat::Custom;
    if (head.size() >= 262 && head.mid(257, 5) == "ustar")
        return PgDumpFormat::Tar;
    return PgDumpFormat::Plain;
}

QString DropPostgresDatabase(const PgConnection& connection, const QString& database)
{
    const ProgramResult dropped =
        runScript(connection, MaintenanceDatabase, database,
                  QStringLiteral("DROP DATABASE IF EXISTS :\"target\" WITH (FORCE);\n"));
    return dropped.ok() ? QString() : dropped.failure(QStringLiteral("psql (DROP DATABASE)"));
}

PgRestoreResult RestorePostgresDump(const QString& dumpFile, const PgConnection& connection,
                                    const QString& database, bool clean, const std::function<bool()>& cancel)
{
    PgRestoreResult result;
    if (database.isEmpty()) {
        result.lines << QStringLiteral("Ошибка! Не указана база данных для восстановления");
        return result;
    }
    const ProgramResult exists =
        runScript(connection, MaintenanceDatabase, database,
                  QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = :'target';\n"));
    if (!exists.ok()) {
        result.lines << QStringLiteral("Ошибка подключения к серверу PostgreSQL: ") +
                            exists.failure(QStringLiteral("psql"));
        return result;
    }
    if (QString::fromUtf8(exists.output).trimmed() != QStringLiteral("0")) {
        if (!clean) {
            result.lines << QStringLiteral("Ошибка! База данных ") + database +
                                QStringLiteral(" уже существует; чтобы заменить ее, укажите --clean");
            return result;
        }
        if (const QString failure = DropPostgresDatabase(connection, database); !failure.isEmpty()) {
            result.lines << QStringLiteral("Ошибка удаления базы данных ") + database + QStringLiteral(": ") +
                                failure;
            return result;
        }
        result.lines << QStringLiteral("Прежняя база данных ") + database + QStringLiteral(" удалена");
    }
    const ProgramResult created = runScript(connection, MaintenanceDatabase, database,
                                            QStringLiteral("CREATE DATABASE :\"target\";\n"));
    if (!created.ok()) {
        result.lines << QStringLiteral("Ошибка создания базы данных ") + database + QStringLiteral(": ") +
                            created.failure(QStringLiteral("psql"));
        return result;
    }
    result.lines << QStringLiteral("Создана база данных ") + database;
    const PgDumpFormat format = DetectPgDumpFormat(dumpFile);
    ProgramResult restored;
    QString name;
    if (format == PgDumpFormat::Plain) {
        name = QStringLiteral("psql");
        const QString psql = FindProgram(name, connection.programsBeside);
        QStringList args = connectionArgs(connection);
        args << QStringLiteral("-X") << QStringLiteral("-q") << QStringLiteral("-v")
             << QStringLiteral("ON_ERROR_STOP=1") << QStringLiteral("-d") << PgDatabaseConninfo(database)
             << QStringLiteral("-f") << dumpFile;
        restored = RunRestoreProgram(psql.isEmpty() ? name : psql, args, environmentOf(connection), cancel);
    } else {
        name = QStringLiteral("pg_restore");
        const QString program = FindProgram(name, connection.programsBeside);
        QStringList args = connectionArgs(connection);
        args << QStringLiteral("--exit-on-error") << QStringLiteral("-F")
             << (format == PgDumpFormat::Custom ? QStringLiteral("c") : QStringLiteral("t"))
             << QStringLiteral("-d") << PgDatabaseConninfo(database) << QStringLiteral("--") << dumpFile;
        restored =
            RunRestoreProgram(program.isEmpty() ? name : program, args, environmentOf(connection), cancel);
    }
    if (!restored.ok()) {
        result.lines << QStringLiteral("Ошибка восстановления базы данных ") + database +
                            QStringLiteral(": ") + restored.failure(name);
        if (const QString failure = DropPostgresDatabase(connection, database); failure.isEmpty())
            result.lines << QStringLiteral("Недовосстановленная база данных ") + database +
                                QStringLiteral(" удалена");
        else
            result.lines << QStringLiteral("Недовосстановленная база данных ") + database +
                                QStringLiteral(" не удалена: ") + failure;
        return result;
    }
    result.lines << QStringLiteral("База данных ") + database + QStringLiteral(" восстановлена (") + name +
                        QLatin1Char(')');
    result.ok = true;
    return result;
}

QStringList PgDumpTables(const QString& dumpFile, const PgConnection& connection, QString* error)
{
    QStringList tables;
    if (DetectPgDumpFormat(dumpFile) == PgDumpFormat::Plain) {
        QFile script(dumpFile);
        if (!script.open(QIODevice::ReadOnly)) {
            *error = script.errorString();
            return {};
        }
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
        for (const QByteArray& line : listed.output.split('\n'))
            if (const auto match = entry.match(QString::fromUtf8(line)); match.hasMatch())
                tables << match.captured(1) + QLatin1Char('.') + match.captured(2);
    }
    tables.sort();
    return tables;
}

QStringList PgDatabaseTables(const PgConnection& connection, const QString& database, QString* error)
{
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
    tables.sort();
    return tables;
}
