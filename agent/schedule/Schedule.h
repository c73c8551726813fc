#pragma once

#include <QDateTime>
#include <QList>

#include "agent/schedule/ScheduleEntry.h"
#include "shared/StoreRow.h"

class Clock;
class TDMA;
class WorkQueue;

// The Agent's schedule (TTimerTaskList): one entry per active task with its next start, mirrored
// row by row in the next-run list. Lives on the main thread.
class TTimerTaskList final
{
public:
    TTimerTaskList(TDMA& store, WorkQueue& work, const Clock& clock);
    Q_DISABLE_COPY_MOVE(TTimerTaskList)

    // Replaces the periodic entries by entries of the cached tasks and rewrites the next-run list.
    // After-boot entries are made by the first build only and kept until the Agent ends.
    void RebuildSchedule();

    // Hands every due entry to the work list (the entry made last first) and computes its next start.
    void CheckDueEntries();

    const QList<TTimerTask>& entries() const { return m_entries; }
    bool FirstBuild() const { return m_firstBuild; }

private:
    void ComputeNextStart(TTimerTask& entry);
    void WriteNextTasksRow(TTimerTask& entry);
    TTimerTask entryOf(const StoreRow& task) const;

    TDMA& m_store;
    WorkQueue& m_work;
    const Clock& m_clock;
    QDateTime m_agentStartTime;
    bool m_firstBuild = true;
    QList<TTimerTask> m_entries;
};
