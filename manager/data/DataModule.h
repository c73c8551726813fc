#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "manager/data/LastResults.h"
#include "shared/Store.h"
#include "shared/SysVars.h"

// How a list is ordered: by one of its shown columns. A column the list does not show leaves
// the list in its first order, newest first.
struct RowOrder
{
    QString field;
    bool descending = true;
};

// Which journal records a list shows, on top of the tasks of the selected node. The store does
// the filtering, so that a journal of 100,000 records is still read a page at a time.
struct JournalFilter
{
    bool errorsOnly = false;
    QDateTime from; // the first moment shown; invalid: no bound
    QDateTime to;   // the first moment no longer shown; invalid: no bound
    QString text;   // words in the short or the full text, capitals and small letters alike
};

// What runs now and what runs next, for the window's status bar.
struct RunsNow
{
    int running = 0;
    QString nextTask; // empty when nothing is planned
    QDateTime nextStart;
};

// The Manager's data module (TDM): its connection to the store and the store rules the Manager
// keeps. The root group exists; a new task owns one settings row in each of the seven per-kind
// tables; deleting a task takes everything that belongs to it; copying a task copies all its
// settings; the Agent and the other Managers hear of every change of a task (103). It has no
// window in it: the windows show its data through their models.
class TDM final
{
public:
    // Told of a change the Agent and the other Managers must hear of (the code to send).
    using Broadcast = std::function<void(int code)>;

    // The seven tables in which every task owns one settings row, in the order they are made.
    static const QStringList& SettingsTables();

    // Opens the store: false, with the message for the user in `error`, when it cannot be.
    bool Open(const QString& databaseFile, QString* error);
    // Why the root of the tree could not be made when the store was opened; empty when it is there.
    const QString& RootError() const { return m_rootError; }
    bool Working() const { return m_store != nullptr; }
    Store& store() { return *m_store; }
    void SetBroadcast(Broadcast broadcast) { m_broadcast = std::move(broadcast); }

    // Makes sure the root group "\" with id 1 exists; no message is sent for it.
    void CheckRoot();

    // Appends a task or group under `parent` (the columns left out take their defaults) and posts
    // it; its id.
    qint64 AppendTask(qint64 parent, const StoreValues& values);
    // Writes the values into the task's row and posts it.
    void SaveTask(qint64 id, const StoreValues& values);
    // The same, with `more` (the task's lists) written in the same transaction.
    // Gives a task its settings rows when it lacks any (a task written by an older program).
    void EnsureSettingsRows(qint64 id);
    // The same inside a transaction the caller holds: many tasks written at once, all or none.
    void EnsureSettingsRowsWithin(qint64 id) { AfterTaskPost(id); }
    // Tells the Agent and the other Managers that tasks changed (103), once for many changes that
    // were written together.
    void TellTasksChanged();
    void SaveTaskWith(qint64 id, const StoreValues& values, const std::function<void(Store&)>& more);
    // Deletes the task or group with what belongs to it (its own rows only: the caller deletes a
    // group's members first), and tells the others.
    void DeleteTask(qint64 id);
    // A new task with every column and setting of the source but its key and links, under the
    // same parent; its id.
    qint64 CopyTask(qint64 sourceId);

    // Moves a task or group into the group `target`: false, with nothing changed, when the target
    // is not a group, is the node itself or lies below it, or the node is the root. A moved task is
    // told like a saved one; a group is not.
    bool MoveNode(qint64 id, qint64 target);
    // True when `node` lies below `ancestor` (following idparent upwards).
    bool IsDescendantOf(qint64 node, qint64 ancestor);

    // The id of every task (not group) at any depth below the group: its direct tasks first,
    // then those of each subgroup in turn.
    QList<qint64> CollectGroupTasks(qint64 groupId);
    // The tasks whose journal and archives a node of the tree shows: nullopt for all (the root,
    // or no node), else the node itself and every task below it.
    std::optional<QList<qint64>> SelectionTasks(qint64 nodeId);
    // The journal or archive rows of those tasks (all when nullopt), newest first unless ordered;
    // `limit` rows from `offset` on when limit is not negative.
    QList<StoreRow> JournalRows(const std::optional<QList<qint64>>& tasks, const RowOrder& order = {},
                                int offset = 0, int limit = -1, const JournalFilter& filter = {});
    QList<StoreRow> ArchiveRows(const std::optional<QList<qint64>>& tasks, const RowOrder& order = {},
                                int offset = 0, int limit = -1);
    // Deletes every journal record of those tasks (all when nullopt) that the filter shows.
    void DeleteJournalOf(const std::optional<QList<qint64>>& tasks, const JournalFilter& filter = {});
    // The full text of a journal record (not read with the list).
    QString JournalFullText(qint64 rowid);

    // The next runs the Agent keeps, the latest start first unless ordered.
    QList<StoreRow> NextRuns(const RowOrder& order = {});
    // How the last run of each task ended, from the journal, and which tasks run now; a task
    // that never ran has no entry.
    LastResults LastRunResults();
    RunsNow CurrentRuns();
    // Deletes journal records by their rowid ("rid" of JournalRows), all or none.
    void DeleteJournalRecords(const QList<qint64>& rowids);
    // Fixes an archive record (kept out of rotation) or frees it.
    void SetArchiveFixed(qint64 rowid, bool fixed);
    void DeleteArchiveRecord(qint64 rowid);

    // The program parameters, by the one module that knows their types and encodes the secrets.
    SysVars Params();
    // Stores a parameter; throws StoreError.
    void SaveParam(Param param, bool value);
    void SaveParam(Param param, int value);
    void SaveParam(Param param, const QString& value);

    // Compacts the store file; the message for the user when it failed.
    void CompactStore();

private:
    // The settings rows a task must own and the 103 a saved task sends (tb_tasksAfterPost).
    void AfterTaskPost(qint64 id);
    // Copies the rows of `table` that `where` selects (source key bound as :source) as new rows,
    // with `linkColumn` set to `link`; the source and new keys of each copied row.
    QList<std::pair<qint64, qint64>> CopyRows(const QString& table, const QString& where, qint64 source,
                                              const QString& linkColumn, qint64 link);
    // `conditions` (with their parameters in `params`) narrow the rows further.
    QList<StoreRow> RowsOf(const QString& table, const QString& columns,
                           const std::optional<QList<qint64>>& tasks, const QString& orderBy, int offset,
                           int limit, QStringList conditions = {}, QVariantMap params = {});
    // The ORDER BY text for `order` when its field is one of `fields`, else `fallback`.
    static QString OrderBy(const RowOrder& order, const QStringList& fields, const QString& fallback);
    void Tell(int code);

    std::unique_ptr<Store> m_store;
    Broadcast m_broadcast;
    QString m_rootError;
};
