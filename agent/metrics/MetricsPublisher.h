#pragma once

#include <optional>

#include <QDateTime>
#include <QHash>

#include "agent/metrics/MetricsText.h"

class TDMA;

// Keeps the metrics file of node_exporter's textfile collector up to date: written at the Agent's
// start, after every run, and at a clean stop (with the Agent down). The last results come from the
// journal at start, so they survive a restart; after that each run's end updates its task in
// memory, and the file is made from memory and two small tables (tasks, nexttasks) on the main
// thread, which never waits out another program's hold on the store for it. The newest archive's
// size is not published yet: it is to come from the run that made it, since a look at an archive
// on a dead network mount from the main thread would hang the Agent. Without a folder (no program parameter
// MetricsFolder and no collector's folder), nothing is written.
class MetricsPublisher final
{
public:
    MetricsPublisher(TDMA& store, const QDateTime& agentStarted);

    // Reads the last results of every task from the journal.
    void Seed();
    void RunEnded(qint64 taskId, const QDateTime& started, const QDateTime& ended, bool failed);
    // Writes the file; false (said once in the log per change of reason) when it could not.
    bool Publish(bool agentUp, int runningRuns, qsizetype spooledRecords);

    QString folder() const;

private:
    struct LastRun
    {
        std::optional<QDateTime> started;
        std::optional<QDateTime> ended;
        std::optional<bool> failed;
        std::optional<QDateTime> lastSuccess;
    };

    QList<TaskMetrics> taskMetrics();

    TDMA& m_store;
    QDateTime m_agentStarted;
    QHash<qint64, LastRun> m_last;
    QString m_lastFailure;
};
