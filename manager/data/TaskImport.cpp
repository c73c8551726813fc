/*
 * Brings a file of task definitions into the store within one transaction, writing only what
 * differs and noting each task as added, changed or unchanged. ImportTasks has the JSON read
 * first, then an Importer makes the groups, puts the tasks in their places and only then writes
 * values and lists. Failures travel as exceptions: a StoreError during the run becomes an
 * ImportFailure naming the current group or task, and ImportTasks turns it into a report. A dry
 * run takes the same path and also leaves the transaction by an exception, so its report tells
 * what a real run would do.
 */
#include "manager/data/DataModule.h"
#include "manager/data/TaskExchange.h"
#include "manager/data/TaskFileReader.h"
#include "manager/data/TaskPaths.h"
#include "shared/Store.h"
#include "shared/StoreError.h"

namespace {

// Key of the root node, where every path starts. TaskPaths.cpp holds the same value; if the two
// differed, groups inserted here would not be found by the lookups there.
constexpr qint64 RootId = 1;

// Carries the finished message out of the transaction. It is unrelated to StoreError, so the
// handler in Run lets it pass and the subject is not put in front twice.
struct ImportFailure
{
    QString text;
};

// Ends a dry run: the transaction takes back everything the run wrote.
struct DryRunDone
{
};

QString quotedName(const QString& name)
{
    return QStringLiteral("«") + name + QStringLiteral("»");
}

// Table and column names reach a statement only from the schema's own description, never as the
// file spells them.
QString quoted(const QString& identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// The same stored value: NULL equals only NULL, a number only a number, a text only the same text.
bool sameStored(const QVariant& a, const QVariant& b)
{
    // An invalid QVariant stands for NULL: two of them are equal, and one beside a value is not.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    const bool aText = a.typeId() == QMetaType::QString;
    const bool bText = b.typeId() == QMetaType::QString;
    // One text is enough to compare as texts: the text "5" and the number 5 differ, because aText
    // == bText is false.
    if (aText || bText)
        return aText == bText && a.toString() == b.toString();
    return a.toLongLong() == b.toLongLong();
}

// What a path led to. Group accepts only a group there, Place and Resolve only a task.
struct Node
{
    qint64 id = 0;
    bool group = false;
};

// How a task of the file found its place in the store.
enum class Placed
{
    Added,
    Existing,
    Repaired, // an existing task that lacked settings rows and was given them
};

// Holds references only, so the TDM and the report must outlive it. m_subject has to be set before
// each step, because fail() puts it in front of every message.
class Importer final
{
public:
    Importer(TDM& dm, ImportReport& report)
        : m_dm(dm)
        , m_store(dm.store())
        , m_report(report)
    {
    }

    void Run(const TaskFileContents& contents)
    {
        try {
            for (const QStringList& group : contents.groups) {
                m_subject = QStringLiteral("Группа ") + quotedName(JoinTaskPath(group));
                Group(group);
            }
            // Every task is in its place before any is written: a reference may name a task further
            // down the file.
            QList<std::pair<qint64, Placed>> placed;
            for (const TaskFileTask& task : contents.tasks) {
                m_subject = QStringLiteral("Задача ") + quotedName(task.path);
                // One entry for each task in the file's order, so index i below pairs a task with
                // its key and its Placed value.
                placed << Place(task);
            }
            for (qsizetype i = 0; i < contents.tasks.size(); ++i) {
                const TaskFileTask& task = contents.tasks[i];
                m_subject = QStringLiteral("Задача ") + quotedName(task.path);
                // Added tasks are written too: the insert in Place gave them only a parent, a name
                // and the group flag.
                const bool written = Write(task, placed[i].first);
                // Added wins over the result of Write. A repaired task counts as changed even when
                // no value differed, since it gained settings rows.
                if (placed[i].second == Placed::Added)
                    m_report.added << task.path;
                else if (written || placed[i].second == Placed::Repaired)
                    m_report.changed << task.path;
                else
                    m_report.unchanged << task.path;
            }
        } catch (const StoreError& failure) {
            fail(failure.text());
        }
    }

private:
    // With the subject Задача «X» and the text T, the user reads "Задача «X»: T".
    [[noreturn]] void fail(const QString& text) const
    {
        throw ImportFailure{m_subject + QStringLiteral(": ") + text};
    }

    // Asks the store each time, so it also sees groups and tasks inserted earlier in this run.
    // Nothing at the path gives nullopt, while an ambiguous path ends the import instead of
    // picking one of the nodes.
    std::optional<Node> NodeAt(const QStringList& names) const
    {
        bool ambiguous = false;
        const std::optional<qint64> id = FindTaskByNames(m_store, names, &ambiguous);
        if (ambiguous)
            fail(QStringLiteral("путь ") + quotedName(JoinTaskPath(names)) +
                 QStringLiteral(" неоднозначен: в одной группе несколько задач или групп с одним именем"));
        if (!id)
            return std::nullopt;
        // Dereferenced without a check, because the lookup above has just found this id.
        const StoreRow row = *m_store.queryOne(QStringLiteral("SELECT isgroup FROM tasks WHERE id = :id"),
                                               {{QStringLiteral("id"), *id}});
        return Node{*id, row.boolean(QStringLiteral("isgroup"))};
    }

    // The group at the end of the names, made with every missing group on the way.
    qint64 Group(const QStringList& names)
    {
        // With no names the loop is skipped and the root comes back, which is how Place treats a
        // task at the top level.
        qint64 parent = RootId;
        // Tries ever longer prefixes: for {"A", "B"} first {"A"}, then {"A", "B"}. If A exists
        // with key 5 and B does not, B is inserted with parent 5.
        for (qsizetype n = 1; n <= names.size(); ++n) {
            const QStringList prefix = names.first(n);
            if (const std::optional<Node> node = NodeAt(prefix)) {
                if (!node->group)
                    fail(quotedName(JoinTaskPath(prefix)) +
                         QStringLiteral(" — задача, а на этом месте пути нужна группа"));
                parent = node->id;
                continue;
            }
            // The new key becomes the parent for the next name. Later calls find this row, so a
            // group shared by several tasks is inserted and reported once.
            parent = m_store.insert(QStringLiteral("tasks"), {{QStringLiteral("idparent"), parent},
                                                              {QStringLiteral("name"), names[n - 1]},
                                                              {QStringLiteral("isgroup"), true}});
            m_report.groupsAdded << JoinTaskPath(prefix);
        }
        return parent;
    }

    // Finds the task or inserts it, then sees to its settings rows; values wait for Write. The
    // path must hold at least one name, as the last one is cut off to get the group.
    std::pair<qint64, Placed> Place(const TaskFileTask& task)
    {
        const qint64 parent = Group(task.names.first(task.names.size() - 1));
        if (const std::optional<Node> node = NodeAt(task.names)) {
            if (node->group)
                fail(QStringLiteral("в базе на этом месте группа, а не задача"));
            // Has to be asked before EnsureSettingsRowsWithin: once the missing rows are filled
            // in, a repaired task could not be told from an existing one.
            const Placed placed = HasAllSettings(node->id) ? Placed::Existing : Placed::Repaired;
            m_dm.EnsureSettingsRowsWithin(node->id);
            return {node->id, placed};
        }
        const qint64 id =
            m_store.insert(QStringLiteral("tasks"), {{QStringLiteral("idparent"), parent},
                                                     {QStringLiteral("name"), task.names.last()},
                                                     {QStringLiteral("isgroup"), false}});
        // Write later takes the row of a settings table for granted, so a new task needs its rows
        // before that pass.
        m_dm.EnsureSettingsRowsWithin(id);
        return {id, Placed::Added};
    }

    // Stops at the first settings table without a row for the task; a single gap makes it
    // Repaired.
    bool HasAllSettings(qint64 id) const
    {
        for (const QString& table : TDM::SettingsTables())
            if (!m_store.queryOne(QStringLiteral("SELECT id FROM ") + quoted(table) +
                                      QStringLiteral(" WHERE idtask = :id"),
                                  {{QStringLiteral("id"), id}}))
                return false;
        return true;
    }

    // Writes what the file gives for the task where it differs from the store; true when anything
    // was written.
    bool Write(const TaskFileTask& task, qint64 id)
    {
        bool written = WriteRow(QStringLiteral("tasks"), id, task.task);
        for (const auto& [table, row] : task.settings) {
            // Should a task have several rows, the one with the lowest id is used, so repeated
            // imports reach the same row. The dereference relies on Place having ensured the row.
            const qint64 rowId = m_store
                                     .queryOne(QStringLiteral("SELECT id FROM ") + quoted(table) +
                                                   QStringLiteral(" WHERE idtask = :id ORDER BY id LIMIT 1"),
                                               {{QStringLiteral("id"), id}})
                                     ->integer(QStringLiteral("id"));
            // WriteRow stands before the ||: the other way round, the first change would
            // short-circuit the expression and leave later tables unwritten.
            written = WriteRow(table, rowId, row) || written;
        }
        return written;
    }

    // Compares one row with the file and updates the differing columns in a single statement, then
    // handles the lists that hang from the row. Columns the file does not name are left as they
    // are.
    bool WriteRow(const QString& table, qint64 rowId, const TaskFileRow& row)
    {
        const StoreRow current = *m_store.queryOne(QStringLiteral("SELECT * FROM ") + quoted(table) +
                                                       QStringLiteral(" WHERE id = :id"),
                                                   {{QStringLiteral("id"), rowId}});
        QList<std::pair<QString, QVariant>> writes;
        for (const auto& [column, value] : row.values.columns)
            if (!sameStored(current.raw(column.name), value))
                writes.append({column.name, value});
        for (const auto& [column, names] : row.values.references) {
            // Both sides of the comparison become a task's key or NULL, so a stored value that
            // refers to no task equals "none" in the file and is not rewritten.
            const QVariant target = Resolve(names);
            if (!sameStored(StoredReference(current.raw(column.name)), target))
                writes.append({column.name, target});
        }
        if (!writes.isEmpty()) {
            QStringList assignments;
            QVariantMap params{{QStringLiteral("id"), rowId}};
            // Differing columns a and b give SET "a" = :v0, "b" = :v1. The numbered names cannot
            // clash with :id, which picks the row.
            for (qsizetype i = 0; i < writes.size(); ++i) {
                const QString parameter = QStringLiteral("v") + QString::number(i);
                assignments << quoted(writes[i].first) + QStringLiteral(" = :") + parameter;
                params.insert(parameter, writes[i].second);
            }
            m_store.execute(QStringLiteral("UPDATE ") + quoted(table) + QStringLiteral(" SET ") +
                                assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = :id"),
                            params);
        }
        bool written = !writes.isEmpty();
        // The lists are linked to this row, so its id goes on as their owner. The call comes
        // before the || here too, so that no list is skipped.
        for (const TaskFileList& list : row.lists)
            written = WriteList(list, rowId) || written;
        return written;
    }

    // Replaces the list of the row `owner` when it differs from the file's, row for row.
    bool WriteList(const TaskFileList& list, qint64 owner)
    {
        const QString& table = list.table.name;
        const QList<ColumnInfo>& columns = TaskFile::Columns(table);
        // The file's rows and the stored ones are both laid out in the order of `columns`, which
        // lets sameRows compare them by position.
        QList<QVariantList> wanted;
        for (const TaskFileValues& row : list.rows)
            wanted << Values(columns, row);
        QList<QVariantList> stored;
        const QVariantMap link{{QStringLiteral("owner"), owner}};
        for (const StoreRow& row : m_store.query(
                 QStringLiteral("SELECT * FROM ") + quoted(table) + QStringLiteral(" WHERE ") +
                     quoted(list.table.link) + QStringLiteral(" = :owner ORDER BY ") + list.table.orderBy,
                 link)) {
            QVariantList values;
            for (const ColumnInfo& column : columns)
                values << (TaskFile::IsReference(table, column.name) ? StoredReference(row.raw(column.name))
                                                                     : row.raw(column.name));
            stored << values;
        }
        // An equal list leaves the table untouched, and so the task can still be reported as
        // unchanged.
        if (sameRows(stored, wanted))
            return false;
        // All old rows go before the new ones are inserted, so an empty list in the file simply
        // empties the stored one.
        m_store.execute(QStringLiteral("DELETE FROM ") + quoted(table) + QStringLiteral(" WHERE ") +
                            quoted(list.table.link) + QStringLiteral(" = :owner"),
                        link);
        QStringList names{quoted(list.table.link)};
        QStringList parameters{QStringLiteral(":owner")};
        // For columns a and b linked by o this yields ("o", "a", "b") VALUES (:owner, :v0, :v1);
        // names and parameters must grow in step.
        for (qsizetype i = 0; i < columns.size(); ++i) {
            names << quoted(columns[i].name);
            parameters << QStringLiteral(":v") + QString::number(i);
        }
        const QString insert = QStringLiteral("INSERT INTO ") + quoted(table) + QStringLiteral(" (") +
                               names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                               parameters.join(QStringLiteral(", ")) + QLatin1Char(')');
        for (const QVariantList& values : std::as_const(wanted)) {
            // Starting from `link` binds :owner for each inserted row.
            QVariantMap params = link;
            for (qsizetype i = 0; i < values.size(); ++i)
                params.insert(QStringLiteral("v") + QString::number(i), values[i]);
            m_store.execute(insert, params);
        }
        return true;
    }

    // Order counts: the rows 1, 2 and 2, 1 differ. The inner loop indexes b by the width of a,
    // which holds because both come from the same columns.
    static bool sameRows(const QList<QVariantList>& a, const QList<QVariantList>& b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype row = 0; row < a.size(); ++row)
            for (qsizetype column = 0; column < a[row].size(); ++column)
                if (!sameStored(a[row][column], b[row][column]))
                    return false;
        return true;
    }

    // A row of a list in the order of its columns, references resolved (the reader saw every
    // column given).
    QVariantList Values(const QList<ColumnInfo>& columns, const TaskFileValues& row)
    {
        // Columns are matched by name, so the order within the file's row does not matter. Each
        // column must add exactly one value, or the ones after it would shift against their :v
        // parameters.
        QVariantList values;
        for (const ColumnInfo& column : columns) {
            for (const auto& [given, value] : row.columns)
                if (given.name == column.name)
                    values << value;
            for (const auto& [given, names] : row.references)
                if (given.name == column.name)
                    values << Resolve(names);
        }
        return values;
    }

    // The key of the task a path of the file names (NULL for none): any task of the store, those of
    // the file among them, as they are all in place by now.
    QVariant Resolve(const std::optional<QStringList>& names) const
    {
        // The invalid QVariant is what sameStored treats as NULL.
        if (!names)
            return {};
        const QString path = quotedName(JoinTaskPath(*names));
        const std::optional<Node> node = NodeAt(*names);
        if (!node)
            fail(QStringLiteral("ссылка на ") + path +
                 QStringLiteral(": такой задачи нет ни в файле, ни в базе"));
        if (node->group)
            fail(QStringLiteral("ссылка на ") + path + QStringLiteral(": это группа, а нужна задача"));
        return node->id;
    }

    // A stored reference as the file would resolve it: the task's key, or NULL for no task.
    QVariant StoredReference(const QVariant& stored) const
    {
        const std::optional<qint64> task = TaskFile::ReferencedTask(m_store, stored);
        return task ? QVariant(*task) : QVariant();
    }

    TDM& m_dm;
    Store& m_store;
    ImportReport& m_report;
    QString m_subject; // the group or task being imported, as messages name it
};

// Starts from an empty report, so groups and tasks noted before the failure do not appear as done.
ImportReport Failed(bool dryRun, const QString& error)
{
    ImportReport report;
    report.dryRun = dryRun;
    report.error = error;
    return report;
}

} // namespace

ImportReport ImportTasks(TDM& dm, const QByteArray& json, bool dryRun)
{
    if (!dm.Working())
        return Failed(dryRun, QStringLiteral("База данных не открыта"));
    QString error;
    const std::optional<TaskFileContents> contents = ReadTaskFile(json, &error);
    if (!contents)
        return Failed(dryRun, error);
    ImportReport report;
    report.dryRun = dryRun;
    try {
        dm.store().transaction([&] {
            // The importer fills `report` by reference, so its entries outlive the exception that
            // ends a dry run.
            Importer(dm, report).Run(*contents);
            if (dryRun)
                throw DryRunDone{};
        });
    } catch (const DryRunDone&) {
        return report;
    } catch (const ImportFailure& failure) {
        return Failed(dryRun, failure.text);
    } catch (const StoreError& failure) {
        // The transaction could not begin or end: the store is held, or could not be written.
        return Failed(dryRun, failure.text());
    }
    // Reached only after a real run whose transaction ended normally; the dry run and the failures
    // have returned above.
    if (report.ChangedSomething())
        dm.TellTasksChanged();
    return report;
}
