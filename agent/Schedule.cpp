/*
 * Keeps the list of timed entries, one per active task, and puts a task into the work queue when
 * its start has come. RebuildSchedule builds the entries from the store's cached task list, so
 * that cache must be refreshed beforehand for edits to take effect. CheckDueEntries is meant to be
 * called repeatedly; it queues what is due and has ComputeNextStart find the next moment, which is
 * also written to nexttasks. After-boot entries are created in the first build only and survive
 * later ones, and m_firstBuild controls this.
 */
#include "agent/Schedule.h"

#include <algorithm>
#include <optional>

#include "agent/AgentStore.h"
#include "agent/Clock.h"
#include "agent/WorkQueue.h"
#include "shared/Codes.h"
#include "shared/Log.h"
#include "shared/StoreError.h"
#include "shared/SystemInfo.h"

TTimerTaskList::TTimerTaskList(TDMA& store, WorkQueue& work, const Clock& clock)
    : m_store(store)
    , m_work(work)
    , m_clock(clock)
    , m_agentStartTime(clock.now())
{
}

TTimerTask TTimerTaskList::entryOf(const StoreRow& task) const
{
    TTimerTask entry;
    // Each build gives an entry a new guid, so queued runs that carry the old one must be moved
    // over by RenewQueuedRuns.
    entry.GuidTask = NewGuidString();
    entry.TaskId = task.integer(QStringLiteral("id"));
    entry.TaskName = task.text(QStringLiteral("name"));
    entry.Periodicity = int(task.integer(QStringLiteral("periodicity")));
    entry.OnceAtDay = task.boolean(QStringLiteral("OnceAtDay"));
    // For an after-boot task the stored time is a delay from the agent's start: 00:15 is 900
    // seconds, so an agent started at 08:50 gives 09:05. Seconds in the stored value are not
    // counted.
    const QTime start = task.time(QStringLiteral("time_start"));
    entry.StartTime = entry.Periodicity == PeriodicityAfterBoot
                          ? m_agentStartTime.addSecs(start.hour() * 3600 + start.minute() * 60).time()
                          : start;
    entry.Repeat = task.boolean(QStringLiteral("repeat"));
    entry.RepeatStop = task.time(QStringLiteral("repeat_time_stop"));
    entry.RepeatVariant = int(task.integer(QStringLiteral("repeat_variant")));
    entry.RepeatValue = int(task.integer(QStringLiteral("repeat_value")));
    // The columns count from 1 and the arrays from 0: Weekday_1 goes to index 0, which is read as
    // Monday, and below Month_1 goes to index 0, January.
    for (int day = 0; day < 7; ++day)
        entry.Weekdays[size_t(day)] = task.boolean(QStringLiteral("Weekday_%1").arg(day + 1));
    for (int month = 0; month < 12; ++month)
        entry.Months[size_t(month)] = task.boolean(QStringLiteral("Month_%1").arg(month + 1));
    entry.MonthDay = int(task.integer(QStringLiteral("Month_Day")));
    return entry;
}

void TTimerTaskList::RebuildSchedule()
{
    // The whole rebuild is one transaction with one change notice, however many rows it writes.
    const TDMA::Batch batch(m_store);
    m_store.DeleteAllNextTasks();

    QList<TTimerTask> replaced;
    // Runs backwards because takeAt shifts the entries behind the removed one, which have been
    // visited already.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries[i].Periodicity >= PeriodicityAfterBoot)
            continue;
        WriteNextTasksRow(m_entries[i], true);
        replaced.append(m_entries.takeAt(i));
    }
    // The kept after-boot entries lost their rows when the table was emptied, so they are written
    // again.
    for (const TTimerTask& kept : m_entries)
        WriteNextTasksRow(kept, false);

    // With a failed store no successors can be built, so queued runs of the replaced entries are
    // given an empty guid, as for deleted tasks. m_firstBuild keeps its value, and a first build
    // that stops here is still to come.
    if (m_store.StoreFailed()) {
        for (const TTimerTask& old : replaced)
            m_work.RenewQueuedRuns(old.GuidTask, QString());
        return;
    }

    const QDateTime now = m_clock.now();
    for (const StoreRow& task : m_store.tasks()) {
        if (task.boolean(QStringLiteral("isgroup")) || !task.boolean(QStringLiteral("active")))
            continue;
        const int periodicity = int(task.integer(QStringLiteral("periodicity")));
        const qint64 id = task.integer(QStringLiteral("id"));
        // Later builds skip after-boot tasks because their entries were kept; adding them again
        // would run them twice.
        if (periodicity == PeriodicityAfterBoot) {
            if (!m_firstBuild)
                continue;
            // An agent restarted on the same day does not schedule such a task a second time.
            if (task.boolean(QStringLiteral("OnceAtDay")) && m_store.RanTodayOnce(id, now))
                continue;
        }
        m_entries.append(entryOf(task));
        ComputeNextStart(m_entries.last());
    }
    // Cleared only after the loop, since ComputeNextStart reads it for every entry just added.
    m_firstBuild = false;

    // A run that waits in the queue when its task is edited still runs, now under the entry that
    // replaced the old one; only a task deleted or switched off loses it.
    for (const TTimerTask& old : replaced) {
        const auto successor = std::find_if(m_entries.cbegin(), m_entries.cend(), [&](const TTimerTask& e) {
            return e.TaskId == old.TaskId && e.Periodicity < PeriodicityAfterBoot;
        });
        m_work.RenewQueuedRuns(old.GuidTask, successor == m_entries.cend() ? QString() : successor->GuidTask);
    }
}

void TTimerTaskList::CheckDueEntries()
{
    const QDateTime now = m_clock.now();
    std::optional<TDMA::Batch> batch; // only once something is due: most ticks write nothing
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        TTimerTask& entry = m_entries[i];
        if (!entry.NextStart.isValid() || now < entry.NextStart)
            continue;
        if (!batch)
            batch.emplace(m_store);
        // Records the planned moment, not the time of the check: an entry due at 10:00 and noticed
        // at 10:00:04 gets 10:00.
        entry.LastStart = entry.NextStart;
        // However late the check comes, an entry is queued once. If checks pause from 10:00 to
        // 10:33 with a 10-minute repetition, one run is queued and the next start is 10:40.
        m_work.AddToWorkTaskList(entry.GuidTask, entry.TaskId, false);
        ComputeNextStart(entry);
    }
}

void TTimerTaskList::ComputeNextStart(TTimerTask& entry)
{
    const QDateTime now = m_clock.now();
    const std::optional<QDateTime> next = NextStartOf(entry, now, m_firstBuild);
    // No value means an unknown periodicity, and the entry stays untouched. An invalid date, by
    // contrast, is a result: it is stored, and CheckDueEntries then passes the entry over.
    if (!next)
        return;
    entry.NextStart = *next;
    WriteNextTasksRow(entry, false);
    // The mark is set when the start is planned, not when the task has run, and repetitions later
    // in the day do not renew it.
    if (entry.Periodicity == PeriodicityAfterBoot && entry.OnceAtDay && m_firstBuild)
        m_store.MarkRanToday(entry.TaskId, now);
}

void TTimerTaskList::WriteNextTasksRow(const TTimerTask& entry, bool erase)
{
    if (entry.GuidTask.isEmpty())
        return;
    // Errors are logged and not passed on, so one row that fails does not stop the loops that call
    // this.
    try {
        if (erase)
            m_store.DeleteNextTaskRow(entry.GuidTask);
        else
            m_store.UpsertNextTaskRow(entry.TaskId, entry.GuidTask, entry.NextStart, entry.LastStart,
                                      entry.TaskName);
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка обновления таблицы NextTasks: ") + error.text());
    }
}
