/*
 * Keeps the last result of each task in memory and writes it, with the Agent's own state, to the
 * metrics file. Seed fills `m_last` from the journal, RunEnded updates it after a run, and Publish
 * joins it with the task list and the planned runs read from the store. Seed belongs before the
 * first Publish, or tasks show no earlier results; called later, it would replace what RunEnded
 * has recorded.
 */
#include "agent/metrics/MetricsPublisher.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include "agent/metrics/MetricsFile.h"
#include "agent/service/AgentStore.h"
#include "agent/service/DeferredWrites.h"
#include "shared/Codes.h"
#include "shared/Log.h"
#include "shared/Paths.h"
#include "shared/Store.h"
#include "shared/StoreError.h"
#include "shared/TaskPathText.h"

namespace {

// The top node of the task tree; a task's path leaves its name out.
constexpr qint64 RootId = 1;

// The run's start, from its journal text ("Начало : 18.12.2026 03:00:00").
std::optional<QDateTime> startInJournalText(const QString& full)
{
    // Multiline mode lets "^" match at any line of the text, so the start is found wherever its
    // line stands.
    static const QRegularExpression line(
        QStringLiteral("^Начало : (\\d\\d\\.\\d\\d\\.\\d\\d\\d\\d \\d\\d?:\\d\\d:\\d\\d)"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(full);
    if (!match.hasMatch())
        return std::nullopt;
    QDateTime moment = QDateTime::fromString(match.captured(1), QStringLiteral("dd.MM.yyyy H:mm:ss"));
    return moment.isValid() ? std::optional(moment) : std::nullopt;
}

bool isRestoreRecord(const StoreRow& row)
{
    return row.text(QStringLiteral("Message")).startsWith(RestoreRecordPrefix());
}

} // namespace

MetricsPublisher::MetricsPublisher(TDMA& store, const QDateTime& agentStarted)
    : m_store(store)
    , m_agentStarted(agentStarted)
{
}

QString MetricsPublisher::folder() const
{
    // node_exporter's folder is the machine's: only the Agent of the machine-wide data folder
    // writes there unasked. Another (a user's own, a test's) would overwrite that Agent's file.
    const bool machineWide = QDir::cleanPath(DataDir()) == QDir::cleanPath(DefaultDataDirPath());
    // For any other data folder the collector's folder is passed as empty, which is no folder, so
    // only a configured MetricsFolder leads to a file.
    return ChooseMetricsFolder(m_store.ReadTextParam(Param::MetricsFolder),
                               machineWide ? QString::fromLatin1(DefaultMetricsFolder) : QString());
}

void MetricsPublisher::Seed()
{
    if (m_store.StoreFailed() || folder().isEmpty())
        return;
    try {
        Store& db = *m_store.store();
        // The main thread never waits out another program's hold on the store.
        const Store::BriefWait brief(db, DeferredWrites::DirectWaitMs);
        for (const StoreRow& task : m_store.tasks()) {
            if (task.boolean(QStringLiteral("isgroup")))
                continue;
            const qint64 id = task.integer(QStringLiteral("id"));
            LastRun last;
            // The newest records first; records of restores are not runs of the task.
            const QList<StoreRow> records = db.query(
                QStringLiteral(
                    "SELECT MessageDateTime, standby, Message, MessageFull FROM journal WHERE idtask = :id "
                    "ORDER BY MessageDateTime DESC LIMIT 50"),
                {{QStringLiteral("id"), id}});
            // The newest run gives the result and times; older ones are read only to find the last
            // success. With two failures after a success, the first record sets `failed`, and the
            // third sets `lastSuccess` and ends the loop. If none of the records read succeeded,
            // `lastSuccess` stays unset.
            for (const StoreRow& record : records) {
                if (isRestoreRecord(record))
                    continue;
                const bool failed = record.integer(QStringLiteral("standby")) != 0;
                if (!last.failed) {
                    last.failed = failed;
                    last.ended = record.dateTime(QStringLiteral("MessageDateTime"));
                    last.started = startInJournalText(record.text(QStringLiteral("MessageFull")));
                }
                if (!failed) {
                    last.lastSuccess = record.dateTime(QStringLiteral("MessageDateTime"));
                    break;
                }
            }
            // A task without journal records gets an empty entry. If a later query throws, the
            // tasks entered so far keep their results.
            m_last.insert(id, last);
        }
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Метрики: не удалось прочитать последние результаты задач: ") + error.text());
    }
}

void MetricsPublisher::RunEnded(qint64 taskId, const QDateTime& started, const QDateTime& ended, bool failed)
{
    // An invalid moment is stored as no value, so taskMetrics computes no duration from it.
    const auto known = [](const QDateTime& moment) {
        return moment.isValid() ? std::optional(moment) : std::nullopt;
    };
    LastRun& last = m_last[taskId];
    last.started = known(started);
    last.ended = known(ended);
    last.failed = failed;
    // After a failure the earlier `lastSuccess` stays, so the time of the last good run is not
    // lost.
    if (!failed)
        last.lastSuccess = known(ended);
}

QList<TaskMetrics> MetricsPublisher::taskMetrics()
{
    QHash<qint64, const StoreRow*> byId;
    for (const StoreRow& row : m_store.tasks())
        byId.insert(row.integer(QStringLiteral("id")), &row);
    QHash<qint64, QDateTime> nextRuns;
    try {
        const Store::BriefWait brief(*m_store.store(), DeferredWrites::DirectWaitMs);
        for (const StoreRow& row : m_store.store()->query(QStringLiteral(
                 "SELECT idtask, datetime_start FROM nexttasks WHERE datetime_start IS NOT NULL"))) {
            const qint64 id = row.integer(QStringLiteral("idtask"));
            const QDateTime start = row.dateTime(QStringLiteral("datetime_start"));
            // A task may have several planned rows; the earliest wins. With 03:00 and 01:00 on the
            // same day, 01:00 is kept.
            if (start.isValid() && (!nextRuns.contains(id) || start < nextRuns.value(id)))
                nextRuns.insert(id, start);
        }
    } catch (const StoreError&) {
        // Without the next runs this once.
    }

    QList<TaskMetrics> tasks;
    for (const StoreRow& row : m_store.tasks()) {
        if (row.boolean(QStringLiteral("isgroup")))
            continue;
        TaskMetrics task;
        task.id = row.integer(QStringLiteral("id"));
        QStringList names;
        QSet<qint64> seen;
        // A loop in the parents (a damaged store) ends the walk instead of hanging it.
        for (const StoreRow* node = &row; node && !seen.contains(node->integer(QStringLiteral("id")));) {
            const qint64 id = node->integer(QStringLiteral("id"));
            if (id == RootId)
                break;
            seen.insert(id);
            // The walk goes upwards, so names are put in front: "Docs" in the group "Daily" gives
            // "Daily", "Docs".
            names.prepend(node->text(QStringLiteral("name")));
            // An unknown parent gives null, which ends the walk with the names found so far.
            node = byId.value(node->integer(QStringLiteral("idparent")));
        }
        task.path = JoinTaskPath(names);
        task.kind = int(row.integer(QStringLiteral("typetask")));
        task.active = row.boolean(QStringLiteral("active"));
        // A task missing from `m_last` gets an empty LastRun, and the lookup adds no entry.
        const LastRun last = m_last.value(task.id);
        task.lastStart = last.started;
        task.lastSuccess = last.lastSuccess;
        task.lastFailed = last.failed;
        // The duration needs both ends of the run: 1500 ms between them gives 1.5.
        if (last.started && last.ended && last.started->isValid() && last.ended->isValid())
            task.lastDurationSeconds = double(last.started->msecsTo(*last.ended)) / 1000.0;
        if (nextRuns.contains(task.id))
            task.nextRun = nextRuns.value(task.id);
        tasks << task;
    }
    return tasks;
}

bool MetricsPublisher::Publish(bool agentUp, int runningRuns, qsizetype spooledRecords)
{
    if (m_store.StoreFailed())
        return false;
    const QString where = folder();
    // Having no folder means metrics are off, which counts as success and costs no query of the
    // planned runs.
    if (where.isEmpty())
        return true;
    const AgentMetrics agent{agentUp, m_agentStarted, runningRuns, spooledRecords};
    QString failure;
    const bool written = WriteMetricsFile(where, MetricsText(agent, taskMetrics()), &failure);
    // The same failure is logged once, not after every run. A success clears the remembered text,
    // so if the failure comes back it is logged again.
    if (!written && failure != m_lastFailure)
        WriteLog(QStringLiteral("Метрики не записаны: ") + failure);
    m_lastFailure = written ? QString() : failure;
    return written;
}
