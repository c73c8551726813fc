/*
 * Turns the settings of a database dump into text for outside tools: file names, a SQL Server
 * BACKUP statement, and the argument list and printable command line of pg_dump. The functions
 * keep no state and run nothing. An integer picks the backup variant or dump format, and a value
 * without a case of its own falls to the default branch instead of failing.
 */
#include "agent/tasks/SqlDump.h"

QString DumpFileBaseName(const QString& database)
{
    QString name = database;
    // Each replacement is one character for one, so "sales/2024" becomes "sales_2024" and the
    // length stays the same.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    // An empty name becomes "_" and ".." becomes "_..", which no longer means the parent folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name.prepend(QLatin1Char('_'));
    return name;
}

QString SqlServerDumpSuffix(int variant)
{
    switch (variant) {
    case 1:
        return QStringLiteral("_deff.backup");
    case 2:
        return QStringLiteral("_log.backup");
    default:
        return QStringLiteral("_full.backup");
    }
}

QString SqlServerBackupStatement(int variant, const QString& database, const QString& file)
{
    // Doubling "]" keeps it inside the identifier: a]b becomes [a]]b]. The copy is needed because
    // replace() edits in place and the parameter is const.
    const QString name = QLatin1Char('[') +
                         QString(database).replace(QLatin1Char(']'), QStringLiteral("]]")) +
                         QStringLiteral("] ");
    const QString disk = QStringLiteral("TO DISK='") +
                         QString(file).replace(QLatin1Char('\''), QStringLiteral("''")) +
                         QStringLiteral("' ");
    switch (variant) {
    case 1:
        // INIT overwrites the backup sets already in the file instead of appending to them.
        return QStringLiteral("BACKUP DATABASE ") + name + disk +
               QStringLiteral("WITH DIFFERENTIAL,INIT,NOUNLOAD,NOSKIP,STATS=10,NOFORMAT");
    case 2:
        return QStringLiteral("BACKUP LOG ") + name + disk +
               QStringLiteral("WITH INIT,NOUNLOAD,NOSKIP,STATS=10");
    default:
        return QStringLiteral("BACKUP DATABASE ") + name + disk +
               QStringLiteral("WITH INIT,NOUNLOAD,NOSKIP,STATS=10,NOFORMAT");
    }
}

QString PgDumpFormatLetter(int format)
{
    switch (format) {
    case 0:
        return QStringLiteral("c");
    case 1:
        return QStringLiteral("t");
    default:
        return QStringLiteral("p");
    }
}

QStringList PgDumpArguments(const QString& server, int port, const QString& user, int format,
                            const QString& dumpFile, const QString& database)
{
    // With -w pg_dump never prompts for a password, so a missing one fails the run instead of
    // leaving it waiting for input.
    return {QStringLiteral("-h"),
            server,
            QStringLiteral("-p"),
            QString::number(port),
            QStringLiteral("-U"),
            user,
            QStringLiteral("-F"),
            PgDumpFormatLetter(format),
            QStringLiteral("-w"),
            QStringLiteral("-b"),
            QStringLiteral("-v"),
            QStringLiteral("-f"),
            dumpFile,
            QStringLiteral("--"),
            database};
}

QString PgDumpCommandText(const QString& program, const QStringList& args)
{
    // Arguments that begin with "-" stay bare and other non-empty ones get quotes, as in "pg_dump"
    // -h "localhost" -p "5432".
    QStringList words{QLatin1Char('"') + program + QLatin1Char('"')};
    for (const QString& arg : args)
        words << (arg.startsWith(QLatin1Char('-')) || arg.isEmpty()
                      ? arg
                      : QLatin1Char('"') + arg + QLatin1Char('"'));
    return words.join(QLatin1Char(' '));
}
