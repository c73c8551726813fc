/*
 * Keeps the Manager's tasks, journal and archive records through one SQLite store, which Open must
 * have set before a method that reads or writes is called. Changes to tasks run in a transaction,
 * with AfterTaskPost completing the settings rows inside it, and Tell goes out only after the
 * transaction has ended, so that a listener reading at once finds the finished rows. Lists are
 * built from text fragments with bound values: filterConditions and whereClause narrow them,
 * OrderBy sorts them, RowsOf runs them. A StoreError passes through to the caller, except in Open,
 * which turns it into text.
 */
#include "manager/data/DataModule.h"

#include <QFileInfo>

#include "shared/Codes.h"
#include "shared/SlotMessages.h"
#include "shared/StoreEncoding.h"
#include "shared/StoreError.h"
#include "shared/StoreSchema.h"

namespace {

// "(:k0, :k1, ...)" with its values: a list of keys bound, never pasted into the statement.
QString boundList(const QList<qint64>& keys, QVariantMap* params)
{
    // Keys 5 and 7 give "(:k0, :k1)" with k0 = 5 and k1 = 7. An empty list gives "()", which
    // SQLite accepts and which matches no row, so a selection without tasks does not widen to all
    // of them.
    QStringList names;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString name = QStringLiteral("k%1").arg(i);
        names << QLatin1Char(':') + name;
        params->insert(name, keys[i]);
    }
    return QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// " WHERE …" for the rows of those tasks (all when nullopt) that meet every condition; empty when
// nothing narrows them.
QString whereClause(const std::optional<QList<qint64>>& tasks, QStringList conditions, QVariantMap* params)
{
    // nullopt and an empty list differ here: the first adds no condition, the second one that
    // nothing meets. Tasks 5 and 7 with the errors-only filter give " WHERE idtask IN (:k0, :k1)
    // AND standby <> 0".
    if (tasks)
        conditions.prepend(QStringLiteral("idtask IN ") + boundList(*tasks, params));
    return conditions.isEmpty() ? QString()
                                : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

// The WHERE conditions of a journal filter; the values go in as parameters.
QStringList filterConditions(const JournalFilter& filter, QVariantMap* params)
{
    QStringList conditions;
    if (filter.errorsOnly)
        conditions << QStringLiteral("standby <> 0");
    // The lower bound is included and the upper one is not, so neighbouring periods share no
    // record: from 1 May 00:00 to 2 May 00:00 takes the whole of 1 May and leaves a record of 2
    // May 00:00:00 to the next day.
    if (filter.from.isValid()) {
        conditions << QStringLiteral("MessageDateTime >= :from");
        params->insert(QStringLiteral("from"), filter.from);
    }
    if (filter.to.isValid()) {
        conditions << QStringLiteral("MessageDateTime < :to");
        params->insert(QStringLiteral("to"), filter.to);
    }
    // Text of blanks only counts as no search. The trimmed words are bound once and serve both
    // places where :words stands.
    if (const QString words = filter.text.trimmed(); !words.isEmpty()) {
        conditions << QStringLiteral(
            "(contains_text(Message, :words) OR contains_text(MessageFull, :words))");
        params->insert(QStringLiteral("words"), words);
    }
    return conditions;
}

} // namespace

// AfterTaskPost, DeleteTask and CopyTask all walk this list, and each expects a table in it to
// have an idtask column. The names go straight into statements, so they must stay fixed text. A
// table with detail rows of its own also needs a step in DeleteTask and in CopyTask.
const QStringList& TDM::SettingsTables()
{
    static const QStringList tables{QStringLiteral("taskarhcomon"),   QStringLiteral("taskbackup1c"),
                                    QStringLiteral("taskrepair1c"),   QStringLiteral("taskaddcopying"),
                                    QStringLiteral("taskcallproc1c"), QStringLiteral("taskcommands"),
                                    QStringLiteral("tasksendreport")};
    return tables;
}

bool TDM::Open(const QString& databaseFile, QString* error)
{
    // Dropping the old store first means that a failed opening leaves Working() false, rather than
    // the Manager still on the previous file.
    m_store.reset();
    m_rootError.clear();
    if (const std::optional<QString> absent = StoreAbsenceText(databaseFile)) {
        *error = *absent;
        return false;
    }
    try {
        // The store waits up to ten seconds for a lock the Agent holds.
        auto store = std::make_unique<Store>(databaseFile);
        m_store = std::move(store);
    } catch (const StoreError& failure) {
        m_store.reset();
        *error = OpenFailureBoxText(failure.text());
        return false;
    }
    // Without its root the tree shows nothing, but the rest of the window still works.
    try {
        // Caught apart from the opening above: a failure here leaves the store open and the result
        // true, and the caller learns of it only through RootError().
        CheckRoot();
    } catch (const StoreError& failure) {
        m_rootError = QStringLiteral("CheckRoot_tb_tasks Error: ") + failure.text();
    }
    return true;
}

// The fixed id 1 is what MoveNode refuses to move, and the parent 0 is what SelectionTasks takes
// as the sign of the root. An existing row with id 1 is left as it is, so calling this again
// changes nothing.
void TDM::CheckRoot()
{
    if (m_store->queryOne(QStringLiteral("SELECT id FROM tasks WHERE id = 1")))
        return;
    // A group: nothing more is made and nobody is told.
    m_store->insert(QStringLiteral("tasks"), {{QStringLiteral("id"), 1},
                                              {QStringLiteral("name"), QStringLiteral("\\")},
                                              {QStringLiteral("isgroup"), true},
                                              {QStringLiteral("idparent"), 0}});
}

// Without a broadcast set, the change is stored all the same and nobody is told.
void TDM::Tell(int code)
{
    if (m_broadcast)
        m_broadcast(code);
}

// For callers of EnsureSettingsRowsWithin, which stays silent: call it once, after their own
// transaction has ended.
void TDM::TellTasksChanged()
{
    Tell(msgTasksChanged);
}

qint64 TDM::AppendTask(qint64 parent, const StoreValues& values)
{
    StoreValues all{{QStringLiteral("idparent"), parent}};
    for (const auto& [column, value] : values.items())
        all.set(column, value);
    qint64 id = 0;
    // The task and its settings rows are written together, so a failure while the settings are
    // made does not leave a task without them.
    m_store->transaction([&] {
        id = m_store->insert(QStringLiteral("tasks"), all);
        AfterTaskPost(id);
    });
    // The row is read back because `values` need not say whether it is a group. A group, stored as
    // isgroup = 'Y', is not announced.
    if (!m_store->queryOne(QStringLiteral("SELECT id FROM tasks WHERE id = :id AND isgroup = 'Y'"),
                           {{QStringLiteral("id"), id}}))
        Tell(msgTasksChanged);
    return id;
}

// Without extra work to do, this is SaveTaskWith with an empty function, so both share the same
// check, transaction and message.
void TDM::SaveTask(qint64 id, const StoreValues& values)
{
    SaveTaskWith(id, values, {});
}

void TDM::SaveTaskWith(qint64 id, const StoreValues& values, const std::function<void(Store&)>& more)
{
    // The order matters. The check comes first, since an update of a missing row would pass
    // without an error and `more` could then write lists for a task that is gone. AfterTaskPost
    // comes last, so that it sees the new isgroup: a group turned into a task gets its settings
    // rows here.
    m_store->transaction([&] {
        // A task another Manager deleted meanwhile is not brought back in pieces.
        if (!m_store->queryOne(QStringLiteral("SELECT id FROM tasks WHERE id = :id"),
                               {{QStringLiteral("id"), id}}))
            throw StoreError(StoreError::Kind::Usage,
                             QStringLiteral("Не найдена задача с ключем ") + QString::number(id));
        // With no values, only the lists change and the update is left out.
        if (!values.isEmpty())
            m_store->update(QStringLiteral("tasks"), values, QStringLiteral("id = :id"),
                            {{QStringLiteral("id"), id}});
        // `more` runs before AfterTaskPost, so it cannot count on settings rows the task lacked
        // until now; EnsureSettingsRows can make them beforehand. An exception thrown in it also
        // ends the saving before the message is sent.
        if (more)
            more(*m_store);
        AfterTaskPost(id);
    });
    if (!m_store->queryOne(QStringLiteral("SELECT id FROM tasks WHERE id = :id AND isgroup = 'Y'"),
                           {{QStringLiteral("id"), id}}))
        Tell(msgTasksChanged);
}

// Nothing is told here: the added rows hold only defaults.
void TDM::EnsureSettingsRows(qint64 id)
{
    m_store->transaction([&] { AfterTaskPost(id); });
}

// Sends nothing and opens no transaction; both are up to the caller. Only missing rows are added,
// so it can be repeated: a task that lacks just its taskrepair1c row gets that one, and its other
// six stay untouched. A group or an unknown id gets none.
void TDM::AfterTaskPost(qint64 id)
{
    const std::optional<StoreRow> row = m_store->queryOne(
        QStringLiteral("SELECT isgroup FROM tasks WHERE id = :id"), {{QStringLiteral("id"), id}});
    if (!row || row->boolean(QStringLiteral("isgroup")))
        return;
    // Every task owns one row in each settings table, whatever its kind, so that a change of kind
    // finds its settings waiting with their defaults.
    for (const QString& table : SettingsTables())
        if (!m_store->queryOne(QStringLiteral("SELECT id FROM ") + table +
                                   QStringLiteral(" WHERE idtask = :id"),
                               {{QStringLiteral("id"), id}}))
            m_store->insert(table, {{QStringLiteral("idtask"), id}});
}

// Detail rows know only the key of their settings row, not the task. They have to go first, while
// the subqueries can still find that key; with the settings rows already deleted, they would stay
// behind with nothing leading to them.
void TDM::DeleteTask(qint64 id)
{
    const QVariantMap key{{QStringLiteral("id"), id}};
    m_store->transaction([&] {
        // The detail rows of its settings rows, then the settings rows, then what the runs left.
        m_store->execute(QStringLiteral("DELETE FROM filemaskinclude WHERE idtaskarhcomon IN "
                                        "(SELECT id FROM taskarhcomon WHERE idtask = :id)"),
                         key);
        m_store->execute(QStringLiteral("DELETE FROM filemaskexclude WHERE idtaskarhcomon IN "
                                        "(SELECT id FROM taskarhcomon WHERE idtask = :id)"),
                         key);
        m_store->execute(QStringLiteral("DELETE FROM commandsdetails WHERE idtaskcommands IN "
                                        "(SELECT id FROM taskcommands WHERE idtask = :id)"),
                         key);
        m_store->execute(QStringLiteral("DELETE FROM sendreportdetails WHERE idtasksendreport IN "
                                        "(SELECT id FROM tasksendreport WHERE idtask = :id)"),
                         key);
        for (const QString& table : SettingsTables())
            m_store->execute(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE idtask = :id"),
                             key);
        // The archive files themselves stay on disk.
        for (const char* table : {"arhivepathcopy", "arhivefile", "journal", "onlyonetasks"})
            m_store->execute(QStringLiteral("DELETE FROM ") + QLatin1String(table) +
                                 QStringLiteral(" WHERE idtask = :id"),
                             key);
        m_store->execute(QStringLiteral("DELETE FROM tasks WHERE id = :id"), key);
    });
    // Sent for groups too, unlike the message after saving.
    Tell(msgTasksChanged);
}

// The table must be known to StoreSchema, as its column list is used without a check for null.
// `where` may use :source and no other parameter. Taking the columns from the schema means that a
// column added there is copied without a change here.
QList<std::pair<qint64, qint64>> TDM::CopyRows(const QString& table, const QString& where, qint64 source,
                                               const QString& linkColumn, qint64 link)
{
    const TableInfo* info = StoreSchema::Table(table);
    QStringList columns;
    for (const ColumnInfo& column : info->columns)
        if (column.name.compare(QStringLiteral("id"), Qt::CaseInsensitive) != 0 &&
            column.name.compare(linkColumn, Qt::CaseInsensitive) != 0)
            columns << column.name;
    QList<std::pair<qint64, qint64>> copied;
    // Stored values go over as they are: encoded passwords stay encoded.
    const QString list = columns.join(QStringLiteral(", "));
    // The keys are read into a list before the first insert, so the new rows, which go into the
    // same table, are not picked up as sources themselves.
    for (const StoreRow& row :
         m_store->query(QStringLiteral("SELECT id FROM ") + table + QStringLiteral(" WHERE ") + where +
                            QStringLiteral(" ORDER BY id"),
                        {{QStringLiteral("source"), source}})) {
        const qint64 from = row.integer(QStringLiteral("id"));
        // The link takes the first place in both column lists and the rest follow in the same
        // order. Copying one row at a time is what lets last_insert_rowid() pair each source key
        // with its new one; a single INSERT for all rows would give only the last key.
        m_store->execute(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + linkColumn +
                             QStringLiteral(", ") + list + QStringLiteral(") SELECT :link, ") + list +
                             QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE id = :from"),
                         {{QStringLiteral("link"), link}, {QStringLiteral("from"), from}});
        const qint64 to = m_store->queryOne(QStringLiteral("SELECT last_insert_rowid() AS id"))
                              ->integer(QStringLiteral("id"));
        copied.append({from, to});
    }
    return copied;
}

// Archive records and journal stay with the source, as they tell of its own runs; the copy begins
// without a history. Everything happens in one transaction, so a failure halfway leaves no partial
// copy.
qint64 TDM::CopyTask(qint64 sourceId)
{
    qint64 id = 0;
    m_store->transaction([&] {
        const std::optional<StoreRow> source = m_store->queryOne(
            QStringLiteral("SELECT idparent FROM tasks WHERE id = :id"), {{QStringLiteral("id"), sourceId}});
        if (!source)
            throw StoreError(StoreError::Kind::Usage,
                             QStringLiteral("Не найдена задача с ключем ") + QString::number(sourceId));
        // The source's own parent is passed as the link, which puts the copy beside it. The id
        // condition selects one row at most, so the first pair holds the new key.
        id = CopyRows(QStringLiteral("tasks"), QStringLiteral("id = :source"), sourceId,
                      QStringLiteral("idparent"), source->integer(QStringLiteral("idparent")))
                 .value(0)
                 .second;
        // The source's settings rows take the place of the fresh ones; each keeps its details.
        for (const QString& table : SettingsTables()) {
            // If settings row 12 of the source becomes row 40, the pair is (12, 40), and the
            // detail rows linked to 12 are copied below with their link set to 40.
            const auto copied =
                CopyRows(table, QStringLiteral("idtask = :source"), sourceId, QStringLiteral("idtask"), id);
            const qint64 newRow = copied.isEmpty() ? 0 : copied.first().second;
            const qint64 oldRow = copied.isEmpty() ? 0 : copied.first().first;
            // A source without a row in this table gives the copy one with defaults. Both keys
            // stay 0 in that case, so the detail copies below look for rows linked to 0 and not to
            // the row just made.
            if (newRow == 0)
                m_store->insert(table, {{QStringLiteral("idtask"), id}});
            if (table == QLatin1String("taskarhcomon")) {
                CopyRows(QStringLiteral("filemaskinclude"), QStringLiteral("idtaskarhcomon = :source"),
                         oldRow, QStringLiteral("idtaskarhcomon"), newRow);
                CopyRows(QStringLiteral("filemaskexclude"), QStringLiteral("idtaskarhcomon = :source"),
                         oldRow, QStringLiteral("idtaskarhcomon"), newRow);
            } else if (table == QLatin1String("taskcommands")) {
                CopyRows(QStringLiteral("commandsdetails"), QStringLiteral("idtaskcommands = :source"),
                         oldRow, QStringLiteral("idtaskcommands"), newRow);
            } else if (table == QLatin1String("tasksendreport")) {
                // Each line still covers the task it covered.
                CopyRows(QStringLiteral("sendreportdetails"), QStringLiteral("idtasksendreport = :source"),
                         oldRow, QStringLiteral("idtasksendreport"), newRow);
            }
        }
        CopyRows(QStringLiteral("arhivepathcopy"), QStringLiteral("idtask = :source"), sourceId,
                 QStringLiteral("idtask"), id);
        AfterTaskPost(id);
    });
    Tell(msgTasksChanged);
    return id;
}

// Climbs from the node to its parent and on, comparing after each step, so a node does not count
// as lying below itself. With 5 in 3, 3 in 1 and 1 in 0, asking for 5 below 1 goes to 3, then 1,
// and is true; asking for 5 below 5 ends at 0, which has no row, and is false.
bool TDM::IsDescendantOf(qint64 node, qint64 ancestor)
{
    QList<qint64> seen;
    qint64 current = node;
    while (!seen.contains(current)) {
        seen << current;
        const std::optional<StoreRow> row = m_store->queryOne(
            QStringLiteral("SELECT idparent FROM tasks WHERE id = :id"), {{QStringLiteral("id"), current}});
        if (!row)
            return false;
        current = row->integer(QStringLiteral("idparent"));
        if (current == ancestor)
            return true;
    }
    return false; // a loop in the tree never reaches it
}

bool TDM::MoveNode(qint64 id, qint64 target)
{
    if (id == 1 || id == target)
        return false;
    const std::optional<StoreRow> group = m_store->queryOne(
        QStringLiteral("SELECT isgroup FROM tasks WHERE id = :id"), {{QStringLiteral("id"), target}});
    // Moving a group below one of its own members would close a loop and cut the whole branch off
    // from the root, so the test asks whether the target lies under the moved node.
    if (!group || !group->boolean(QStringLiteral("isgroup")) || IsDescendantOf(target, id))
        return false;
    // The move is an ordinary save of one column. It throws StoreError when the moved node no
    // longer exists, whereas a missing target gives false above.
    SaveTask(id, {{QStringLiteral("idparent"), target}});
    return true;
}

QList<qint64> TDM::CollectGroupTasks(qint64 groupId)
{
    QList<qint64> tasks;
    QList<qint64> groups{groupId};
    QList<qint64> seen;
    // Level by level: a group's direct tasks come before those of its subgroups.
    while (!groups.isEmpty()) {
        const qint64 group = groups.takeFirst();
        if (seen.contains(group))
            continue; // a loop in the tree is walked once
        seen << group;
        QList<qint64> subgroups;
        // A row that is its own parent is left out here; longer loops are caught by `seen`.
        for (const StoreRow& row : m_store->query(
                 QStringLiteral("SELECT id, isgroup FROM tasks WHERE idparent = :id AND id <> :id"),
                 {{QStringLiteral("id"), group}})) {
            if (row.boolean(QStringLiteral("isgroup")))
                subgroups << row.integer(QStringLiteral("id"));
            else
                tasks << row.integer(QStringLiteral("id"));
        }
        // Subgroups go in front of the waiting groups, so a branch is finished before its
        // neighbour begins. If 1 holds groups 2 and 3, read in that order, and 2 holds 4, the walk
        // is 1, 2, 4, 3.
        groups = subgroups + groups;
    }
    return tasks;
}

// An id without a row gives nullopt as well, which means all tasks and not none. Bear this in mind
// before passing the result to DeleteJournalOf.
std::optional<QList<qint64>> TDM::SelectionTasks(qint64 nodeId)
{
    const std::optional<StoreRow> node = m_store->queryOne(
        QStringLiteral("SELECT idparent FROM tasks WHERE id = :id"), {{QStringLiteral("id"), nodeId}});
    if (!node || node->integer(QStringLiteral("idparent")) == 0)
        return std::nullopt;
    // The node comes first because it may itself be a task; CollectGroupTasks returns only what
    // lies below it.
    return QList<qint64>{nodeId} + CollectGroupTasks(nodeId);
}

// Each row carries its rowid as "rid", the key that JournalFullText, DeleteJournalRecords,
// SetArchiveFixed and DeleteArchiveRecord take. `params` is a copy, so the task keys and page
// bounds added here do not reach the caller.
QList<StoreRow> TDM::RowsOf(const QString& table, const QString& columns,
                            const std::optional<QList<qint64>>& tasks, const QString& orderBy, int offset,
                            int limit, QStringList conditions, QVariantMap params)
{
    QString sql = QStringLiteral("SELECT rowid AS rid, ") + columns + QStringLiteral(" FROM ") + table +
                  whereClause(tasks, std::move(conditions), &params);
    sql += QStringLiteral(" ORDER BY ") + orderBy;
    // With a negative limit the offset is ignored too, and the rows come unpaged.
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT :limit OFFSET :offset");
        params.insert(QStringLiteral("limit"), limit);
        params.insert(QStringLiteral("offset"), offset);
    }
    return m_store->query(sql, params);
}

// Uses the same conditions as JournalRows but no page bounds, so it also deletes matching records
// on pages not yet shown. nullopt with an empty filter clears the whole journal.
void TDM::DeleteJournalOf(const std::optional<QList<qint64>>& tasks, const JournalFilter& filter)
{
    QVariantMap params;
    const QStringList conditions = filterConditions(filter, &params);
    m_store->execute(QStringLiteral("DELETE FROM journal") + whereClause(tasks, conditions, &params), params);
}

// Field "standby", descending, gives "standby DESC, rowid DESC". The rowid settles ties, which
// keeps the order the same from one page to the next; otherwise rows with equal values could show
// up twice or be skipped.
QString TDM::OrderBy(const RowOrder& order, const QStringList& fields, const QString& fallback)
{
    // Only a known column name goes into the statement; the later rows of equal values first.
    if (!fields.contains(order.field))
        return fallback;
    const QString direction = order.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    return order.field + direction + QStringLiteral(", rowid") + direction;
}

// `fields` names the columns that may be sorted by, a narrower set than those selected: idtask is
// returned, but ordering by it falls back to newest first.
QList<StoreRow> TDM::JournalRows(const std::optional<QList<qint64>>& tasks, const RowOrder& order, int offset,
                                 int limit, const JournalFilter& filter)
{
    QVariantMap params;
    const QStringList conditions = filterConditions(filter, &params);
    // The full texts stay in the store until a record is opened: the list may hold 100,000 runs.
    static const QStringList fields{QStringLiteral("MessageDateTime"), QStringLiteral("standby"),
                                    QStringLiteral("Message")};
    return RowsOf(QStringLiteral("journal"), QStringLiteral("idtask, MessageDateTime, standby, Message"),
                  tasks, OrderBy(order, fields, QStringLiteral("MessageDateTime DESC, rowid DESC")), offset,
                  limit, conditions, params);
}

// A record deleted since the list was read gives an empty text, not an error.
QString TDM::JournalFullText(qint64 rowid)
{
    const std::optional<StoreRow> row =
        m_store->queryOne(QStringLiteral("SELECT MessageFull FROM journal WHERE rowid = :rid"),
                          {{QStringLiteral("rid"), rowid}});
    return row ? row->memo(QStringLiteral("MessageFull")) : QString();
}

QList<StoreRow> TDM::ArchiveRows(const std::optional<QList<qint64>>& tasks, const RowOrder& order, int offset,
                                 int limit)
{
    static const QStringList fields{QStringLiteral("FileDateTime"), QStringLiteral("standby"),
                                    QStringLiteral("FileName")};
    return RowsOf(QStringLiteral("arhivefile"), QStringLiteral("*"), tasks,
                  OrderBy(order, fields, QStringLiteral("FileDateTime DESC, rowid DESC")), offset, limit);
}

// The field names must match the selected columns exactly, as OrderBy compares them with case. The
// two *_str columns are returned but cannot be sorted by.
QList<StoreRow> TDM::NextRuns(const RowOrder& order)
{
    static const QStringList fields{QStringLiteral("nametask"), QStringLiteral("datetime_start"),
                                    QStringLiteral("datetime_last"), QStringLiteral("statuswork")};
    return m_store->query(
        QStringLiteral("SELECT nametask, datetime_start, datetime_last, statuswork, "
                       "datetime_start_str, datetime_last_str, guid_task, idtask FROM nexttasks ORDER BY ") +
        OrderBy(order, fields, QStringLiteral("datetime_start DESC, rowid DESC")));
}

// Two queries fill one map: the first adds an entry for a task with a finished run, the second
// marks the tasks running now. A task in its first run therefore has an entry too, with running
// set and its state left as LastResult starts it.
LastResults TDM::LastRunResults()
{
    LastResults results;
    // The one record a run leaves at its end, the newest per task (the later one of the same
    // second): found through the (idtask, MessageDateTime) index, whose order ends in the rowid,
    // so that a journal of 200,000 records costs one lookup per task, not a pass over them all.
    // A restore from the task's archive leaves a record of its own, which says nothing of the runs.
    for (const StoreRow& row :
         m_store->query(QStringLiteral("SELECT t.id AS idtask, j.MessageDateTime AS at, j.standby FROM tasks "
                                       "t JOIN journal j ON j.rowid = "
                                       "(SELECT rowid FROM journal WHERE idtask = t.id AND substr(Message, 1, :restoreLength) <> :restore "
                                       "ORDER BY MessageDateTime DESC, rowid DESC LIMIT 1)"),
                        {{QStringLiteral("restore"), RestoreRecordPrefix()},
                         {QStringLiteral("restoreLength"), RestoreRecordPrefix().size()}})) {
        // Any standby other than 0 counts as errors, the same test the errors-only filter makes.
        LastResult& result = results[row.integer(QStringLiteral("idtask"))];
        result.state = row.integer(QStringLiteral("standby")) != 0 ? LastResult::Errors : LastResult::Success;
        result.at = row.dateTime(QStringLiteral("at"));
    }
    for (const StoreRow& row :
         m_store->query(QStringLiteral("SELECT idtask FROM nexttasks WHERE statuswork = :running"),
                        {{QStringLiteral("running"), RunningStatusText()}}))
        results[row.integer(QStringLiteral("idtask"))].running = true;
    return results;
}

// The count and the next start are read separately. With no planned run, nextTask stays empty and
// nextStart invalid.
RunsNow TDM::CurrentRuns()
{
    RunsNow now;
    const std::optional<StoreRow> running =
        m_store->queryOne(QStringLiteral("SELECT count(*) AS n FROM nexttasks WHERE statuswork = :running"),
                          {{QStringLiteral("running"), RunningStatusText()}});
    now.running = running ? int(running->integer(QStringLiteral("n"))) : 0;
    // NULL is tested by itself because in SQL NULL <> 'x' is not true, and a waiting run without a
    // status would be passed over.
    const std::optional<StoreRow> next =
        // A run asked for by hand has no planned moment (the zero date).
        m_store->queryOne(
            QStringLiteral("SELECT nametask, datetime_start FROM nexttasks WHERE "
                           "(statuswork IS NULL OR statuswork <> :running) AND datetime_start > "
                           ":zero ORDER BY datetime_start LIMIT 1"),
            {{QStringLiteral("running"), RunningStatusText()},
             {QStringLiteral("zero"), QString::fromLatin1(ZeroDateTimeText)}});
    if (next) {
        now.nextTask = next->text(QStringLiteral("nametask"));
        now.nextStart = next->dateTime(QStringLiteral("datetime_start"));
    }
    return now;
}

// A rowid that is already gone deletes nothing and does not stop the others.
void TDM::DeleteJournalRecords(const QList<qint64>& rowids)
{
    m_store->transaction([&] {
        for (const qint64 rowid : rowids)
            m_store->execute(QStringLiteral("DELETE FROM journal WHERE rowid = :rid"),
                             {{QStringLiteral("rid"), rowid}});
    });
}

// In arhivefile, standby 1 marks a fixed record; in journal, the column of the same name marks
// errors.
void TDM::SetArchiveFixed(qint64 rowid, bool fixed)
{
    m_store->execute(QStringLiteral("UPDATE arhivefile SET standby = :fixed WHERE rowid = :rid"),
                     {{QStringLiteral("fixed"), fixed ? 1 : 0}, {QStringLiteral("rid"), rowid}});
}

// Only the record goes; nothing here touches the archive file.
void TDM::DeleteArchiveRecord(qint64 rowid)
{
    m_store->execute(QStringLiteral("DELETE FROM arhivefile WHERE rowid = :rid"),
                     {{QStringLiteral("rid"), rowid}});
}

// Built anew over the open store at each call, so it needs Working() to be true.
SysVars TDM::Params()
{
    return SysVars(*m_store);
}

// The three overloads differ only in the type handed to SysVars::write, so the argument's own type
// picks the one used: true goes in as bool, 1 as int.
void TDM::SaveParam(Param param, bool value)
{
    Params().write(param, value);
}

void TDM::SaveParam(Param param, int value)
{
    Params().write(param, value);
}

void TDM::SaveParam(Param param, const QString& value)
{
    Params().write(param, value);
}

// SQLite refuses VACUUM inside a transaction, so this must not be called from within one. VACUUM
// may also renumber the rowids of a table without an INTEGER PRIMARY KEY, so lists should be read
// again before their "rid" values are used.
void TDM::CompactStore()
{
    m_store->execute(QStringLiteral("VACUUM"));
}
