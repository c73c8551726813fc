#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "shared/StoreRow.h"
#include "shared/SysVars.h"

class DeferredWrites;
class Store;

// Sets the status of the next-run row of `guid`; 1 when a row changed, else 0; throws StoreError.
int UpdateNextTaskStatus(Store& store, const QString& guid, const QString& status);

// Appends a journal record of the task; throws StoreError. The one place that knows its columns.
void InsertJournalRow(Store& store, qint64 taskId, const QDateTime& moment, bool hasErrors,
                      const QString& message, const QString& fullText);

// The store module of one run (TDM_Thread): its own connection, made when the run is created and
// then used by the run's thread alone. It reads the run's task and settings and writes the run's
// journal record, archive records and next-run status, telling the Managers after each change
// (105, 106, 104). Every method throws StoreError when the store fails it, or when the store
// could not be opened (StoreFailed(), with the reason in StoreError()).
class TDM_Thread final
{
public:
    explicit TDM_Thread(const QString& databaseFile);
    ~TDM_Thread();
    Q_DISABLE_COPY_MOVE(TDM_Thread)

    bool StoreFailed() const { return !m_store; }
    const QString& StoreError() const { return m_storeError; }
    Store* store() { return m_store.get(); }

    // Reads the task row; false when there is none.
    bool LocateTask(qint64 id);
    const StoreRow& task() const { return *m_task; }
    qint64 taskId() const { return m_taskId; }

    // The task's first row of a settings table (taskarhcomon, taskcommands, ...).
    std::optional<StoreRow> SettingsRow(const QString& table);
    // Rows of a detail table whose `keyColumn` is `key`, in `orderBy` order (names from the code).
    QList<StoreRow> DetailRows(const QString& table, const QString& keyColumn, qint64 key,
                               const QString& orderBy);

    // `missing`: the value of a parameter never saved.
    bool ReadBoolParam(Param param, bool missing = false);
    int ReadIntParam(Param param);
    QString ReadTextParam(Param param);
    void WriteTextParam(Param param, const QString& value);

    // Through `writes` where given: a locked store then never holds up the run.
    void SetNextTaskStatus(const QString& guid, const QString& status, DeferredWrites* writes = nullptr);

    // Appends the run's journal record; throws StoreError.
    void AppendJournal(const QDateTime& moment, bool hasErrors, const QString& message,
                       const QString& fullText);

    // The task's registered archive names that match LIKE `pattern` (with "\" as its escape).
    QStringList RegisteredArchiveNames(const QString& pattern);
    // Appends the task's archive row and answers its rowid; throws StoreError.
    qint64 AppendArchive(const QString& fileName, const QDateTime& moment, const QStringList& paths);
    // Makes the record list `paths`, or removes it when there are none; throws StoreError.
    void SetArchivePaths(qint64 rowid, const QStringList& paths);
    // Every place the run's task's archive records list.
    QStringList ArchivePathsOfTask();
    // True when an archive record of any task lists one of the paths.
    bool ArchivePathsListed(const QStringList& paths);
    // Archive records are old or new by the order they were written (rowid; a VACUUM may renumber
    // them, but keeps their order), never by their FileDateTime: that is the wall clock's reading,
    // which steps back in the autumn, after an NTP correction or a restored snapshot, and would
    // then rank the newest archive first for removal.
    //
    // Removes the task's oldest archive records beyond `keep`, in one write transaction, so that
    // the rows read are the rows deleted. Records fixed by the user neither go nor count; records
    // none of whose files on this computer exist do not count. Once the transaction is committed,
    // `deleteFile` is called for each place of a removed record that is the record's own file (it
    // ends in the record's file name) and that no other record lists; throws StoreError.
    void RemoveArchivesBeyond(int keep, const std::function<void(const QString& path)>& deleteFile);

    // The kind (typetask) of a task; 0 when there is no such task.
    int TaskKindOf(qint64 taskId);

    // The newest archive record of a task, fixed or not.
    std::optional<StoreRow> NewestArchiveOf(qint64 taskId);
    // The run's task's records not fixed by the user, beyond the `keep` newest (rowid as "rid",
    // FileName), newest first.
    QList<StoreRow> UnfixedArchivesBeyond(int keep);
    // Whether the record is there and not fixed by the user (who may fix it at any moment).
    bool ArchiveStillUnfixed(qint64 rowid);
    // Deletes the record unless the user fixed it meanwhile.
    void DeleteArchiveRecord(qint64 rowid);

    // The journal records of a task from `from` to `to` (both included); `filter` 1 only those with
    // errors, 2 only those without, anything else all.
    QList<StoreRow> JournalRecords(qint64 taskId, const QDateTime& from, const QDateTime& to, int filter);

    // Deletes the journal records older than "DepthRecordJournal" days, once a day.
    void TruncateJournal(const QDateTime& now);

private:
    // The connection; throws when the store could not be opened.
    Store& db();
    // True when the record lists places on this computer and none of them holds a file.
    static bool ListsOnlyMissingFiles(const StoreRow& row);
    // True when an archive record other than the row `exceptRowid` lists the path.
    bool PathListed(const QString& path, qint64 exceptRowid);
    void broadcast(int code);

    std::unique_ptr<Store> m_store;
    QString m_storeError;
    std::optional<StoreRow> m_task;
    qint64 m_taskId = 0;
};
