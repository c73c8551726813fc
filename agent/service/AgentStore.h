#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include "agent/service/DeferredWrites.h"
#include "shared/StoreRow.h"
#include "shared/SysVars.h"

class Store;

// The task record the work list needs to start a run.
struct TTaskrec
{
    qint64 id = 0;
    int typetask = 0;
    QString kindName;
    QString name;
    bool maxWorkControl = false;
    int maxWorkHH = 0;
    int maxWorkMM = 0;
    bool exists = false;
    bool isGroup = false;

    // A task row of a kind this Agent runs: not a group, not missing.
    bool runnable() const { return exists && !isGroup && !kindName.isEmpty(); }
};

// The Agent's main store module (TDMA): one per process, used by the main thread only. It keeps
// the tasks and the parameters cached (refreshed on request), owns the next-run list and the
// once-a-day marks, and tells the Managers after every change of the next-run list (104).
// Every operation that writes catches its own errors and logs them, and none waits out another
// program's lock on the store: a write that meets one is made later, in order, by the deferred
// writes (which the runs share for their statuses).
class TDMA final
{
public:
    explicit TDMA(const QString& databaseFile);
    ~TDMA();
    Q_DISABLE_COPY_MOVE(TDMA)

    bool StoreFailed() const { return !m_store; }
    // When set, destruction leaves the next-run list alone (another Agent owns it).
    void setKeepNextTasks(bool keep) { m_keepNextTasks = keep; }
    Store* store() { return m_store.get(); }

    void RefreshTasks();
    void RefreshSysvars();
    const QList<StoreRow>& tasks() const { return m_tasks; }

    bool ReadBoolParam(Param param) const;
    int ReadIntParam(Param param) const;
    QString ReadTextParam(Param param) const; // trimmed, empty when missing

    // The task's record; kind 0 when the task does not exist (no row). Nothing when the store
    // could not be read (logged): the caller tries again later instead of starting a run that
    // knows nothing of its task.
    std::optional<TTaskrec> LoadTaskRec(qint64 id);
    QString TaskNameById(qint64 id) const;

    void DeleteAllNextTasks();
    void DeleteNextTaskRow(const QString& guid);
    // Writes the next-run row of `guid`; `fresh` says no row of that GUID was ever written, so
    // there is nothing to update.
    void UpsertNextTaskRow(qint64 taskId, const QString& guid, const QDateTime& nextStart,
                           const QDateTime& lastStart, const QString& name, bool fresh = false);
    void SetNextTaskStatus(const QString& guid, const QString& status);

    // Sends a message to every registered program of the kinds.
    void Broadcast(int code, bool toManagers, bool toMonitors);

    bool RanTodayOnce(qint64 taskId, const QDateTime& moment);
    void MarkRanToday(qint64 taskId, const QDateTime& moment);

    DeferredWrites* deferredWrites() { return m_deferred.get(); }

    // Groups the writes of a whole schedule build: one transaction instead of one per row, and one
    // change notice (104) at the end instead of one per row. Without the lock in time, the writes
    // go one by one as usual.
    class Batch final
    {
    public:
        explicit Batch(TDMA& dma);
        ~Batch();
        Q_DISABLE_COPY_MOVE(Batch)

    private:
        TDMA& m_dma;
    };

private:
    // Makes the write now or, past a lock, later; inside a Batch, with the batch.
    void write(DeferredWrites::Write write);
    // The writes a batch collected, as one.
    static DeferredWrites::Write joined(QList<DeferredWrites::Write> writes);

    QString m_path;
    std::unique_ptr<Store> m_store;
    bool m_keepNextTasks = false;
    QList<StoreRow> m_tasks;
    SysVarsSnapshot m_sysvars; // the last parameters read; kept while the store is busy
    std::unique_ptr<DeferredWrites> m_deferred;
    int m_batchDepth = 0;
    bool m_batchInTransaction = false; // the batch holds the store: its writes go straight in
    bool m_changedInBatch = false;
    QList<DeferredWrites::Write> m_batchWrites; // a batch that met a lock: made as one later
    QHash<qint64, QDate> m_ranToday;            // marks made or waiting to be written
};

// The label of a task kind; empty for codes other than 1 to 9.
QString TaskKindName(int code);
