#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// One call of a procedure or function of an 8.x infobase's configuration through an external
// connection of the COM connector. It works on its own copies only, so that a call stuck inside
// the connector can be abandoned by its run.

// The calls a task can make, by their number in the task's settings.
enum ConfigurationProcedure
{
    ProcedureExchange = 0,         // an exchange by its settings code
    ProcedureExchangeObsolete = 1, // the same through the older procedure
    ProcedureWebExchange = 2,      // an exchange with a web site
    ProcedureExecuteCode = 3,      // a fragment of code executed
    ProcedureEvaluateCode = 4,     // a fragment of code whose value is written
};

struct ProcedureCallOutcome
{
    QStringList lines;              // for the journal, in order
    std::optional<QString> failure; // why the call failed (the infobase's own message among them)
    bool configurationChanged = false;
};

// The journal line written before a call of the procedure; empty for one that has none.
QString ProcedureCallLine(int procedure);

// Adds to `outcome` what a finished call gave: for an evaluation its value (the value "0" fails
// the task), after an exchange whether the configuration changed.
void AddCallResult(ProcedureCallOutcome& outcome, int procedure, const QString& value,
                   bool configurationChanged);

// Connects with the connection string, calls the procedure with the parameter and, after an
// exchange when `askConfigurationChanged`, asks whether the exchange loaded a changed
// configuration.
ProcedureCallOutcome CallConfigurationProcedure(const QString& connectionString, int procedure,
                                                const QString& parameter, bool askConfigurationChanged);
