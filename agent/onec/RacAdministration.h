#pragma once

#include <functional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "agent/onec/SessionTarget.h"

// The administration of an infobase of an 8.3 server, which has no COM connector on Linux,
// through the platform's administration client `rac` against the server's administration
// service (ras): finding the infobase in the cluster that serves it, locking it for a step that
// needs it alone, and ending its sessions.

// The ports the server's services listen on unless told otherwise.
inline constexpr int DefaultRasPort = 1545;
inline constexpr int DefaultClusterPort = 1541;

// What one run of rac gave: whether it ran to its end, its exit code and what it wrote.
struct RacOutcome
{
    bool ran = false;
    int exitCode = 0;
    QString output;
    QString error; // why it did not run
};

// Runs rac with the arguments (never through a shell) and waits for it.
using RacRunner = std::function<RacOutcome(const QStringList& args)>;

// The runner of the program `rac` that gives up (and ends it) after `timeoutMs`.
RacRunner RacProgram(const QString& rac, int timeoutMs);

// rac's answer: blocks of "key : value" lines, one block per object, blank lines between.
QList<QHash<QString, QString>> ParseRacBlocks(const QString& output);

// The addresses a task's server string and its administration server setting give: ras at the
// setting ("host" or "host:port"), or at the first host of the server string on its default
// port; the cluster is the one whose manager listens on the server string's port ("srv1:1641";
// 1541 when none is given), and preferably on one of its hosts ("srv1,srv2").
struct RacAddress
{
    QString ras;              // host:port for rac
    QStringList clusterHosts; // as the server string names them
    int clusterPort = DefaultClusterPort;
};
RacAddress RacAddressOf(const QString& server, const QString& rasSetting);

// The state of an infobase's lock as ras keeps it, to be put back when a run is done with it.
struct RacLockState
{
    bool sessionsDenied = false;
    bool scheduledJobsDenied = false;
    QString deniedMessage;
    QString permissionCode;
};

// One infobase of one server as rac sees it. Every call that fails throws with rac's own words on
// one line (never a password it was given).
class RacInfobase
{
public:
    RacInfobase(const SessionTarget& target, const RacRunner& rac);

    // Finds the cluster that serves the infobase and the infobase in it; throws when either is
    // not there.
    void locate();
    // The lock as it is now.
    RacLockState lockState() const;
    // Denies new sessions and scheduled jobs but to the holders of `code`.
    void lock(const QString& code, const QString& message) const;
    // Puts the lock back as it was.
    void restore(const RacLockState& state) const;
    // Ends every session of the infobase, one line each (as the 8.2 connector variant writes
    // them); a session that cannot be ended gets its line and the walk goes on.
    void terminateSessions(const SessionLineSink& line) const;

    const QString& infobaseName() const { return m_target.infobaseName; }

private:
    QList<QHash<QString, QString>> list(const QStringList& command, bool authenticated) const;
    RacOutcome run(const QStringList& command, bool authenticated) const;
    void update(const QStringList& settings) const;
    QString failureText(const RacOutcome& outcome) const;

    SessionTarget m_target;
    RacRunner m_rac;
    RacAddress m_address;
    QStringList m_clusterCredentials;
    QStringList m_infobaseCredentials;
    QString m_cluster;
    QString m_infobase;
};
