#pragma once

#include <QString>
#include <QStringList>

// What the database dumps of an archiving task are made of: file names, the SQL Server BACKUP
// statement and the pg_dump arguments. Names from the settings are quoted or passed as separate
// arguments, so none of them can change what runs.

// A database name as a file name: "/" (and a name of only dots) cannot stay in a file name.
QString DumpFileBaseName(const QString& database);

// "_full.backup" (variant 0 and any unknown one), "_deff.backup" (1), "_log.backup" (2).
QString SqlServerDumpSuffix(int variant);

// The BACKUP statement of a variant, with "]" doubled inside the bracketed database name and "'"
// doubled inside the quoted file path.
QString SqlServerBackupStatement(int variant, const QString& database, const QString& file);

// "c" (format 0), "t" (1), "p" (any other).
QString PgDumpFormatLetter(int format);

// pg_dump's arguments: -h, -p, -U, -F, -w -b -v, -f, then "--" and the database, so that no name
// is read as an option.
QStringList PgDumpArguments(const QString& server, int port, const QString& user, int format,
                            const QString& dumpFile, const QString& database);

// The command as the journal shows it (no password: that travels in PGPASSWORD).
QString PgDumpCommandText(const QString& program, const QStringList& args);
