/*
 * Keeps the timed tasks in memory, queues a run when one falls due, and mirrors next and last
 * starts into the store. RebuildSchedule makes entries from the cached tasks; CheckDueEntries then
 * compares their next starts with the clock. Both go through ComputeNextStart, which also writes
 * the row. GuidTask ties an entry to its queued runs, so replacing an entry means handing those
 * runs on.
 */
#include "agent/schedule/Schedule.h"

#include <algorithm>
#include <optional>

#include <QHash>

#include "agent/schedule/Clock.h"
#include "agent/schedule/WorkQueue.h"
#include "agent/service/AgentStore.h"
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
    // Column names in the row's own (lower) case, made once: thousands of tasks are read at a time.
    static const struct Columns
    {
        QString id = QStringLiteral("id"), name = QStringLiteral("name"),
                periodicity = QStringLiteral("periodicity"), onceAtDay = QStringLiteral("onceatday"),
                start = QStringLiteral("time_start"), repeat = QStringLiteral("repeat"),
                repeatStop = QStringLiteral("repeat_time_stop"),
                repeatVariant = QStringLiteral("repeat_variant"),
                repeatValue = QStringLiteral("repeat_value"), monthDay = QStringLiteral("month_day");
        std::array<QString, 7> weekdays;
        std::array<QString, 12> months;
        Columns()
        {
            for (int day = 0; day < 7; ++day)
                weekdays[size_t(day)] = QStringLiteral("weekday_%1").arg(day + 1);
            for (int month = 0; month < 12; ++month)
                months[size_t(month)] = QStringLiteral("month_%1").arg(month + 1);
        }
    } columns;

    TTimerTask entry;
    entry.GuidTask = NewGuidString();
    entry.TaskId = task.integer(columns.id);
    entry.TaskName = task.text(columns.name);
    entry.Periodicity = int(task.integer(columns.periodicity));
    entry.OnceAtDay = task.boolean(columns.onceAtDay);
    const QTime start = task.time(columns.start);
    // For an after-boot task the stored time is a delay from the Agent's start, its seconds
    // ignored: 00:10 with a start at 08:55:30 gives 09:05:30.
    entry.StartTime = entry.Periodicity == PeriodicityAfterBoot
                          ? m_agentStartTime.addSecs(start.hour() * 3600 + start.minute() * 60).time()
                          : start;
    entry.Repeat = task.boolean(columns.repeat);
    entry.RepeatStop = task.time(columns.repeatStop);
    entry.RepeatVariant = int(task.integer(columns.repeatVariant));
    entry.RepeatValue = int(task.integer(columns.repeatValue));
    for (size_t day = 0; day < 7; ++day)
        entry.Weekdays[day] = task.boolean(columns.weekdays[day]);
    for (size_t month = 0; month < 12; ++month)
        entry.Months[month] = task.boolean(columns.months[month]);
    entry.MonthDay = int(task.integer(columns.monthDay));
    return entry;
}

void TTimerTaskList::RebuildSchedule()
{
    const TDMA::Batch batch(m_store);
    m_store.DeleteAllNextTasks();

    // Every row went with the table's; the entries that stay write theirs again.
    QList<TTimerTask> replaced;
    QList<TTimerTask> kept;
    for (TTimerTask& entry : m_entries)
        (entry.Periodicity >= PeriodicityAfterBoot ? kept : replaced).append(std::move(entry));
    m_entries = std::move(kept);
    for (TTimerTask& entry : m_entries)
        WriteNextTasksRow(entry);

    // The periodic entries have already left the list, so their queued runs get an empty
    // successor. m_firstBuild stays unchanged, which lets a later rebuild still create the
    // after-boot entries.
    if (m_store.StoreFailed()) {
        for (const TTimerTask& old : replaced)
            m_work.RenewQueuedRuns(old.GuidTask, QString());
        return;
    }

    const QDateTime now = m_clock.now();
    m_entries.reserve(m_entries.size() + m_store.tasks().size());
    for (const StoreRow& task : m_store.tasks()) {
        if (task.boolean(QStringLiteral("isgroup")) || !task.boolean(QStringLiteral("active")))
            continue;
        const int periodicity = int(task.integer(QStringLiteral("periodicity")));
        const qint64 id = task.integer(QStringLiteral("id"));
        if (periodicity == PeriodicityAfterBoot) {
            if (!m_firstBuild)
                continue;
            // Restarting the Agent on the same day gives such a task no second entry. The day is
            // marked in ComputeNextStart, when the start is planned rather than when the run
            // happens.
            if (task.boolean(QStringLiteral("OnceAtDay")) && m_store.RanTodayOnce(id, now))
                continue;
        }
        m_entries.append(entryOf(task));
        ComputeNextStart(m_entries.last());
    }
    // Cleared only after the loop, because ComputeNextStart reads it to give after-boot entries
    // their first start and to mark the day.
    m_firstBuild = false;

    // A run that waits in the queue when its task is edited still runs, now under the entry that
    // replaced the old one; only a task deleted or switched off loses it.
    QHash<qint64, QString> successors;
    successors.reserve(m_entries.size());
    // After-boot entries kept their GuidTask and need no successor. A task absent from this map
    // yields an empty string below, as in the failure branch.
    for (const TTimerTask& entry : std::as_const(m_entries))
        if (entry.Periodicity < PeriodicityAfterBoot && !successors.contains(entry.TaskId))
            successors.insert(entry.TaskId, entry.GuidTask);
    for (const TTimerTask& old : std::as_const(replaced))
        m_work.RenewQueuedRuns(old.GuidTask, successors.value(old.TaskId));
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
        // The planned moment, not the time of this check. It must be set before ComputeNextStart,
        // which writes it to the row and may count the next repetition from it.
        entry.LastStart = entry.NextStart;
        // A late check queues one run, not one per missed step: a daily task from 10:00, repeating
        // hourly until 18:00 and checked at 12:30, runs once and next starts at 13:00.
        m_work.AddToWorkTaskList(entry.GuidTask, entry.TaskId, false);
        ComputeNextStart(entry);
    }
}

void TTimerTaskList::ComputeNextStart(TTimerTask& entry)
{
    const QDateTime now = m_clock.now();
    const std::optional<QDateTime> next = NextStartOf(entry, now, m_firstBuild);
    // No value means a periodicity NextStartOf does not handle, and the entry stays untouched. An
    // invalid moment is still stored, so a finished after-boot entry loses its old start and is
    // not queued again.
    if (!next)
        return;
    entry.NextStart = *next;
    WriteNextTasksRow(entry);
    if (entry.Periodicity == PeriodicityAfterBoot && entry.OnceAtDay && m_firstBuild)
        m_store.MarkRanToday(entry.TaskId, now);
}

void TTimerTaskList::WriteNextTasksRow(TTimerTask& entry)
{
    if (entry.GuidTask.isEmpty())
        return;
    try {
        m_store.UpsertNextTaskRow(entry.TaskId, entry.GuidTask, entry.NextStart, entry.LastStart,
                                  entry.TaskName, !entry.RowWritten);
        // Set only after a successful write, so a failed first write is repeated as a first one.
        // The error is only logged, and the entry in memory keeps its schedule.
        entry.RowWritten = true;
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка обновления таблицы NextTasks: ") + error.text());
    }
}
