/*
 * Runs tasks on threads of their own from a first-in, first-out list. An added entry waits as New
 * until CheckWorkTaskList finds a free slot, makes its thread and turns it to Work; the thread's
 * finished signal then leads through threadFinished to ThreadDone, which drops the entry, lowers
 * the count and reports the result. A run stopped inside a blocking call takes a shorter path: its
 * end is handled at once, and only the thread object lives on until it finishes. The containers
 * and the count are used without locks, so calls must stay on the main thread.
 */
#include "agent/schedule/WorkTaskList.h"

#include "agent/run/TempFiles.h"
#include "agent/schedule/Clock.h"
#include "agent/schedule/NextTaskTexts.h"
#include "agent/service/AgentStore.h"
#include "agent/service/Console.h"
#include "shared/Codes.h"
#include "shared/Log.h"
#include "shared/Paths.h"
#include "shared/SlotMessages.h"
#include "shared/StoreError.h"

namespace {

// Linux scheduling priority of a run's thread for the "ThreadPriority" parameter.
int nicenessFor(int threadPriority)
{
    // Niceness runs the other way from priority: the higher the number, the less processor time
    // the thread gets. Values other than 1 and 2 keep the default of 0.
    switch (threadPriority) {
    case 1:
        return 10; // below normal
    case 2:
        return 19; // lowest
    default:
        return 0;
    }
}

} // namespace

// The temporary folders are swept here because this list has no runs yet, so none of its own files
// can be in use there.
TWorkTaskList::TWorkTaskList(TDMA& store, const Clock& clock, const QString& databaseFile,
                             TaskThreadFactory factory)
    : m_store(store)
    , m_clock(clock)
    , m_databaseFile(databaseFile)
    , m_spool(std::make_unique<JournalSpool>(databaseFile))
    , m_factory(std::move(factory))
{
    // What the runs of a killed Agent left in the temporary folders.
    TempFiles::RemoveStaleOfAllTasks(TempDir());
    const QString tempFolder = m_store.ReadTextParam(Param::TempFolder);
    if (m_store.ReadBoolParam(Param::UseTempFolder) && !tempFolder.isEmpty())
        TempFiles::RemoveStaleOfAllTasks(WithTrailingSlash(tempFolder));
}

TWorkTaskList::~TWorkTaskList()
{
    // Set before the first stop: ThreadDone then leaves out the idle broadcast and the row
    // deletion, and threadFinished deletes directly instead of through the event loop.
    m_shuttingDown = true;
    // A copy of the keys, because threadFinished removes from m_threads while the second loop is
    // still going.
    const QList<TThreadTask*> running = m_threads.keys();
    for (TThreadTask* thread : running) {
        try {
            if (!thread->isFinished())
                stopRun(thread, QStringLiteral("Агент завершает работу"));
        } catch (const std::exception& error) {
            WriteLog(QStringLiteral("Ошибка вызова завершения потока: ") + QString::fromUtf8(error.what()));
        }
    }
    // All runs were asked to stop before the first wait, so they wind down side by side. A run
    // that was given up on is waited for as well, until its thread really ends.
    for (TThreadTask* thread : running) {
        thread->wait();
        threadFinished(thread);
    }
    m_entries.clear();
}

void TWorkTaskList::AddToWorkTaskList(const QString& guid, qint64 taskId, bool manual)
{
    // 0 is the unset value of id_task, so such a request names no task.
    if (taskId == 0)
        return;
    TWorkTask entry;
    entry.guid_task = guid;
    entry.id_task = taskId;
    entry.ManualTask = manual;
    m_entries.append(entry);
}

// Started runs do not count, so a task can be queued again while it is running.
bool TWorkTaskList::IsQueued(qint64 taskId) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const TWorkTask& entry) {
        return entry.id_task == taskId && entry.StatusWork == TWorkTask::Status::New;
    });
}

// Removes at most one entry, the latest added with this guid, whatever its status. A run already
// under way goes on: m_threads still holds it, and ThreadDone lowers the count even without an
// entry.
void TWorkTaskList::RemoveWorkTaskList(const QString& guid)
{
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries[i].guid_task == guid) {
            m_entries.removeAt(i);
            return;
        }
    }
}

void TWorkTaskList::RenewQueuedRuns(const QString& oldGuid, const QString& newGuid)
{
    // Goes backwards so that removeAt does not shift entries still to be visited.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        TWorkTask& entry = m_entries[i];
        if (entry.guid_task != oldGuid || entry.StatusWork != TWorkTask::Status::New)
            continue;
        if (newGuid.isEmpty()) {
            WriteLog(QStringLiteral("Ожидающий запуск задачи ") + QString::number(entry.id_task) +
                     QStringLiteral(" снят: задача удалена или неактивна"));
            m_entries.removeAt(i);
        } else {
            // The run's status then shows on the row of the entry that replaced the old one.
            entry.guid_task = newGuid;
        }
    }
}

// Starts the oldest waiting entry if a slot is free. The early returns leave it as New for a later
// tick, except where the factory gives no thread for its kind.
void TWorkTaskList::CheckWorkTaskList()
{
    QString taskName;
    try {
        const bool parallel = m_store.ReadBoolParam(Param::EnableMultiThread);
        const int limit = m_store.ReadIntParam(Param::MaxCountMultiThread);
        // A parallel limit of 0 or less means no limit. With a limit of 3 and 3 runs going nothing
        // starts; with parallel runs off, a single running run holds back the rest.
        if (parallel ? (limit > 0 && m_runningCount >= limit) : m_runningCount > 0)
            return;

        const auto waiting = std::find_if(m_entries.begin(), m_entries.end(), [](const TWorkTask& e) {
            return e.StatusWork == TWorkTask::Status::New;
        });
        if (waiting == m_entries.end())
            return;
        if (m_store.StoreFailed())
            return;
        TWorkTask& entry = *waiting;
        const std::optional<TTaskrec> loaded = m_store.LoadTaskRec(entry.id_task);
        if (!loaded)
            return; // the store could not be read: the entry waits for a later tick
        const TTaskrec& rec = *loaded;
        // Kind 0 is also what the record holds when no row was found, and its name is then empty,
        // so the name is looked up in the cached task list.
        taskName = rec.typetask == 0 ? m_store.TaskNameById(entry.id_task) : rec.name;

        entry.TimeLimitOn = rec.maxWorkControl;
        entry.MaxWorkHours = rec.maxWorkHH;
        entry.MaxWorkMinutes = rec.maxWorkMM;
        // The deadline is fixed at the start, so later edits of the task do not move it: 1 hour 30
        // minutes gives 3600 + 1800 = 5400 seconds from now. With both values at 0 the control is
        // switched off, as the run would otherwise be overdue at the next check.
        if (entry.TimeLimitOn && (entry.MaxWorkHours != 0 || entry.MaxWorkMinutes != 0))
            entry.Deadline =
                m_clock.now().addSecs(qint64(entry.MaxWorkHours) * 3600 + qint64(entry.MaxWorkMinutes) * 60);
        else
            entry.TimeLimitOn = false;

        const TThreadTask::Context context{m_databaseFile, &m_clock,
                                           nicenessFor(m_store.ReadIntParam(Param::ThreadPriority)),
                                           m_spool.get(), m_store.deferredWrites()};
        std::unique_ptr<TThreadTask> thread =
            m_factory(rec.typetask, context, rec.kindName, taskName, entry.guid_task, entry.id_task);
        if (!thread) {
            // A kind this Agent cannot run would stay first in the queue for ever.
            WriteLog(QStringLiteral("Ошибка запуска потока задачи (CheckWorkTaskList): ") + taskName +
                     QStringLiteral(": вид задачи ") + QString::number(rec.typetask) +
                     QStringLiteral(" не поддерживается"));
            m_entries.erase(waiting);
            return;
        }

        // From here the list owns the thread through a raw pointer, until threadFinished frees it.
        // The count, the entry and the note are in place before start(), so even a run that ends
        // at once finds them.
        TThreadTask* run = thread.release();
        ++m_runningCount;
        entry.StatusWork = TWorkTask::Status::Work;
        entry.Thread = run;
        m_threads.insert(run, RunNote{taskName, {}, rec.typetask, m_clock.now()});
        // QThread emits finished from the ending thread; the queued connection moves the handling
        // to this object's thread.
        connect(
            run, &QThread::finished, this, [this, run] { threadFinished(run); }, Qt::QueuedConnection);
        run->start();
        ConsoleRunStarted(taskName);
        m_store.Broadcast(msgTaskStarted, false, true);
    } catch (const std::exception& error) {
        WriteLog(QStringLiteral("Ошибка запуска потока задачи (CheckWorkTaskList): ") + taskName +
                 QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

void TWorkTaskList::stopRun(TThreadTask* thread, const QString& reason)
{
    // Noted before the stop, because TerminateThreadTask leads straight to ThreadDone, which puts
    // the reason into the result text.
    if (const auto note = m_threads.find(thread); note != m_threads.end())
        note->stopReason = reason;
    thread->RequestStop(reason);
    // A thread inside a blocking call cannot react to the request, so its end is handled now.
    if (thread->InBlockingCall())
        TerminateThreadTask(thread);
}

void TWorkTaskList::StopTask(const QString& guid)
{
    const auto entry = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                    [&](const TWorkTask& e) { return e.guid_task == guid; });
    // A waiting entry is left in the queue: only a started run can be stopped this way.
    if (entry == m_entries.cend() || entry->StatusWork != TWorkTask::Status::Work || !entry->Thread)
        return;
    stopRun(entry->Thread, QStringLiteral("требование пользователя"));
}

void TWorkTaskList::CheckTimeLimits()
{
    const QDateTime now = m_clock.now();
    const QList<TWorkTask> entries = m_entries; // a kill below may remove entries
    for (const TWorkTask& entry : entries) {
        // The copied entries may outlive their runs, so the pointer is looked up in m_threads and
        // m_detached before it is used.
        if (entry.TimeLimitOn && entry.StatusWork == TWorkTask::Status::Work && entry.Thread &&
            now > entry.Deadline && m_threads.contains(entry.Thread) && !m_detached.contains(entry.Thread))
            stopRun(entry.Thread, QStringLiteral("Допустимое время выполнения вышло"));
    }
}

// Handles the end of a run before its thread has finished, which frees the slot for the next
// entry. The thread stays in m_threads until its finished signal arrives.
void TWorkTaskList::TerminateThreadTask(TThreadTask* thread)
{
    try {
        // Comes first so that threadFinished does not call ThreadDone again and lower the count
        // twice, even when a step below throws.
        m_detached.insert(thread);
        thread->MarkKilled(KilledText);
        ThreadDone(thread);
    } catch (const std::exception& error) {
        WriteLog(QStringLiteral("Ошибка уничтожения потока задачи (TerminateThreadTask): ") +
                 QString::fromUtf8(error.what()));
    }
}

void TWorkTaskList::ThreadDone(TThreadTask* thread)
{
    // The entry and the count go first, whatever the store does below: an entry left behind
    // would point at a freed thread, and a count left high would keep every later run waiting.
    QString manualRow;
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const TWorkTask& e) {
        return e.Thread == thread && e.guid_task == thread->GuidTask();
    });
    if (entry != m_entries.end()) {
        // The guid is copied before the entry is erased. A manual row was made for this one run
        // and goes with it.
        if (entry->ManualTask && !m_shuttingDown)
            manualRow = entry->guid_task;
        m_entries.erase(entry);
    }
    m_runningCount = std::max(m_runningCount - 1, 0);

    const RunNote note = m_threads.value(thread);
    QString result = thread->HasErrors() ? QStringLiteral("Ошибки при выполнении задачи")
                                         : QStringLiteral("Успешное выполнение задачи");
    // A run that still ended without errors after a stop request is reported as a success.
    if (thread->HasErrors() && !note.stopReason.isEmpty())
        result =
            QStringLiteral("Запрос прекращения выполнение задачи (") + note.stopReason + QLatin1Char(')');
    ConsoleRunEnded(note.taskName, result);
    if (m_runEnded) {
        // Caught here so that a failing hook does not keep the row deletion and the idle message
        // below from happening.
        try {
            m_runEnded({thread->TaskId(), note.taskName, note.kind, note.started, m_clock.now(),
                        thread->HasErrors(), m_runningCount, m_spool->pending()});
        } catch (const std::exception& error) {
            WriteLog(QStringLiteral("Ошибка (ThreadDone): ") + QString::fromUtf8(error.what()));
        }
    }

    if (!manualRow.isEmpty())
        m_store.DeleteNextTaskRow(manualRow);
    try {
        if (m_runningCount == 0 && !m_shuttingDown)
            m_store.Broadcast(msgNoTasksRunning, false, true);
    } catch (const std::exception& error) {
        WriteLog(QStringLiteral("Ошибка (ThreadDone): ") + QString::fromUtf8(error.what()));
    }
}

void TWorkTaskList::threadFinished(TThreadTask* thread)
{
    if (!m_threads.contains(thread))
        return; // handled already
    // remove() tells whether the run was given up on; its end is then handled already and only the
    // thread is left to free.
    if (!m_detached.remove(thread))
        ThreadDone(thread);
    m_threads.remove(thread);
    // At shutdown the event loop may not turn again to carry out a deferred delete, and the
    // destructor has already waited for the thread.
    if (m_shuttingDown)
        delete thread;
    else
        thread->deleteLater();
}

void TWorkTaskList::RestoreNextTasks()
{
    try {
        for (const TWorkTask& entry : m_entries) {
            // The manual row comes before the status that is written on it. Its two moments are
            // invalid because such a run has no place in the schedule.
            if (entry.ManualTask)
                m_store.UpsertNextTaskRow(entry.id_task, entry.guid_task, QDateTime(), QDateTime(),
                                          ManualRunName(m_store.TaskNameById(entry.id_task)));
            if (entry.StatusWork == TWorkTask::Status::Work)
                m_store.SetNextTaskStatus(entry.guid_task, RunningStatusText());
        }
    } catch (const std::exception& error) {
        WriteLog(QStringLiteral("Ошибка восстановления статусов NextTask: ") +
                 QString::fromUtf8(error.what()));
    }
}
