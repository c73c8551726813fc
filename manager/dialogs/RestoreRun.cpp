/*
 * Runs one restore on a worker thread and reports back through signals. Start launches Work, which
 * opens its own store, runs the restore and writes the journal record before it emits Finished.
 * The atomic cancel flag is the state the two threads share: Cancel and the destructor set it, and
 * the restore polls it.
 */
#include "manager/dialogs/RestoreRun.h"

#include <QElapsedTimer>
#include <QThread>

#include "shared/Store.h"
#include "shared/StoreError.h"

namespace {

// Progress reaches the window at most this often.
constexpr qint64 ProgressEveryMs = 100;

// Created on first use, and empty until SetRestoreRunner fills it, so Work then falls back to
// RunRestore.
RestoreRunner& runner()
{
    static RestoreRunner instance;
    return instance;
}

} // namespace

void SetRestoreRunner(RestoreRunner newRunner)
{
    runner() = std::move(newRunner);
}

RestoreRun::RestoreRun(QObject* parent)
    : QObject(parent)
{
}

RestoreRun::~RestoreRun()
{
    // Destroying a QThread that still runs is fatal in Qt, hence the wait before the members go.
    if (m_thread) {
        m_cancel = true;
        m_thread->wait();
    }
}

void RestoreRun::Start(const QString& storeFile, RestoreRequest request)
{
    if (m_thread)
        m_thread->wait(); // the last run has signalled its end; its thread is only returning
    // Cleared before the new thread exists, so a Cancel right after Start is not lost.
    m_cancel = false;
    m_thread.reset(QThread::create(
        [this, storeFile, request = std::move(request)]() mutable { Work(storeFile, std::move(request)); }));
    m_thread->start();
}

void RestoreRun::Cancel()
{
    m_cancel = true;
}

void RestoreRun::Work(const QString& storeFile, RestoreRequest request)
{
    QElapsedTimer sinceShown;
    request.progress = [this, &sinceShown](quint64 done, quint64 total) {
        // The first call and the last (done equal to total) always pass: of calls at 0, 40 and 120
        // ms the one at 40 is dropped.
        if (sinceShown.isValid() && sinceShown.elapsed() < ProgressEveryMs && done < total)
            return;
        sinceShown.start();
        emit Progress(done, total);
    };
    request.cancel = [this] { return m_cancel.load(); };
    RestoreOutcome outcome;
    try {
        Store store(storeFile);
        outcome = runner() ? runner()(store, request) : RunRestore(store, request);
        try {
            WriteRestoreRecord(store, request.taskId, RestoreRecordKind::Restore, outcome);
        } catch (const StoreError& error) {
            // Only a line is added: the restore itself keeps its own result.
            outcome.lines << QStringLiteral("Ошибка! Запись журнала не сохранена: ") + error.text();
        }
    } catch (const StoreError& error) {
        outcome.ok = false;
        outcome.lines << QStringLiteral("Ошибка базы данных программы: ") + error.text();
    }
    emit Finished(outcome.ok, outcome.cancelled, outcome.lines);
}
