#pragma once

#include <functional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include "agent/run/JournalSpool.h"
#include "agent/run/ThreadTask.h"
#include "agent/schedule/WorkQueue.h"
#include "agent/tasks/TaskThreadFactory.h"

class Clock;
class TDMA;

// One queued or running run (TWorkTask).
struct TWorkTask
{
    enum class Status
    {
        New,
        Work
    };

    QString guid_task;
    qint64 id_task = 0;
    TThreadTask* Thread = nullptr;
    Status StatusWork = Status::New;
    bool ManualTask = false;
    bool TimeLimitOn = false;
    int MaxWorkHours = 0;
    int MaxWorkMinutes = 0;
    QDateTime Deadline;
};

// The Agent's queue of runs (TWorkTaskList), on the main thread: starts at most one waiting run per
// tick within the parallel-run limits, stops runs on request, past their allowed time and at
// shutdown, and tells the Monitors when the Agent starts working (107) and becomes idle (108).
class TWorkTaskList final : public QObject, public WorkQueue
{
    Q_OBJECT

public:
    TWorkTaskList(TDMA& store, const Clock& clock, const QString& databaseFile,
                  TaskThreadFactory factory = CreateTaskThread);
    // Stops every running run with "Агент завершает работу" and waits for it; queued runs are dropped.
    ~TWorkTaskList() override;
    Q_DISABLE_COPY_MOVE(TWorkTaskList)

    void AddToWorkTaskList(const QString& guid, qint64 taskId, bool manual) override;
    void RemoveWorkTaskList(const QString& guid) override;
    void RenewQueuedRuns(const QString& oldGuid, const QString& newGuid) override;
    void CheckWorkTaskList();
    void StopTask(const QString& guid);
    void CheckTimeLimits();
    void RestoreNextTasks();

    int RunningCount() const { return m_runningCount; }
    qsizetype SpooledRecords() const { return m_spool->pending(); }

    // What the Agent tells others of a run's end (the metrics), on the main thread, the counts
    // already without the run.
    struct RunEnd
    {
        qint64 taskId = 0;
        QString taskName;
        int kind = 0;
        QDateTime started;
        QDateTime ended;
        bool failed = false;
        int runningRuns = 0;
        qsizetype spooledRecords = 0;
    };
    void setRunEndedHook(std::function<void(const RunEnd&)> hook) { m_runEnded = std::move(hook); }
    // Whether a run of the task waits in the queue (not yet started).
    bool IsQueued(qint64 taskId) const;
    const QList<TWorkTask>& entries() const { return m_entries; }

    static inline const QString KilledText =
        QStringLiteral("Задача не может завершиться самостоятельно. Уничтожение потока задачи.");

private:
    // What the work list knows of a run that is still alive, with or without an entry.
    struct RunNote
    {
        QString taskName;
        QString stopReason; // the last stop request, empty when none was made
        int kind = 0;
        QDateTime started;
    };

    void stopRun(TThreadTask* thread, const QString& reason);
    void TerminateThreadTask(TThreadTask* thread);
    void ThreadDone(TThreadTask* thread);
    void threadFinished(TThreadTask* thread);

    TDMA& m_store;
    const Clock& m_clock;
    QString m_databaseFile;
    std::unique_ptr<JournalSpool> m_spool; // outlives every run: the destructor waits for them first
    TaskThreadFactory m_factory;
    QList<TWorkTask> m_entries;
    QHash<TThreadTask*, RunNote> m_threads; // every run still alive, with or without an entry
    QSet<TThreadTask*> m_detached;          // runs whose end was handled already (given up on)
    int m_runningCount = 0;
    bool m_shuttingDown = false;
    std::function<void(const RunEnd&)> m_runEnded;
};
