/*
 * Composes one T-SQL batch that restores a backup as a named database and runs it over ODBC.
 * RestoreSqlServerBackup refuses an unfit name first, then logs in to master and sends what
 * SqlServerRestoreBatch wrote. The list of files in the backup and the MOVE clauses are worked out
 * on the server by the batch, so this side does not open the backup.
 */
#include "restore/SqlServerRestore.h"

namespace {

// Inside the literal a quote is written twice: O'Neil becomes N'O''Neil'.
QString literal(QString text)
{
    return QStringLiteral("N'") + text.replace(u'\'', QStringLiteral("''")) + u'\'';
}

} // namespace

QString SqlServerDatabaseNameProblem(const QString& database)
{
    if (database.trimmed().isEmpty())
        return QStringLiteral("не указана база данных для восстановления");
    // size() counts UTF-16 units, the same measure as sysname, which is nvarchar(128).
    if (database.size() > 128)
        return QStringLiteral("имя базы данных длиннее 128 знаков");
    for (const QChar c : database)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            return QStringLiteral("имя базы данных ") + database +
                   QStringLiteral(" содержит знак, недопустимый в имени файла: ") + c;
    // Both names pass the character test above, yet they stand for folders.
    if (database == QStringLiteral(".") || database == QStringLiteral(".."))
        return QStringLiteral("недопустимое имя базы данных ") + database;
    return {};
}

QString SqlServerRestoreBatch(const QString& database, const QString& backupFile, bool replace)
{
    // RESTORE FILELISTONLY's columns as SQL Server 2016 and later give them.
    return QStringLiteral(
               "SET NOCOUNT ON;\n"
               "DECLARE @db sysname = %1;\n"
               "DECLARE @file nvarchar(4000) = %2;\n"
               "IF DB_ID(@db) IS NOT NULL AND %3 = 0 THROW 50000, N'База данных уже существует', 1;\n"
               "DECLARE @data nvarchar(4000) = CONVERT(nvarchar(4000), "
               "SERVERPROPERTY('InstanceDefaultDataPath'));\n"
               "DECLARE @log nvarchar(4000) = CONVERT(nvarchar(4000), "
               "SERVERPROPERTY('InstanceDefaultLogPath'));\n"
               "DECLARE @files TABLE (LogicalName nvarchar(128), PhysicalName nvarchar(260), Type char(1), "
               "FileGroupName nvarchar(128), Size numeric(20,0), MaxSize numeric(20,0), FileId bigint, "
               "CreateLSN numeric(25,0), DropLSN numeric(25,0), UniqueId uniqueidentifier, ReadOnlyLSN "
               "numeric(25,0), "
               "ReadWriteLSN numeric(25,0), BackupSizeInBytes bigint, SourceBlockSize int, FileGroupId int, "
               "LogGroupGUID uniqueidentifier, DifferentialBaseLSN numeric(25,0), DifferentialBaseGUID "
               "uniqueidentifier, "
               "IsReadOnly bit, IsPresent bit, TDEThumbprint varbinary(32), SnapshotUrl nvarchar(360));\n"
               "INSERT INTO @files EXEC (N'RESTORE FILELISTONLY FROM DISK = N''' + REPLACE(@file, N'''', "
               "N'''''') + "
               "N'''');\n"
               "DECLARE @move nvarchar(max) = N'';\n"
               "SELECT @move = @move + N', MOVE N''' + REPLACE(LogicalName, N'''', N'''''') + N''' TO N''' + "
               "REPLACE(CASE WHEN Type = 'L' THEN @log ELSE @data END + @db + N'_' + CAST(FileId AS "
               "nvarchar(20)) + "
               "CASE WHEN Type = 'L' THEN N'.ldf' ELSE N'.mdf' END, N'''', N'''''') + N'''' FROM @files;\n"
               "DECLARE @sql nvarchar(max) = N'RESTORE DATABASE ' + QUOTENAME(@db) + N' FROM DISK = N''' + "
               "REPLACE(@file, N'''', N'''''') + N''' WITH RECOVERY' + CASE WHEN %3 = 1 THEN N', REPLACE' "
               "ELSE N'' "
               "END + @move;\n"
               "EXEC (@sql);\n")
        .arg(literal(database), literal(backupFile), replace ? QStringLiteral("1") : QStringLiteral("0"));
}

SqlServerRestoreResult RestoreSqlServerBackup(const QString& backupFile, const OdbcLogin& login,
                                              const QString& database, bool replace)
{
    SqlServerRestoreResult result;
    // The name is tested before anything is sent, since it becomes part of file paths on the
    // server.
    if (const QString problem = SqlServerDatabaseNameProblem(database); !problem.isEmpty()) {
        result.lines << QStringLiteral("Ошибка! ") + problem[0].toUpper() + problem.mid(1);
        return result;
    }
    // The session works in master because the target may not exist yet, and a database in use by
    // its own session cannot be replaced.
    OdbcLogin master = login;
    master.database = QStringLiteral("master");
    const OdbcOutcome outcome = RunOdbcScript(OdbcConnectionString(master),
                                              SqlServerRestoreBatch(database, backupFile, replace), 10, 0);
    if (!outcome.ok) {
        result.lines << QStringLiteral("Ошибка восстановления базы MSSQL ") + database +
                            QStringLiteral(": ") + outcome.error;
        return result;
    }
    result.ok = true;
    result.lines << QStringLiteral("База данных MSSQL ") + database + QStringLiteral(" восстановлена");
    return result;
}
