#pragma once

#include <QString>
#include <QStringList>

// T-SQL scripts sent to a database server over ODBC (the driver named by the "SqlOdbcDriver"
// parameter, FreeTDS when none is set).

inline constexpr const char* DefaultOdbcDriver = "FreeTDS";

struct OdbcLogin
{
    QString driver;
    QString server;
    QString database;
    bool serverAuthentication = false; // false: the account the Agent runs under (integrated)
    QString user;
    QString password;
};

// The ODBC connection string of a login; values are quoted where needed so that none can add attributes.
QString OdbcConnectionString(const OdbcLogin& login);

struct OdbcOutcome
{
    bool ok = false;
    QString error; // the driver's messages when not ok
};

// Connects (login time-out in seconds), sends the whole script as one statement (query time-out
// in seconds), disconnects. Blocks for as long as the driver does.
OdbcOutcome RunOdbcScript(const QString& connectionString, const QString& script, int loginTimeoutSeconds,
                          int queryTimeoutSeconds);
// The same for a query whose first column's values are wanted.
OdbcOutcome RunOdbcQuery(const QString& connectionString, const QString& query, int loginTimeoutSeconds,
                         int queryTimeoutSeconds, QStringList* firstColumn);
