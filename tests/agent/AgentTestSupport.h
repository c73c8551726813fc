#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QList>
#include <QTemporaryDir>

#include "agent/schedule/Clock.h"
#include "agent/schedule/WorkQueue.h"
#include "agent/schedule/WorkTaskList.h"
#include "agent/service/AgentStore.h"
#include "shared/Paths.h"
#include "shared/Store.h"
#include "shared/StoreInstaller.h"
#include "shared/SystemInfo.h"

// A clock the test sets.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime now = QDateTime(QDate(2026, 5, 4), QTime(9, 0)))
        : m_now(std::move(now))
    {
    }
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& now) { m_now = now; }
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now;
};

// Records what the schedule hands to the work list.
class RecordingWorkQueue final : public WorkQueue
{
public:
    struct Added
    {
        QString guid;
        qint64 taskId;
        bool manual;
    };
    void AddToWorkTaskList(const QString& guid, qint64 taskId, bool manual) override
    {
        added.append({guid, taskId, manual});
    }
    void RemoveWorkTaskList(const QString& guid) override { removed.append(guid); }
    void RenewQueuedRuns(const QString& oldGuid, const QString& newGuid) override
    {
        renewed.append({oldGuid, newGuid});
    }

    QList<Added> added;
    QStringList removed;
    QList<std::pair<QString, QString>> renewed; // old entry, new entry (empty: dropped)
};

// The data folder's store, laid down fresh, with the root group; tasks are added by the tests.
class AgentStoreFixture final
{
public:
    AgentStoreFixture()
    {
        QFile::remove(DatabaseFile());
        LayDownStore(DatabaseFile());
        store = std::make_unique<Store>(DatabaseFile());
        store->insert(QStringLiteral("tasks"), {{QStringLiteral("id"), 1},
                                                {QStringLiteral("idparent"), 0},
                                                {QStringLiteral("name"), QStringLiteral("\\")},
                                                {QStringLiteral("isgroup"), true}});
    }

    // An active task of the group; `values` override the defaults of a new task.
    qint64 addTask(const QString& name, const StoreValues& values = {})
    {
        StoreValues all{{QStringLiteral("idparent"), 1},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("isgroup"), false},
                        {QStringLiteral("active"), true}};
        for (const auto& [column, value] : values.items())
            all.set(column, value);
        return store->insert(QStringLiteral("tasks"), all);
    }

    // A free-command task whose one entry holds `lines`.
    qint64 addCommandTask(const QString& name, const QString& lines, const StoreValues& values = {})
    {
        StoreValues all = values;
        all.set(QStringLiteral("typetask"), 4);
        const qint64 id = addTask(name, all);
        const qint64 settings =
            store->insert(QStringLiteral("taskcommands"), {{QStringLiteral("idtask"), id}});
        store->insert(QStringLiteral("commandsdetails"), {{QStringLiteral("sort"), 1},
                                                          {QStringLiteral("idtaskcommands"), settings},
                                                          {QStringLiteral("typecommand"), 1},
                                                          {QStringLiteral("textcommand"), lines}});
        return id;
    }

    QList<StoreRow> rows(const QString& sql, const QVariantMap& params = {})
    {
        return store->query(sql, params);
    }

    std::unique_ptr<Store> store;
};

// Everything the runs wrote for people to read: every journal record's texts and the Agent's
// log (written while the data folder holds the debug marker). Tests search it for secrets.
inline QString JournalAndLogText(AgentStoreFixture& store)
{
    QString written;
    for (const StoreRow& row : store.rows(QStringLiteral("SELECT Message, MessageFull FROM journal")))
        written += row.text(QStringLiteral("Message")) + row.memo(QStringLiteral("MessageFull"));
    QFile log(LogFile());
    if (log.open(QIODevice::ReadOnly))
        written += QString::fromUtf8(log.readAll());
    return written;
}

// A fresh store with the Agent's main store module and work list over it, as the tests of runs
// need them. The work list goes first, so that every run ends before the store module does.
class AgentRunFixture final
{
public:
    explicit AgentRunFixture(const Clock& clock)
        : m_clock(clock)
        , dma(DatabaseFile())
        , work(std::make_unique<TWorkTaskList>(dma, clock, DatabaseFile()))
    {
    }
    ~AgentRunFixture() { work.reset(); }
    AgentRunFixture(const AgentRunFixture&) = delete;
    AgentRunFixture& operator=(const AgentRunFixture&) = delete;

    // Replaces the work list by one whose runs `factory` makes.
    void useFactory(TaskThreadFactory factory)
    {
        work.reset();
        work = std::make_unique<TWorkTaskList>(dma, m_clock, DatabaseFile(), std::move(factory));
    }

    bool idle() const { return work->RunningCount() == 0 && work->entries().isEmpty(); }

    // Runs the task once as a scheduled run, waits for its end and returns its journal record.
    StoreRow runOnce(qint64 taskId)
    {
        dma.RefreshTasks();
        work->AddToWorkTaskList(NewGuidString(), taskId, false);
        work->CheckWorkTaskList();
        const QDeadlineTimer deadline(60000);
        while (!idle() && !deadline.hasExpired())
            QTest::qWait(20);
        return store.rows(QStringLiteral("SELECT * FROM journal ORDER BY rowid DESC")).first();
    }

    // Starts the task as a scheduled run, stops it as a user would once `ready` holds, waits for
    // its end and returns its journal record (none when something did not happen in time).
    std::optional<StoreRow> runAndStop(qint64 taskId, const std::function<bool()>& ready)
    {
        dma.RefreshTasks();
        work->AddToWorkTaskList(NewGuidString(), taskId, false);
        work->CheckWorkTaskList();
        if (!QTest::qWaitFor(ready, 10000) || work->entries().isEmpty())
            return std::nullopt;
        work->StopTask(work->entries()[0].guid_task);
        if (!QTest::qWaitFor([this] { return idle(); }, 10000))
            return std::nullopt;
        const QList<StoreRow> journal =
            store.rows(QStringLiteral("SELECT * FROM journal ORDER BY rowid DESC"));
        if (journal.isEmpty())
            return std::nullopt;
        return journal.first();
    }

private:
    const Clock& m_clock;

public:
    AgentStoreFixture store;
    TDMA dma;
    std::unique_ptr<TWorkTaskList> work;
};
