#pragma once

#include <functional>

#include <QString>

// What ending the sessions of a client-server 8.x infobase needs: where the infobase is, who may
// end its sessions, and where each ended (or failed) connection or session is told.
struct SessionTarget
{
    QString server;       // as stored; may carry ":port"
    QString infobaseName; // compared with the Latin letters upper-cased
    QString user;         // the 1C user of the task
    QString password;
    QString agentPort; // of the server agent, as stored
    QString clusterAdmin;
    QString clusterAdminPassword;
    QString rasAddress; // of the server's administration service; empty for the default

    // The server up to its first colon.
    QString host() const;
};

// One journal line per connection or session.
using SessionLineSink = std::function<void(const QString& line)>;

// The infobase name as the servers compare it: Latin letters regardless of case.
bool SameInfobaseName(const QString& a, const QString& b);
