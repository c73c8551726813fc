/*
 * Writes chosen tasks and the groups around them as one JSON document. Run has Collect walk the
 * tree from the chosen nodes and sort what it finds by path; groups then go out as bare paths, and
 * each task as an object that Row fills from its task row, settings rows and lists. Failures
 * travel as exceptions up to ExportTasks, which turns them into an error text and an empty result.
 */
#include <algorithm>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "manager/data/DataModule.h"
#include "manager/data/TaskExchange.h"
#include "manager/data/TaskFileFormat.h"
#include "manager/data/TaskPaths.h"
#include "shared/Store.h"
#include "shared/StoreError.h"

namespace {

// The top of the task tree. It is walked through but not written, since it is neither a task nor a
// group of the file.
constexpr qint64 RootId = 1;

// Why the file cannot be written, in words for the user.
struct ExportFailure
{
    QString text;
};

// One task or group found by the walk, with its path kept as separate names for sorting and
// comparing.
struct Node
{
    qint64 id = 0;
    QStringList names;
    bool group = false;
};

class Exporter final
{
public:
    Exporter(Store& store, bool withSecrets)
        : m_store(store)
        , m_withSecrets(withSecrets)
    {
    }

    QByteArray Run(const QList<qint64>& nodes)
    {
        QJsonArray groups;
        QJsonArray tasks;
        for (const Node& node : Collect(nodes)) {
            const QString path = JoinTaskPath(node.names);
            if (node.group)
                groups.append(path);
            else
                tasks.append(Task(node.id, path));
        }
        // The writer orders the keys of every object by name: the same tasks give the same bytes.
        const QJsonObject file{{QStringLiteral("format"), QString::fromLatin1(TaskFile::FormatName)},
                               {QStringLiteral("version"), TaskFile::Version},
                               {QStringLiteral("groups"), groups},
                               {QStringLiteral("tasks"), tasks}};
        return QJsonDocument(file).toJson(QJsonDocument::Indented);
    }

private:
    // The groups and tasks at or below the nodes, each once, in the order of their paths: keys differ
    // between stores and must not order the file.
    QList<Node> Collect(const QList<qint64>& nodes)
    {
        // The tree is read with one query and walked in memory, instead of a query for the
        // children of each group.
        QHash<qint64, QList<qint64>> children;
        QHash<qint64, bool> isGroup;
        for (const StoreRow& row : m_store.query(QStringLiteral("SELECT id, idparent, isgroup FROM tasks"))) {
            const qint64 id = row.integer(QStringLiteral("id"));
            isGroup.insert(id, row.boolean(QStringLiteral("isgroup")));
            // The root is nobody's child, whatever its own idparent holds.
            if (id != RootId)
                children[row.integer(QStringLiteral("idparent"))] << id;
        }
        QList<qint64> pending = nodes.isEmpty() ? QList<qint64>{RootId} : nodes;
        // Checked before the walk, so that a key with no row is reported instead of silently
        // giving a file without it.
        for (const qint64 id : std::as_const(pending))
            if (!isGroup.contains(id))
                throw ExportFailure{QStringLiteral("Нет задачи или группы с ключом ") + QString::number(id)};
        QSet<qint64> seen;
        QList<Node> found;
        // Breadth first: children join the end of the queue. For nodes 5 and 7, where 7 lies under
        // 5, the queue goes from 5, 7 to 7, 7, and the second 7 is skipped.
        while (!pending.isEmpty()) {
            const qint64 id = pending.takeFirst();
            if (seen.contains(id))
                continue; // named twice, or a loop in a damaged tree
            seen.insert(id);
            pending << children.value(id);
            if (id != RootId)
                found.append(Named(id, isGroup.value(id)));
        }
        // Lists compare name by name, so a group {A} comes before its task {A, B}. Equal paths end
        // up side by side, which is why the loop below need only look at neighbours.
        std::sort(found.begin(), found.end(), [](const Node& a, const Node& b) { return a.names < b.names; });
        for (qsizetype i = 1; i < found.size(); ++i)
            if (found[i].names == found[i - 1].names)
                throw ExportFailure{QStringLiteral("Путь «") + JoinTaskPath(found[i].names) +
                                    QStringLiteral("» называет несколько задач или групп: задачи в файле "
                                                   "различаются только путями, переименуйте одну из них")};
        return found;
    }

    // Builds the entry for one key, refusing what a path cannot name: a row without a path in the
    // tree, or a path with an empty name, which the reader of the file would reject.
    Node Named(qint64 id, bool group)
    {
        const QString path = TaskPathOf(m_store, id);
        if (path.isEmpty())
            throw ExportFailure{QStringLiteral("Задача с ключом ") + QString::number(id) +
                                QStringLiteral(" не входит в дерево задач")};
        const QStringList names = SplitTaskPath(path);
        if (names.contains(QString()))
            throw ExportFailure{QStringLiteral("В пути «") + path +
                                QStringLiteral("» есть пустое имя: задачи в файле называются путями, "
                                               "дайте имя каждой группе и задаче на нём")};
        return {id, names, group};
    }

    // The record of one task. Its name and parent are carried by the path alone, as the columns
    // for them are not among those Row writes.
    QJsonObject Task(qint64 id, const QString& path)
    {
        const QVariantMap key{{QStringLiteral("id"), id}};
        QJsonObject settings;
        for (const QString& table : TDM::SettingsTables()) {
            // A task an older program wrote may lack a settings row: it has nothing to carry.
            const std::optional<StoreRow> row =
                m_store.queryOne(QStringLiteral("SELECT * FROM ") + table +
                                     QStringLiteral(" WHERE idtask = :id ORDER BY id LIMIT 1"),
                                 key);
            if (row)
                settings.insert(table, Row(table, *row));
        }
        const StoreRow task = *m_store.queryOne(QStringLiteral("SELECT * FROM tasks WHERE id = :id"), key);
        return {{QStringLiteral("path"), path},
                {QStringLiteral("task"), Row(QStringLiteral("tasks"), task)},
                {QStringLiteral("settings"), settings}};
    }

    // Used for task rows, settings rows and the rows of lists. The recursion ends one level down,
    // because no list table owns lists itself.
    QJsonObject Row(const QString& table, const StoreRow& row)
    {
        QJsonObject object;
        for (const ColumnInfo& column : TaskFile::Columns(table)) {
            // The column is left out rather than written as null: import keeps the stored value of
            // a missing column, while a null would be a value of its own.
            if (column.type == ColumnType::Password && !m_withSecrets)
                continue;
            const QVariant& stored = row.raw(column.name);
            object.insert(column.name, TaskFile::IsReference(table, column.name)
                                           ? Reference(stored)
                                           : TaskFile::ToFile(column, stored));
        }
        // A list without rows is still written, as an empty array. Import reads that as a list to
        // be emptied, and a missing one as a list to leave alone.
        for (const TaskFile::ListTable& list : TaskFile::ListsOf(table)) {
            QJsonArray rows;
            const QList<StoreRow> stored =
                m_store.query(QStringLiteral("SELECT * FROM ") + list.name + QStringLiteral(" WHERE ") +
                                  list.link + QStringLiteral(" = :owner ORDER BY ") + list.orderBy,
                              {{QStringLiteral("owner"), row.raw(QStringLiteral("id"))}});
            // Rows of a names-only list become plain strings, such as ["a", "b"]; this relies on
            // name being the first column that Columns gives for the table. Rows of other lists
            // become objects.
            for (const StoreRow& item : stored)
                rows.append(list.namesOnly ? TaskFile::ToFile(TaskFile::Columns(list.name).constFirst(),
                                                              item.raw(QStringLiteral("name")))
                                           : QJsonValue(Row(list.name, item)));
            object.insert(list.name, rows);
        }
        return object;
    }

    // A key means nothing in another store, so the path stands in for it. A reference that names
    // no task becomes null.
    QJsonValue Reference(const QVariant& stored)
    {
        const std::optional<qint64> task = TaskFile::ReferencedTask(m_store, stored);
        return task ? QJsonValue(TaskPathOf(m_store, *task)) : QJsonValue(QJsonValue::Null);
    }

    Store& m_store;
    bool m_withSecrets;
};

} // namespace

// On success `error` is left untouched and the result holds at least the JSON object, so an empty
// result means failure. On failure `error` is written through, so it must point to a string.
QByteArray ExportTasks(Store& store, const QList<qint64>& nodes, bool withSecrets, QString* error)
{
    try {
        return Exporter(store, withSecrets).Run(nodes);
    } catch (const ExportFailure& failure) {
        *error = failure.text;
    } catch (const StoreError& failure) {
        *error = failure.text();
    }
    return {};
}
