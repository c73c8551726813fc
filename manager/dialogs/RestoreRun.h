#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QObject>
#include <QStringList>

#include "restore/Restore.h"

class QThread;
class Store;

// One restore on a thread of its own, so that a window stays responsive however long it takes:
// RunRestore, then its journal record, both on a connection to the store opened on that thread
// (a connection is never shared between threads). The owner hears of it through signals, which
// reach its thread queued; it may ask the restore to stop, and it ends soon after.
class RestoreRun final : public QObject
{
    Q_OBJECT

public:
    explicit RestoreRun(QObject* parent = nullptr);
    // Stops a restore still running and waits for its thread: the thread uses this object.
    ~RestoreRun() override;

    // Starts the restore from the store in `storeFile`; its progress and cancel are this object's.
    void Start(const QString& storeFile, RestoreRequest request);
    void Cancel();

signals:
    // Now and then, not for every block: a large archive would flood the owner's queue.
    void Progress(quint64 done, quint64 total);
    // Once, after the journal record was written (or could not be, which `lines` then say).
    void Finished(bool ok, bool cancelled, const QStringList& lines);

private:
    void Work(const QString& storeFile, RestoreRequest request);

    std::unique_ptr<QThread> m_thread;
    std::atomic_bool m_cancel{false};
};

// What the thread runs in place of RunRestore: tests hold a restore open with it, to meet the
// window in the middle of one. An empty runner brings RunRestore back.
using RestoreRunner = std::function<RestoreOutcome(Store& store, const RestoreRequest& request)>;
void SetRestoreRunner(RestoreRunner runner);
