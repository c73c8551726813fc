#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "shared/OdbcScript.h"

// Finding SQL Server instances and their databases for the drop-downs of the editor.

// Where the SQL Server Browser service is asked: an address and its UDP port.
struct BrowserTarget
{
    QString address;
    quint16 port = 1434;
};

// The instances one reply of an SQL Server Browser names, as "HOST\INSTANCE", or "HOST" for the
// default instance; nothing for a datagram that is no such reply.
QStringList ParseBrowserReply(const QByteArray& datagram);

// Asks each target for its instances and collects the replies that come within `waitMs`; each
// name once, in the order they came. `error` gets the reason when nobody could be asked.
QStringList AskSqlBrowsers(const QList<BrowserTarget>& targets, int waitMs, QString* error);

// The instances on the local networks: a broadcast on each network of the computer and a
// question to this computer itself, the replies of about a second.
QStringList ListSqlServers(QString* error);

// The databases of one instance, through the ODBC driver the Agent uses; an empty server name
// gives nothing. `error` gets the driver's reason when they could not be read.
QStringList ListSqlDatabases(const OdbcLogin& login, QString* error);
