#pragma once

#include <functional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "agent/onec/SessionTarget.h"

// Ending the sessions of an infobase of an 8.3 server, which has no COM connector on Linux,
// through the platform's administration client `rac` against the server's administration
// service (ras).

// The port ras listens on unless told otherwise.
inline constexpr int DefaultRasPort = 1545;

// The rac beside a 1cv8 executable (the same install folder); empty when there is none.
QString RacBeside(const QString& executable);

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

// rac's answer: blocks of "key : value" lines, one block per object, blank lines between.
QList<QHash<QString, QString>> ParseRacBlocks(const QString& output);

// Every session of the infobase in every cluster of the server, ended one by one with a line
// each (as the 8.2 connector variant writes them). A rac run that fails outside a single
// session's termination ends the walk with an exception carrying rac's message.
void TerminateSessionsRac(const SessionTarget& target, int rasPort, const RacRunner& rac,
                          const SessionLineSink& line);
