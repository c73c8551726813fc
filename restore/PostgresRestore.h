#pragma once

#include <functional>

#include <QString>
#include <QStringList>

// Restores a pg_dump file into a database the administrator names, with the platform's own
// programs: pg_restore for the custom and tar formats, psql for a plain script. The database is
// made new; one that exists is refused unless `clean`, and is then replaced only once the restore
// under a name of its own is complete (its sessions ended). A restore that fails drops the
// database it made, so no half-restored copy is taken for a good one. Names go to the programs as
// arguments and are quoted by psql, never pasted into SQL. A plain script is run by psql only
// when it holds no psql command besides those pg_dump writes.

enum class PgDumpFormat
{
    Custom,
    Tar,
    Plain,
};

// By the file's first bytes: "PGDMP" is the custom format, a tar header the tar one; anything else
// is taken for a script.
PgDumpFormat DetectPgDumpFormat(const QString& file);

struct PgConnection
{
    QString server; // a host name or the folder of the server's socket
    int port = 5432;
    QString user;
    QString password;       // handed over in PGPASSWORD, never on a command line
    QString programsBeside; // pg_dump of the task: pg_restore and psql are looked for beside it
};

struct PgRestoreResult
{
    bool ok = false;
    QStringList lines; // what was done and why it failed, for the journal
};

PgRestoreResult RestorePostgresDump(const QString& dumpFile, const PgConnection& connection,
                                    const QString& database, bool clean, const std::function<bool()>& cancel);

// The tables (schema.name) the dump holds, from pg_restore's list or the script's CREATE TABLE
// lines; empty with `error` set when it cannot be read.
QStringList PgDumpTables(const QString& dumpFile, const PgConnection& connection, QString* error);
// The tables of a database, schema.name, leaving out the system's.
QStringList PgDatabaseTables(const PgConnection& connection, const QString& database, QString* error);
// Why a plain dump may not be run by psql (a psql command pg_dump does not write, such as "\\!",
// which runs a shell); empty when it may.
QString PlainDumpProblem(const QString& file);
// The databases whose names start with `prefix`; empty with `error` set when they cannot be read.
QStringList PgDatabasesStartingWith(const PgConnection& connection, const QString& prefix, QString* error);
// Drops a database (its sessions ended first); the journal line when it could not be.
QString DropPostgresDatabase(const PgConnection& connection, const QString& database);

// A libpq connection string naming only the database, quoted as libpq reads it: a database name
// with "=" or blanks in it stays a name.
QString PgDatabaseConninfo(const QString& database);
