/*
 * Gives the Agent its access to the database: the task list and the parameters are snapshots in
 * memory, while single task records and once-a-day marks are read directly. Row changes go through
 * write(), which takes one of three ways: outside a batch to DeferredWrites, inside a batch with
 * an open transaction straight to the store, and inside a batch without one into a list that is
 * joined into a single write when the outermost Batch ends. If the store cannot be opened, m_store
 * stays null and the methods that need it do nothing or return an empty answer.
 */
#include "agent/service/AgentStore.h"

#include "agent/run/ThreadStore.h"
#include "agent/schedule/NextTaskTexts.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/Log.h"
#include "shared/SlotMessages.h"
#include "shared/Store.h"

// Codes outside 1 to 9 give an empty name without a table lookup, so LoadTaskRec can pass on
// whatever number the row holds.
QString TaskKindName(int code)
{
    return code >= 1 && code <= 9 ? CodeLabelText(CodeTable::TaskKind, code) : QString();
}

TDMA::TDMA(const QString& databaseFile)
    : m_path(databaseFile)
{
    // The two refresh calls catch their own StoreError, so a table that cannot be read does not
    // count as a store that failed to open.
    try {
        m_store = std::make_unique<Store>(databaseFile);
        RefreshTasks();
        RefreshSysvars();
    } catch (const StoreError& error) {
        m_store.reset();
        WriteLog(error.kind() == StoreError::Kind::MissingFile
                     ? error.text()
                     : OpenFailureLogText(databaseFile, error.text()));
        return;
    }
    // Has to exist before the loop below: MarkRanToday goes through write(), which uses
    // m_deferred.
    m_deferred = std::make_unique<DeferredWrites>(databaseFile);
    // The marks an Agent that ended while the store was locked could not write.
    for (const QString& line : DeferredWrites::TakeKept(databaseFile)) {
        // A line has three fields with tabs between them, as MarkRanToday composes it: the word
        // once, the task id, for example 42, and the moment in ISO form with milliseconds. Lines
        // of another shape are skipped.
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 3 && fields[0] == QLatin1String("once"))
            MarkRanToday(fields[1].toLongLong(), QDateTime::fromString(fields[2], Qt::ISODateWithMs));
    }
}

TDMA::~TDMA()
{
    if (!m_store)
        return;
    // An Agent that ends does not wait for a held store to drop its registration: the next
    // start replaces it.
    m_store->setBusyTimeout(DeferredWrites::DirectWaitMs);
    UnregisterClient(*m_store);
    // The rows stay when ServiceCreate found another Agent at work, since they are then that
    // Agent's list.
    if (!m_keepNextTasks) {
        // The batch ends with this block, while m_store and m_deferred still exist for its last
        // write.
        const Batch batch(*this); // one change notice for the whole list
        DeleteAllNextTasks();
    }
}

void TDMA::RefreshTasks()
{
    if (!m_store)
        return;
    try {
        // Assigned only after the query has succeeded, so a failed read leaves the earlier list in
        // use.
        m_tasks = m_store->query(QStringLiteral("SELECT * FROM tasks ORDER BY rowid"));
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка чтения таблицы tasks: ") + error.text());
    }
}

void TDMA::RefreshSysvars()
{
    if (!m_store)
        return;
    try {
        // As with the tasks, a failed read keeps the earlier values.
        m_sysvars = SysVarsSnapshot::read(*m_store);
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка чтения таблицы sysvars: ") + error.text());
    }
}

// Parameters come from the last snapshot, so a change in the database counts only after
// RefreshSysvars.
bool TDMA::ReadBoolParam(Param param) const
{
    return m_sysvars.readBool(param);
}

int TDMA::ReadIntParam(Param param) const
{
    return m_sysvars.readInt(param);
}

QString TDMA::ReadTextParam(Param param) const
{
    return m_sysvars.readStr(param);
}

// Gives one of three answers: nullopt when the store cannot be read now and a later try may
// succeed, a record with exists false when there is no usable row, or the filled record. It reads
// the row itself and not m_tasks, so it sees edits made since the last refresh.
std::optional<TTaskrec> TDMA::LoadTaskRec(qint64 id)
{
    TTaskrec rec;
    rec.id = id;
    if (!m_store)
        return std::nullopt;
    try {
        const auto row = m_store->queryOne(QStringLiteral("SELECT * FROM tasks WHERE id = :id"),
                                           {{QStringLiteral("id"), id}});
        if (!row)
            return rec;
        rec.typetask = int(row->integer(QStringLiteral("typetask")));
        rec.kindName = TaskKindName(rec.typetask);
        rec.name = row->text(QStringLiteral("name"));
        rec.maxWorkControl = row->boolean(QStringLiteral("MaxWorkControl"));
        rec.maxWorkHH = int(row->integer(QStringLiteral("MaxWork_HH")));
        rec.maxWorkMM = int(row->integer(QStringLiteral("MaxWork_MM")));
        rec.exists = true;
        rec.isGroup = row->boolean(QStringLiteral("isgroup"));
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка чтения таблицы tasks: ") + error.text());
        // A lock or an I/O error passes; a store without the task's columns stays so, and its entry
        // must not hold up the queue for ever.
        if (error.kind() == StoreError::Kind::Usage)
            return TTaskrec{id, 0, {}, {}, false, 0, 0, false, false};
        return std::nullopt;
    }
    return rec;
}

// Searches the snapshot and needs no store access; a changed name shows after the next
// RefreshTasks, and an unknown id gives an empty string.
QString TDMA::TaskNameById(qint64 id) const
{
    for (const StoreRow& row : m_tasks)
        if (row.integer(QStringLiteral("id")) == id)
            return row.text(QStringLiteral("name"));
    return {};
}

void TDMA::write(DeferredWrites::Write write)
{
    if (!m_store)
        return;
    // Outside a batch each write stands alone, and DeferredWrites can hold it back while the store
    // is locked.
    if (m_batchDepth == 0) {
        m_deferred->make(*m_store, std::move(write));
        return;
    }
    // The batch got no transaction, so its writes are collected in the order of the calls until
    // the outermost Batch ends.
    if (!m_batchInTransaction) {
        m_batchWrites.append(std::move(write));
        return;
    }
    // Inside the batch's own transaction: the lock is held, the write is made at once.
    try {
        // The change is only noted here. Other connections cannot see the rows before the COMMIT,
        // so the notice waits for the end of the batch.
        if (write.work(*m_store) > 0 && write.notice != 0)
            m_changedInBatch = true;
    } catch (const StoreError& error) {
        WriteLog(write.failureText + error.text());
    }
}

DeferredWrites::Write TDMA::joined(QList<DeferredWrites::Write> writes)
{
    DeferredWrites::Write all;
    all.failureText = QStringLiteral("Ошибка обновления таблицы NextTasks: ");
    all.notice = msgNextTasksChanged;
    // One line per mark, so that each can be split into its fields on its own at the next start.
    QStringList kept;
    for (const DeferredWrites::Write& write : std::as_const(writes))
        if (!write.keep.isEmpty())
            kept << write.keep;
    all.keep = kept.join(QLatin1Char('\n'));
    // One transaction instead of one per row, and one change notice for all.
    all.work = [writes = std::move(writes)](Store& store) {
        int changes = 0;
        store.transaction([&] {
            // Set back inside the body, so that running the body again would not add to an earlier
            // count.
            changes = 0;
            for (const DeferredWrites::Write& write : writes) {
                // An error other than a lock costs only the write it hit; the others still go into
                // the transaction.
                try {
                    const int made = write.work(store);
                    // Writes without a notice code, such as the once-a-day marks, must not cause a
                    // change notice for the list.
                    if (write.notice != 0)
                        changes += made;
                } catch (const StoreError& error) {
                    if (error.locked())
                        throw; // the whole batch is made again
                    WriteLog(write.failureText + error.text());
                }
            }
        });
        // The number returned stands for the notices to send, so 300 changed rows are reported as
        // 1.
        return changes > 0 ? 1 : 0;
    };
    return all;
}

TDMA::Batch::Batch(TDMA& dma)
    : m_dma(dma)
{
    // The depth is raised before the other checks, so the decrement in each destructor has its
    // match. A nested batch joins the outer one. While earlier deferred writes still wait, no
    // transaction is opened, so that this batch's writes do not overtake them.
    if (m_dma.m_batchDepth++ > 0 || !m_dma.m_store || !m_dma.m_deferred->idle())
        return;
    // With the store free, the batch's writes go straight into one transaction of its own; past
    // a lock they are collected and made as one later.
    const Store::BriefWait brief(*m_dma.m_store, DeferredWrites::DirectWaitMs);
    try {
        // IMMEDIATE takes SQLite's write lock at the start, so a lock held elsewhere shows here
        // and not halfway through the batch.
        m_dma.m_store->execute(QStringLiteral("BEGIN IMMEDIATE"));
        m_dma.m_batchInTransaction = true;
    } catch (const StoreError& error) {
        // A lock is expected and not logged: m_batchInTransaction stays false, and write()
        // collects from here on.
        if (!error.locked())
            WriteLog(QStringLiteral("Ошибка обновления таблицы NextTasks: ") + error.text());
    }
}

TDMA::Batch::~Batch()
{
    if (--m_dma.m_batchDepth > 0)
        return;
    if (std::exchange(m_dma.m_batchInTransaction, false)) {
        try {
            m_dma.m_store->execute(QStringLiteral("COMMIT"));
        } catch (const StoreError& error) {
            WriteLog(QStringLiteral("Ошибка обновления таблицы NextTasks: ") + error.text());
            try {
                m_dma.m_store->execute(QStringLiteral("ROLLBACK"));
            } catch (const StoreError&) {
            }
        }
        if (std::exchange(m_dma.m_changedInBatch, false))
            m_dma.Broadcast(msgNextTasksChanged, true, false);
        return;
    }
    // The depth is 0 by now, so write() passes the joined write to DeferredWrites instead of
    // collecting it again.
    if (!m_dma.m_batchWrites.isEmpty())
        m_dma.write(joined(std::exchange(m_dma.m_batchWrites, {})));
}

void TDMA::Broadcast(int code, bool toManagers, bool toMonitors)
{
    if (m_store)
        SendToClients(*m_store, code, QString(), false, toManagers, toMonitors);
}

void TDMA::DeleteAllNextTasks()
{
    // One 104 per deleted row, as the Managers expect a change notice per row.
    write({[](Store& store) { return store.execute(QStringLiteral("DELETE FROM nexttasks")); },
           QStringLiteral("Ошибка удаления записей из таблицы NextTasks: "),
           msgNextTasksChanged,
           {}});
}

void TDMA::DeleteNextTaskRow(const QString& guid)
{
    // The result is cut down to 0 or 1: one notice at most, and none when the row was already
    // gone.
    write({[guid](Store& store) {
               return store.execute(QStringLiteral("DELETE FROM nexttasks WHERE guid_task = :guid"),
                                    {{QStringLiteral("guid"), guid}}) > 0
                          ? 1
                          : 0;
           },
           QStringLiteral("Ошибка удаления записи из таблицы NextTasks: "),
           msgNextTasksChanged,
           {}});
}

// The guid is the key of the row: it is updated in place, or inserted when there is none. With
// fresh the UPDATE is skipped, so a caller may set it only for a guid that has no row yet.
void TDMA::UpsertNextTaskRow(qint64 taskId, const QString& guid, const QDateTime& nextStart,
                             const QDateTime& lastStart, const QString& name, bool fresh)
{
    // Fixed statements with positional values: a schedule of thousands of tasks writes one row
    // per task, each through the same prepared statement.
    const QVariantList values{name, nextStart, NextTaskMomentText(nextStart), lastStart,
                              NextTaskMomentText(lastStart)};
    // Captured by value, because the write may be made after this call has returned. The UPDATE
    // binds the five values and the guid; when it changes no row, the INSERT binds the same five,
    // then the task id and the guid, in the order of its seven columns.
    write({[=](Store& store) {
               if (fresh ||
                   store.executePositional(
                       QStringLiteral("UPDATE nexttasks SET nametask = ?, datetime_start = ?, "
                                      "datetime_start_str = ?, datetime_last = ?, datetime_last_str = ? "
                                      "WHERE guid_task = ?"),
                       values + QVariantList{guid}) == 0)
                   store.executePositional(
                       QStringLiteral("INSERT INTO nexttasks (nametask, datetime_start, datetime_start_str, "
                                      "datetime_last, datetime_last_str, idtask, guid_task) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       values + QVariantList{taskId, guid});
               return 1;
           },
           QStringLiteral("Ошибка обновления таблицы NextTasks:  "),
           msgNextTasksChanged,
           {}});
}

void TDMA::SetNextTaskStatus(const QString& guid, const QString& status)
{
    write({[=](Store& store) { return UpdateNextTaskStatus(store, guid, status); },
           QStringLiteral("Ошибка обновления статуса записи таблицы NextTasks:  "),
           msgNextTasksChanged,
           {}});
}

bool TDMA::RanTodayOnce(qint64 taskId, const QDateTime& moment)
{
    if (!m_store)
        return false;
    // A mark still waiting for the store counts as written.
    if (m_ranToday.value(taskId) == moment.date())
        return true;
    try {
        const auto row =
            m_store->queryOne(QStringLiteral("SELECT datetime_start FROM onlyonetasks WHERE idtask = :id"),
                              {{QStringLiteral("id"), taskId}});
        // Only the calendar day counts: a mark from 23:50 yesterday does not match a start at
        // 00:10 today. A task without a row has no mark.
        return row && row->dateTime(QStringLiteral("datetime_start")).date() == moment.date();
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка проверки таблицы onlyonetasks:  ") + error.text());
        // A table that cannot be read gives the same answer as a task without a mark.
        return false;
    }
}

void TDMA::MarkRanToday(qint64 taskId, const QDateTime& moment)
{
    // This also drops kept lines whose time cannot be parsed, since fromString then gives an
    // invalid moment.
    if (!m_store || !moment.isValid())
        return;
    m_ranToday.insert(taskId, moment.date());
    write({[=](Store& store) {
               const StoreValues values{{QStringLiteral("datetime_start"), moment}};
               // Each later mark overwrites the task's earlier one; the insert is needed only for
               // its first.
               if (store.update(QStringLiteral("onlyonetasks"), values, QStringLiteral("idtask = :id"),
                                {{QStringLiteral("id"), taskId}}) == 0)
                   store.insert(QStringLiteral("onlyonetasks"),
                                StoreValues(values).set(QStringLiteral("idtask"), taskId));
               // No client is told of a mark, hence no changes here and 0 as the notice code
               // below. The last field is the text to keep if the Agent ends before the write
               // could be made; the constructor reads it back.
               return 0;
           },
           QStringLiteral("Ошибка обновления таблицы onlyonetasks:  "), 0,
           QStringLiteral("once\t") + QString::number(taskId) + QLatin1Char('\t') +
               moment.toString(Qt::ISODateWithMs)});
}
