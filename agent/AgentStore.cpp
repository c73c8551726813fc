/*
 * Holds the agent's connection to the store: it keeps the tasks and sysvars tables in memory,
 * writes the nexttasks and onlyonetasks tables, and tells other clients when nexttasks changes.
 * The store may be absent after a failed open, so the methods that touch it check m_store first
 * and then do nothing or return a neutral value. Readers of tasks and settings work on the cached
 * copies, which change when RefreshTasks and RefreshSysvars run. Row changes go through
 * nextTasksChanged, which either broadcasts at once or, inside a Batch, leaves a mark for one
 * broadcast after the commit.
 */
#include "agent/AgentStore.h"

#include "agent/NextTaskTexts.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/Log.h"
#include "shared/SlotMessages.h"
#include "shared/Store.h"

namespace {

const QString NextTasks = QStringLiteral("nexttasks");

} // namespace

QString TaskKindName(int code)
{
    // A code outside 1 to 9, such as the 0 of a record without a kind, gives an empty name instead
    // of a table lookup.
    return code >= 1 && code <= 9 ? CodeLabelText(CodeTable::TaskKind, code) : QString();
}

TDMA::TDMA(const QString& databaseFile)
    : m_path(databaseFile)
{
    // The two refresh calls catch their own StoreErrors, so a table that cannot be read leaves the
    // store open with an empty cache. Dropping the store below is for errors in opening it.
    try {
        m_store = std::make_unique<Store>(databaseFile);
        RefreshTasks();
        RefreshSysvars();
    } catch (const StoreError& error) {
        m_store.reset();
        WriteLog(error.kind() == StoreError::Kind::MissingFile
                     ? error.text()
                     : OpenFailureLogText(databaseFile, error.text()));
    }
}

TDMA::~TDMA()
{
    if (!m_store)
        return;
    UnregisterClient(*m_store);
    // With m_keepNextTasks set, the rows stay in the table after the agent ends.
    if (!m_keepNextTasks) {
        const Batch batch(*this); // one change notice for the whole list
        DeleteAllNextTasks();
    }
}

void TDMA::RefreshTasks()
{
    if (!m_store)
        return;
    try {
        // The cache is assigned after the query has succeeded, so a failed read keeps the previous
        // task list in use.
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
        // The new map is filled aside and then replaces the old one, so an error halfway leaves
        // the previous settings whole. When two rows share a name, the one with the higher rowid
        // wins, because insert overwrites.
        QHash<QString, StoreRow> vars;
        for (const StoreRow& row : m_store->query(QStringLiteral("SELECT * FROM sysvars ORDER BY rowid")))
            vars.insert(row.text(QStringLiteral("name")), row);
        m_sysvars = vars;
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка чтения таблицы sysvars: ") + error.text());
    }
}

bool TDMA::ReadBoolParam(Param param) const
{
    // A setting without a row reads as false; the integer and text readers likewise fall back to 0
    // and an empty string, so callers cannot tell a missing setting from one stored with that
    // value.
    const auto found = m_sysvars.constFind(ParamName(param));
    return found != m_sysvars.constEnd() && found->boolean(QStringLiteral("valbool"));
}

int TDMA::ReadIntParam(Param param) const
{
    const auto found = m_sysvars.constFind(ParamName(param));
    return found == m_sysvars.constEnd() ? 0 : int(found->integer(QStringLiteral("valint")));
}

QString TDMA::ReadTextParam(Param param) const
{
    const auto found = m_sysvars.constFind(ParamName(param));
    return found == m_sysvars.constEnd() ? QString() : found->text(QStringLiteral("valstr")).trimmed();
}

// The result has two meanings to keep apart. No value means the task could not be read now and may
// be tried again; a record means the question is settled, even if it holds little more than the id
// because the row no longer exists.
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
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка чтения таблицы tasks: ") + error.text());
        // A lock or an I/O error passes; a store without the task's columns stays so, and its entry
        // must not hold up the queue for ever.
        if (error.kind() == StoreError::Kind::Usage)
            return TTaskrec{id, 0, {}, {}, false, 0, 0};
        return std::nullopt;
    }
    return rec;
}

// Searches the cached list, not the database, so a task renamed since the last RefreshTasks still
// shows its old name. An unknown id gives an empty string.
QString TDMA::TaskNameById(qint64 id) const
{
    for (const StoreRow& row : m_tasks)
        if (row.integer(QStringLiteral("id")) == id)
            return row.text(QStringLiteral("name"));
    return {};
}

// Every change to nexttasks reports here. Inside a batch ten changes set the same flag ten times
// and lead to one broadcast; outside, each call broadcasts.
void TDMA::nextTasksChanged()
{
    if (m_batchDepth > 0)
        m_changedInBatch = true;
    else
        Broadcast(msgNextTasksChanged, true, false);
}

TDMA::Batch::Batch(TDMA& dma)
    : m_dma(dma)
{
    // The depth is raised even when there is no store or an outer batch exists, since the
    // destructor lowers it in every case. Only the outermost batch opens a transaction, so nested
    // ones join it.
    if (m_dma.m_batchDepth++ > 0 || !m_dma.m_store)
        return;
    try {
        m_dma.m_store->execute(QStringLiteral("BEGIN IMMEDIATE"));
        // Set only after BEGIN has succeeded, so that the destructor does not commit a transaction
        // that was not opened.
        m_transaction = true;
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка обновления таблицы NextTasks: ") + error.text());
    }
}

TDMA::Batch::~Batch()
{
    // An inner batch ends here: with depth 2 it falls to 1, and both the commit and the notice are
    // left to the outer batch.
    if (--m_dma.m_batchDepth > 0)
        return;
    if (m_transaction) {
        try {
            m_dma.m_store->execute(QStringLiteral("COMMIT"));
        } catch (const StoreError& error) {
            WriteLog(QStringLiteral("Ошибка обновления таблицы NextTasks: ") + error.text());
            // A failed COMMIT can leave the transaction open, which would make the next BEGIN
            // fail, hence the ROLLBACK. Its own error is swallowed because an exception must not
            // leave a destructor.
            try {
                m_dma.m_store->execute(QStringLiteral("ROLLBACK"));
            } catch (const StoreError&) {
            }
        }
    }
    // The notice follows the commit, so clients that reread the table on receiving it find the new
    // rows. The exchange also clears the flag for the next batch.
    if (std::exchange(m_dma.m_changedInBatch, false))
        m_dma.Broadcast(msgNextTasksChanged, true, false);
}

void TDMA::Broadcast(int code, bool toManagers, bool toMonitors)
{
    if (m_store)
        SendToClients(*m_store, code, QString(), false, toManagers, toMonitors);
}

void TDMA::DeleteAllNextTasks()
{
    if (!m_store)
        return;
    try {
        // One 104 per deleted row, as the Managers expect a change notice per row.
        const int deleted = m_store->execute(QStringLiteral("DELETE FROM nexttasks"));
        for (int i = 0; i < deleted; ++i)
            nextTasksChanged();
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка удаления записей из таблицы NextTasks: ") + error.text());
    }
}

void TDMA::DeleteNextTaskRow(const QString& guid)
{
    if (!m_store)
        return;
    // Unlike the other writers here, this one lets a StoreError through, so the caller has to
    // catch it. A guid without a row is no error and sends no notice.
    if (m_store->execute(QStringLiteral("DELETE FROM nexttasks WHERE guid_task = :guid"),
                         {{QStringLiteral("guid"), guid}}) > 0)
        nextTasksChanged();
}

void TDMA::UpsertNextTaskRow(qint64 taskId, const QString& guid, const QDateTime& nextStart,
                             const QDateTime& lastStart, const QString& name, bool fresh)
{
    if (!m_store)
        return;
    try {
        // Fixed statements with positional values: a schedule of thousands of tasks writes one row
        // per task, each through the same prepared statement.
        QVariantList values{name, nextStart, NextTaskMomentText(nextStart), lastStart,
                            NextTaskMomentText(lastStart)};
        // A fresh row skips the UPDATE, which would match nothing. Otherwise an UPDATE that
        // touches 0 rows shows that the row is missing, and the INSERT creates it.
        if (fresh || m_store->executePositional(
                         QStringLiteral(
                             "UPDATE nexttasks SET nametask = ?, datetime_start = ?, datetime_start_str = ?, "
                             "datetime_last = ?, datetime_last_str = ? WHERE guid_task = ?"),
                         values + QVariantList{guid}) == 0)
            m_store->executePositional(
                QStringLiteral(
                    "INSERT INTO nexttasks (nametask, datetime_start, datetime_start_str, datetime_last, "
                    "datetime_last_str, idtask, guid_task) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                values << taskId << guid);
        nextTasksChanged();
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка обновления таблицы NextTasks:  ") + error.text());
    }
}

void TDMA::SetNextTaskStatus(const QString& guid, const QString& status)
{
    if (!m_store)
        return;
    try {
        // Only a status that reached a row is announced; if the entry has gone from the table
        // meanwhile, nothing happens.
        if (m_store->update(NextTasks, {{QStringLiteral("statuswork"), status}},
                            QStringLiteral("guid_task = :guid"), {{QStringLiteral("guid"), guid}}) > 0)
            nextTasksChanged();
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка обновления статуса записи таблицы NextTasks:  ") + error.text());
    }
}

bool TDMA::RanTodayOnce(qint64 taskId, const QDateTime& moment)
{
    if (!m_store)
        return false;
    try {
        const auto row =
            m_store->queryOne(QStringLiteral("SELECT datetime_start FROM onlyonetasks WHERE idtask = :id"),
                              {{QStringLiteral("id"), taskId}});
        // Calendar dates are compared, not a span of 24 hours: a mark from 23:50 no longer counts
        // at 00:10. With no row, or when the read fails, the task counts as not yet run today.
        return row && row->dateTime(QStringLiteral("datetime_start")).date() == moment.date();
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка проверки таблицы onlyonetasks:  ") + error.text());
        return false;
    }
}

void TDMA::MarkRanToday(qint64 taskId, const QDateTime& moment)
{
    if (!m_store)
        return;
    try {
        const StoreValues values{{QStringLiteral("datetime_start"), moment}};
        // Updating first and inserting only when no row matched keeps one row per task, which
        // RanTodayOnce relies on when it reads a single row.
        if (m_store->update(QStringLiteral("onlyonetasks"), values, QStringLiteral("idtask = :id"),
                            {{QStringLiteral("id"), taskId}}) == 0)
            m_store->insert(QStringLiteral("onlyonetasks"),
                            StoreValues(values).set(QStringLiteral("idtask"), taskId));
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка обновления таблицы onlyonetasks:  ") + error.text());
    }
}
