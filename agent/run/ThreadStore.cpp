/*
 * Gives a run its access to the store over one connection, opened in the constructor and reached
 * through db(). LocateTask comes first, since it sets the task id that the settings, journal and
 * archive methods use. Changes to the journal, the archive list and the next tasks are announced
 * to the clients after they are made. An archive row keeps the places of its copies as lines of
 * one text, written by pathLines and read by listedPaths, and the retention code uses them to
 * choose which files to delete.
 */
#include "agent/run/ThreadStore.h"

#include <QFileInfo>
#include <QStringList>

#include "agent/service/DeferredWrites.h"
#include "shared/ClientRegistry.h"
#include "shared/SlotMessages.h"
#include "shared/Store.h"

// Sends no message to the clients: the caller does that after the insert, or after the commit when
// several rows go in one transaction. In this table standby is 1 for a record with errors.
void InsertJournalRow(Store& store, qint64 taskId, const QDateTime& moment, bool hasErrors,
                      const QString& message, const QString& fullText)
{
    store.insert(QStringLiteral("journal"), {{QStringLiteral("idtask"), taskId},
                                             {QStringLiteral("MessageDateTime"), moment},
                                             {QStringLiteral("standby"), hasErrors ? 1 : 0},
                                             {QStringLiteral("Message"), message},
                                             {QStringLiteral("MessageFull"), fullText}});
}

// Gives 1 when at least one row has this guid and 0 when none has, so that the caller can tell
// whether there is a change to announce.
int UpdateNextTaskStatus(Store& store, const QString& guid, const QString& status)
{
    return store.update(QStringLiteral("nexttasks"), {{QStringLiteral("statuswork"), status}},
                        QStringLiteral("guid_task = :guid"), {{QStringLiteral("guid"), guid}}) > 0
               ? 1
               : 0;
}

// A store that cannot be opened does not throw here. The text is kept, and the first call that
// needs the connection throws it from db().
TDM_Thread::TDM_Thread(const QString& databaseFile)
{
    try {
        m_store = std::make_unique<Store>(databaseFile);
    } catch (const ::StoreError& error) {
        m_storeError = error.kind() == ::StoreError::Kind::MissingFile
                           ? error.text()
                           : OpenFailureLogText(databaseFile, error.text());
    }
}

TDM_Thread::~TDM_Thread() = default;

Store& TDM_Thread::db()
{
    // The kind is Statement whatever the first failure was, so callers of db() cannot tell a
    // missing file by its kind.
    if (!m_store)
        throw ::StoreError(::StoreError::Kind::Statement, m_storeError);
    return *m_store;
}

bool TDM_Thread::LocateTask(qint64 id)
{
    // The id is set even when no such task exists. The old row is cleared before the query, so
    // that an exception does not leave another task's row in m_task.
    m_taskId = id;
    m_task.reset();
    m_task =
        db().queryOne(QStringLiteral("SELECT * FROM tasks WHERE id = :id"), {{QStringLiteral("id"), id}});
    return m_task.has_value();
}

// With several rows for the task, the one with the lowest id counts.
std::optional<StoreRow> TDM_Thread::SettingsRow(const QString& table)
{
    const QList<StoreRow> rows = DetailRows(table, QStringLiteral("idtask"), m_taskId, QStringLiteral("id"));
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// The rowid at the end of the order settles ties, so rows with equal orderBy values come in a
// fixed order.
QList<StoreRow> TDM_Thread::DetailRows(const QString& table, const QString& keyColumn, qint64 key,
                                       const QString& orderBy)
{
    // Names come from the program, never from outside; the key is bound.
    return db().query(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + keyColumn +
                          QStringLiteral(" = :key ORDER BY ") + orderBy + QStringLiteral(", rowid"),
                      {{QStringLiteral("key"), key}});
}

bool TDM_Thread::ReadBoolParam(Param param, bool missing)
{
    return SysVars(db()).readBool(param, missing);
}

int TDM_Thread::ReadIntParam(Param param)
{
    return SysVars(db()).readInt(param);
}

QString TDM_Thread::ReadTextParam(Param param)
{
    return SysVars(db()).readStr(param);
}

void TDM_Thread::WriteTextParam(Param param, const QString& value)
{
    SysVars(db()).write(param, value);
}

// The last flag is false, unlike in AppendJournal: the Monitors get no message.
void TDM_Thread::broadcast(int code)
{
    SendToClients(db(), code, QString(), false, true, false);
}

void TDM_Thread::SetNextTaskStatus(const QString& guid, const QString& status, DeferredWrites* writes)
{
    Store& connection = db();
    // Captures by value and takes the store as a parameter, so the work depends on nothing local
    // to this call and can run after it returns.
    const auto work = [guid, status](Store& store) { return UpdateNextTaskStatus(store, guid, status); };
    // With `writes` the message code goes along with the work, and nothing is broadcast here.
    if (writes) {
        writes->make(connection, {work,
                                  QStringLiteral("Ошибка обновления статуса записи таблицы NextTasks:  "),
                                  msgNextTasksChanged,
                                  {}});
        return;
    }
    if (work(connection) > 0)
        broadcast(msgNextTasksChanged);
}

void TDM_Thread::AppendJournal(const QDateTime& moment, bool hasErrors, const QString& message,
                               const QString& fullText)
{
    InsertJournalRow(db(), m_taskId, moment, hasErrors, message, fullText);
    // The Monitors too: a failed run reaches the desktop as a notification.
    SendToClients(db(), msgJournalChanged, QString(), false, true, true);
}

// The pattern is a LIKE pattern with a backslash as escape: the caller has to write a literal "_"
// or "%" as "\_" or "\%", or it matches other characters too.
QStringList TDM_Thread::RegisteredArchiveNames(const QString& pattern)
{
    QStringList names;
    for (const StoreRow& row :
         db().query(QStringLiteral("SELECT FileName FROM arhivefile  WHERE idtask = :id AND "
                                   "FileName LIKE :pattern ESCAPE '\\'"),
                    {{QStringLiteral("id"), m_taskId}, {QStringLiteral("pattern"), pattern}}))
        names << row.text(QStringLiteral("FileName"));
    return names;
}

namespace {

// "/a/x.zip" and "/b/x.zip" give "/a/x.zip\n/b/x.zip\n"; an empty list gives an empty text.
QString pathLines(const QStringList& paths)
{
    QString lines;
    for (const QString& path : paths)
        lines += path + QLatin1Char('\n'); // every line ends with a line break (CR LF in the store)
    return lines;
}

} // namespace

// standby 0 makes the new record unfixed, so retention may remove it later. The rowid returned is
// what SetArchivePaths takes to change the places afterwards.
qint64 TDM_Thread::AppendArchive(const QString& fileName, const QDateTime& moment, const QStringList& paths)
{
    const qint64 rowid =
        db().insert(QStringLiteral("arhivefile"), {{QStringLiteral("idtask"), m_taskId},
                                                   {QStringLiteral("FileName"), fileName},
                                                   {QStringLiteral("FileDateTime"), moment},
                                                   {QStringLiteral("standby"), 0},
                                                   {QStringLiteral("FileFullPath"), pathLines(paths)}});
    broadcast(msgArchivesChanged);
    return rowid;
}

void TDM_Thread::SetArchivePaths(qint64 rowid, const QStringList& paths)
{
    // A record without any place stands for no archive, so it is deleted instead of being left
    // with an empty text.
    if (paths.isEmpty())
        db().execute(QStringLiteral("DELETE FROM arhivefile WHERE rowid = :rid"),
                     {{QStringLiteral("rid"), rowid}});
    else
        db().update(QStringLiteral("arhivefile"), {{QStringLiteral("FileFullPath"), pathLines(paths)}},
                    QStringLiteral("rowid = :rid"), {{QStringLiteral("rid"), rowid}});
    broadcast(msgArchivesChanged);
}

namespace {

// SkipEmptyParts drops the empty piece after the last line break.
QStringList listedPaths(const StoreRow& row)
{
    return row.memo(QStringLiteral("FileFullPath")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// True only when the row lists at least one local path and none of them exists. A row with server
// copies alone gives false, as those cannot be checked here; a missing local file beside a server
// copy gives true. The row has to include FileFullPath.
bool TDM_Thread::ListsOnlyMissingFiles(const StoreRow& row)
{
    bool local = false;
    for (const QString& path : listedPaths(row)) {
        if (!path.startsWith(QLatin1Char('/')))
            continue; // a copy on a server
        local = true;
        if (QFileInfo::exists(path))
            return false;
    }
    return local;
}

// Looks through the records of all tasks, not just this one. A search for "/a/x.zip" also finds a
// row with "/a/x.zip.bak" through instr, and comparing whole lines rules it out.
bool TDM_Thread::PathListed(const QString& path, qint64 exceptRowid)
{
    // instr finds the candidates; the exact lines decide.
    for (const StoreRow& row :
         db().query(QStringLiteral("SELECT FileFullPath FROM arhivefile WHERE rowid <> :rid AND "
                                   "instr(FileFullPath, :path) > 0"),
                    {{QStringLiteral("rid"), exceptRowid}, {QStringLiteral("path"), path}}))
        if (listedPaths(row).contains(path))
            return true;
    return false;
}

QStringList TDM_Thread::ArchivePathsOfTask()
{
    QStringList paths;
    for (const StoreRow& row :
         db().query(QStringLiteral("SELECT FileFullPath FROM arhivefile WHERE idtask = :id"),
                    {{QStringLiteral("id"), m_taskId}}))
        paths += listedPaths(row);
    return paths;
}

// True as soon as one path is listed. No record has rowid -1, so none is left out of the search.
bool TDM_Thread::ArchivePathsListed(const QStringList& paths)
{
    return std::any_of(paths.cbegin(), paths.cend(),
                       [this](const QString& path) { return PathListed(path, -1); });
}

// Counts from the newest record back, passing over fixed ones. With keep 2, all files present and
// records 1 to 5 of which 4 is fixed, 5 and 3 fill the count, 4 stays, and 2 and 1 go. With keep 0
// every unfixed record goes.
void TDM_Thread::RemoveArchivesBeyond(int keep, const std::function<void(const QString& path)>& deleteFile)
{
    int removed = 0;
    QStringList doomed;
    // The rows are chosen and deleted under one lock; the files go after it is released, so that a
    // slow folder never holds up the other writers of the store.
    db().transaction([&] {
        // Cleared inside the body, so the totals describe its last run even if it runs more than
        // once.
        removed = 0;
        doomed.clear();
        const QList<StoreRow> rows = db().query(
            QStringLiteral("SELECT rowid AS rid, FileName, standby, FileFullPath FROM arhivefile WHERE "
                           "idtask = :id ORDER BY rowid ASC"),
            {{QStringLiteral("id"), m_taskId}});
        int kept = 0;
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            const StoreRow& row = rows[i];
            if (row.integer(QStringLiteral("standby")) != 0)
                continue; // fixed by the user
            if (kept < keep) {
                // A record whose places on this computer all lack their file (its run was killed
                // before the copies took their names, say) keeps no archive: it does not count, so
                // that the count of archives kept stays what the task asks for.
                if (!ListsOnlyMissingFiles(row))
                    ++kept;
                // Such a record is passed over, not deleted; once the count is full, an older one
                // like it is deleted with the rest.
                continue;
            }
            const qint64 rowid = row.integer(QStringLiteral("rid"));
            // The slash makes the whole file name match: for "x.zip", "/b/x.zip" passes and
            // "/b/old-x.zip" does not.
            const QString ownName = QLatin1Char('/') + row.text(QStringLiteral("FileName"));
            for (const QString& path : listedPaths(row)) {
                if (!path.endsWith(ownName) || !path.startsWith(QLatin1Char('/')))
                    continue; // not a place this record's archive was copied to
                // Asked while this row still exists, hence the excepted rowid. Rows deleted
                // earlier in the loop no longer protect a path: if records 2 and 1 both go and
                // share a file, record 1 still lists it when 2 is handled, and the file is doomed
                // at 1. The contains check covers a path listed twice in one row.
                if (!PathListed(path, rowid) && !doomed.contains(path))
                    doomed << path;
            }
            removed += db().execute(QStringLiteral("DELETE FROM arhivefile WHERE rowid = :rid"),
                                    {{QStringLiteral("rid"), rowid}});
        }
    });
    // Reached only when the transaction did not throw, so no file is deleted for a record that
    // stays.
    for (const QString& path : std::as_const(doomed))
        deleteFile(path);
    for (int i = 0; i < removed; ++i)
        broadcast(msgArchivesChanged);
}

// Gives 0 for a task that does not exist.
int TDM_Thread::TaskKindOf(qint64 taskId)
{
    const std::optional<StoreRow> row = db().queryOne(
        QStringLiteral("SELECT typetask FROM tasks WHERE id = :id"), {{QStringLiteral("id"), taskId}});
    return row ? int(row->integer(QStringLiteral("typetask"))) : 0;
}

// Newest means the highest rowid; FileDateTime, the fixed mark and the presence of the files play
// no part.
std::optional<StoreRow> TDM_Thread::NewestArchiveOf(qint64 taskId)
{
    const QList<StoreRow> rows =
        db().query(QStringLiteral("SELECT * FROM arhivefile  WHERE idtask = :id ORDER BY rowid DESC LIMIT 1"),
                   {{QStringLiteral("id"), taskId}});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// Only reads, and unlike RemoveArchivesBeyond it counts records whose files are missing. With keep
// 2 and unfixed rowids 9, 8 and 7 it gives 7. The result is newest first and holds rid, FileName
// and standby, not the paths.
QList<StoreRow> TDM_Thread::UnfixedArchivesBeyond(int keep)
{
    QList<StoreRow> beyond;
    int kept = 0;
    for (const StoreRow& row : db().query(
             QStringLiteral("SELECT rowid AS rid, FileName, standby FROM arhivefile WHERE idtask = :id "
                            "ORDER BY rowid DESC"),
             {{QStringLiteral("id"), m_taskId}})) {
        if (row.integer(QStringLiteral("standby")) != 0)
            continue; // fixed by the user
        if (++kept > keep)
            beyond << row;
    }
    return beyond;
}

// For a check just before acting on a list from UnfixedArchivesBeyond, since the user may fix a
// record after the list was read.
bool TDM_Thread::ArchiveStillUnfixed(qint64 rowid)
{
    return db()
        .queryOne(QStringLiteral("SELECT rowid FROM arhivefile WHERE rowid = :rid AND standby = 0"),
                  {{QStringLiteral("rid"), rowid}})
        .has_value();
}

void TDM_Thread::DeleteArchiveRecord(qint64 rowid)
{
    // A record the user fixed meanwhile stays.
    if (db().execute(QStringLiteral("DELETE FROM arhivefile WHERE rowid = :rid AND standby = 0"),
                     {{QStringLiteral("rid"), rowid}}) > 0)
        broadcast(msgArchivesChanged);
}

// Both ends are included. DATETIME drops the milliseconds, so a record at 10:00:00.700 still falls
// within a `to` of 10:00:00. Filter 1 gives records with errors, 2 those without, any other value
// both. No order is asked for.
QList<StoreRow> TDM_Thread::JournalRecords(qint64 taskId, const QDateTime& from, const QDateTime& to,
                                           int filter)
{
    QString sql = QStringLiteral("select * from journal WHERE DATETIME(MessageDateTime) >= :from AND "
                                 "DATETIME(MessageDateTime) <= :to AND idtask = :id");
    if (filter == 1)
        sql += QStringLiteral(" AND standby <> 0");
    else if (filter == 2)
        sql += QStringLiteral(" AND standby = 0");
    // The same form DATETIME returns, because the two are compared as text.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return db().query(sql, {{QStringLiteral("from"), from.toString(format)},
                            {QStringLiteral("to"), to.toString(format)},
                            {QStringLiteral("id"), taskId}});
}

// Trims the records of all tasks, at most once a day while the mark can be written.
void TDM_Thread::TruncateJournal(const QDateTime& now)
{
    const QString today = now.toString(QStringLiteral("yyyyMMdd"));
    if (ReadTextParam(Param::MarkOfTimeJournal) == today)
        return;
    const int depth = ReadIntParam(Param::DepthRecordJournal);
    // Zero or less keeps the whole journal. The mark is not set then, so a depth given later the
    // same day takes effect at the next call.
    if (depth <= 0)
        return;
    // Everything before the end of the day `depth` days ago goes: today and the depth - 1 days
    // before it stay.
    const QDateTime limit(now.date().addDays(-depth), QTime(23, 59, 59));
    db().execute(QStringLiteral("DELETE FROM journal WHERE MessageDateTime <  :MinDateTime"),
                 {{QStringLiteral("MinDateTime"), limit}});
    // Comes after the DELETE: if that throws, the day stays unmarked and the next call tries
    // again.
    try {
        WriteTextParam(Param::MarkOfTimeJournal, today);
    } catch (const ::StoreError&) {
        // The mark is only an optimisation: without it the journal is trimmed again next time.
    }
}
