#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "shared/OdbcScript.h"

// Restores a SQL Server backup into a database the administrator names, through the ODBC driver
// the Agent uses: RESTORE DATABASE … WITH MOVE, each file of the backup placed in the server's
// default data or log folder under the new database's name. The server reads the backup file
// itself, so it must be able to reach it (a server on this computer, or a shared path).

// The batch that does it: the names go in as N'' literals with their quotes doubled, and the
// database name reaches the RESTORE statement through QUOTENAME. A database that exists is
// refused unless `replace`.
QString SqlServerRestoreBatch(const QString& database, const QString& backupFile, bool replace);

// Why a name cannot be that of the new database: its files are named after it in the server's
// folders, so no folder separator or other character a file name cannot hold, and at most 128
// characters (sysname). Empty when it can.
QString SqlServerDatabaseNameProblem(const QString& database);

struct SqlServerRestoreResult
{
    bool ok = false;
    QStringList lines;
};
SqlServerRestoreResult RestoreSqlServerBackup(const QString& backupFile, const OdbcLogin& login,
                                              const QString& database, bool replace);
