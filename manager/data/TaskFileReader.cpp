/*
 * Reads the JSON text of a task file into TaskFileContents, checking it against the schema without
 * touching the store. Reader goes from the file down to tasks, rows, lists and single values;
 * paths are split into names, and column values are brought to their stored form by
 * TaskFile::FromFile. The first fault ends the reading with an exception, which ReadTaskFile turns
 * into an error text, so a caller gets either the whole contents or none. References to other
 * tasks stay paths here.
 */
#include "manager/data/TaskFileReader.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "manager/data/DataModule.h"
#include "manager/data/TaskPaths.h"

namespace {

// Carries the finished message for the user from any depth of Reader up to ReadTaskFile.
struct ReadFailure
{
    QString text;
};

QString quotedName(const QString& name)
{
    return QStringLiteral("«") + name + QStringLiteral("»");
}

// The names of a path, or the reason it is none. An empty name could never be found again, and
// the root is no task.
std::optional<QStringList> pathNames(const QJsonValue& value, QString* reason)
{
    // A missing field arrives here as an undefined value, which is no string, so it gets the same
    // message as a wrong type.
    if (!value.isString() || value.toString().isEmpty()) {
        *reason = QStringLiteral("ожидается путь из имён групп и задачи");
        return std::nullopt;
    }
    const QStringList names = SplitTaskPath(value.toString());
    if (names.contains(QString())) {
        *reason =
            QStringLiteral("в пути ") + quotedName(value.toString()) + QStringLiteral(" есть пустое имя");
        return std::nullopt;
    }
    // A name holds what the Manager lets a person type: no control characters (a NUL would cut
    // every listing short), at most the 250 characters of its column.
    for (const QString& name : names) {
        // A tab (0x09) or DEL (0x7F) is refused; a space (0x20) passes.
        const bool control = std::any_of(name.cbegin(), name.cend(),
                                         [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
        // 250 is still accepted and 251 is not. QString::size counts UTF-16 units, so a character
        // outside the basic plane counts as two.
        if (control || name.size() > 250) {
            *reason = QStringLiteral("в пути ") + quotedName(value.toString()) +
                      (control ? QStringLiteral(" есть управляющие символы")
                               : QStringLiteral(" имя длиннее 250 знаков"));
            return std::nullopt;
        }
    }
    return names;
}

// The column of the file's table by its exact name: a name the file gives reaches a statement only
// as the schema spells it.
const ColumnInfo* fileColumn(const QString& table, const QString& name)
{
    // Columns leaves out keys, links to the owner and the task's place in the tree, so a file that
    // gives id or idparent is told there is no such field. The pointer refers to the static lists
    // behind Columns and stays valid after the return.
    for (const ColumnInfo& column : TaskFile::Columns(table))
        if (column.name == name)
            return &column;
    return nullptr;
}

// Parses one file. Its only state is m_task, the label for messages, so the order of calls matters
// just for that: Task sets it before anything below reports a fault.
class Reader final
{
public:
    TaskFileContents Read(const QByteArray& json)
    {
        QJsonParseError parse;
        const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
        if (parse.error != QJsonParseError::NoError)
            fail(QStringLiteral("Файл заданий не разобран: ") + parse.errorString() +
                 QStringLiteral(" (байт ") + QString::number(parse.offset) + QLatin1Char(')'));
        if (!document.isObject())
            fail(QStringLiteral("Это не файл заданий: ожидается объект JSON"));
        const QJsonObject file = document.object();
        // A missing or non-string format reads as an empty string and fails here too.
        if (file.value(QStringLiteral("format")).toString() != QLatin1String(TaskFile::FormatName))
            fail(QStringLiteral("Это не файл заданий: поле format должно быть ") +
                 quotedName(QString::fromLatin1(TaskFile::FormatName)));
        const QJsonValue version = file.value(QStringLiteral("version"));
        if (version.isUndefined())
            fail(QStringLiteral("В файле заданий нет поля version"));
        // Whole numbers alone can match: 1.5 or the string "1" gives the fallback -1 and is
        // refused. The version is checked before the unknown fields below, so a file of another
        // version is reported as such and not for a field it may have added.
        if (version.toInteger(-1) != TaskFile::Version)
            fail(QStringLiteral("Версия файла заданий ") + quotedName(version.toVariant().toString()) +
                 QStringLiteral(" не поддерживается: программа читает версию ") +
                 QString::number(TaskFile::Version));
        // An unknown field is an error, since a misspelled "tasks" would otherwise read as a file
        // without tasks.
        for (auto it = file.begin(); it != file.end(); ++it)
            if (!QStringList{QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("groups"),
                             QStringLiteral("tasks")}
                     .contains(it.key()))
                fail(QStringLiteral("Неизвестное поле ") + quotedName(it.key()) +
                     QStringLiteral(" в файле заданий"));

        TaskFileContents contents;
        // Used to catch a path that is both group and task. A group listed twice is not an error
        // and stays twice in contents.groups.
        QSet<QStringList> groups;
        for (const QJsonValue& group : array(file, QStringLiteral("groups"), QStringLiteral("групп"))) {
            QString reason;
            const std::optional<QStringList> names = pathNames(group, &reason);
            if (!names)
                fail(QStringLiteral("Группа ") + quotedName(group.toString()) + QStringLiteral(": ") +
                     reason);
            contents.groups << *names;
            groups.insert(*names);
        }
        QSet<QStringList> tasks;
        const QJsonArray records = array(file, QStringLiteral("tasks"), QStringLiteral("задач"));
        // Records are numbered from 1 in messages, so records[0] is reported as №1.
        for (qsizetype i = 0; i < records.size(); ++i) {
            TaskFileTask task = Task(records[i], i + 1);
            // Tasks are told apart by path alone, so two records of one path would leave open
            // which of them applies.
            if (tasks.contains(task.names))
                fail(QStringLiteral("Задача ") + quotedName(task.path) +
                     QStringLiteral(" описана в файле дважды"));
            if (groups.contains(task.names))
                fail(quotedName(task.path) + QStringLiteral(" названа в файле и группой, и задачей"));
            // The names have to be taken before the next line moves the task away.
            tasks.insert(task.names);
            contents.tasks << std::move(task);
        }
        return contents;
    }

private:
    [[noreturn]] static void fail(const QString& text) { throw ReadFailure{text}; }
    // A fault of the task being read, named by its path.
    [[noreturn]] void failHere(const QString& text) const { fail(m_task + QStringLiteral(": ") + text); }

    // A missing field counts as an empty list, so a file may hold tasks without groups. An
    // explicit null is not missing and is refused like any other wrong type.
    static QJsonArray array(const QJsonObject& file, const QString& key, const QString& ofWhat)
    {
        const QJsonValue value = file.value(key);
        if (!value.isUndefined() && !value.isArray())
            fail(QStringLiteral("Поле ") + key + QStringLiteral(" должно быть списком ") + ofWhat);
        return value.toArray();
    }

    TaskFileTask Task(const QJsonValue& value, qsizetype number)
    {
        // Until the path has been read, the number is all a message can name the task by; the path
        // replaces it below.
        m_task = QStringLiteral("Задача №") + QString::number(number);
        if (!value.isObject())
            failHere(QStringLiteral("ожидается объект"));
        const QJsonObject record = value.toObject();
        QString reason;
        // Taken ahead of the loop over the fields, so that faults in the rows are reported under
        // the task's path.
        const std::optional<QStringList> names = pathNames(record.value(QStringLiteral("path")), &reason);
        if (!names)
            failHere(QStringLiteral("поле path: ") + reason);
        TaskFileTask task;
        task.names = *names;
        task.path = JoinTaskPath(*names);
        m_task = QStringLiteral("Задача ") + quotedName(task.path);
        // Both "task" and "settings" may be absent; the matching part of the result then stays
        // empty.
        for (auto it = record.begin(); it != record.end(); ++it) {
            if (it.key() == QLatin1String("path"))
                continue;
            if (it.key() == QLatin1String("task"))
                task.task = Row(QStringLiteral("tasks"), object(it.value(), QStringLiteral("task")));
            else if (it.key() == QLatin1String("settings"))
                task.settings = Settings(object(it.value(), QStringLiteral("settings")));
            else
                failHere(QStringLiteral("неизвестное поле ") + quotedName(it.key()));
        }
        return task;
    }

    QJsonObject object(const QJsonValue& value, const QString& key) const
    {
        if (!value.isObject())
            failHere(QStringLiteral("поле ") + key + QStringLiteral(" должно быть объектом"));
        return value.toObject();
    }

    QList<std::pair<QString, TaskFileRow>> Settings(const QJsonObject& settings) const
    {
        QList<std::pair<QString, TaskFileRow>> rows;
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            // Checked before the lookup below, whose indexOf would give -1 for an unknown table.
            if (!TDM::SettingsTables().contains(it.key()))
                failHere(QStringLiteral("неизвестная таблица настроек ") + quotedName(it.key()));
            // The schema's own spelling of the table, not the file's.
            const QString& table = TDM::SettingsTables().at(TDM::SettingsTables().indexOf(it.key()));
            rows.append({table, Row(table, object(it.value(), table))});
        }
        return rows;
    }

    // Splits the object in two: keys naming a list of this table go to List, and the rest are
    // taken for columns and checked by Values, which also reports keys that are neither.
    TaskFileRow Row(const QString& table, const QJsonObject& object) const
    {
        TaskFileRow row;
        const QList<TaskFile::ListTable> lists = TaskFile::ListsOf(table);
        QJsonObject columns;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const auto list =
                std::find_if(lists.begin(), lists.end(), [&](const TaskFile::ListTable& candidate) {
                    return candidate.name == it.key();
                });
            if (list != lists.end())
                row.lists.append({*list, List(*list, it.value())});
            else
                columns.insert(it.key(), it.value());
        }
        // The row need not be whole: a column the file leaves out is simply absent from the
        // values, so import can tell it from one given as null.
        row.values = Values(table, columns, false);
        return row;
    }

    QList<TaskFileValues> List(const TaskFile::ListTable& list, const QJsonValue& value) const
    {
        if (!value.isArray())
            failHere(QStringLiteral("список ") + list.name + QStringLiteral(" должен быть массивом"));
        QList<TaskFileValues> rows;
        for (const QJsonValue& item : value.toArray()) {
            if (list.namesOnly) {
                // Null is let through because export writes a NULL name that way.
                if (!item.isString() && !item.isNull())
                    failHere(QStringLiteral("в списке ") + list.name + QStringLiteral(" ожидаются строки"));
                // A bare string is wrapped as a row with one column, "a" becoming {"name": "a"},
                // so both kinds of list pass the same checks in Values.
                rows << Values(list.name, {{QStringLiteral("name"), item}}, true);
            } else {
                if (!item.isObject())
                    failHere(QStringLiteral("в списке ") + list.name + QStringLiteral(" ожидаются объекты"));
                rows << Values(list.name, item.toObject(), true);
            }
        }
        return rows;
    }

    // The values of a row. A row of a list must give every column: the list is written anew, and a
    // left-out value would silently become the default.
    TaskFileValues Values(const QString& table, const QJsonObject& object, bool whole) const
    {
        TaskFileValues values;
        // Each key must be a known column. References are kept apart from ordinary values because
        // their keys can be looked up only once the tasks of the file are in the store.
        for (auto it = object.begin(); it != object.end(); ++it) {
            const ColumnInfo* column = fileColumn(table, it.key());
            if (!column)
                failHere(QStringLiteral("в таблице ") + table + QStringLiteral(" нет поля ") +
                         quotedName(it.key()));
            const QString field =
                QStringLiteral("поле ") + table + QLatin1Char('.') + column->name + QStringLiteral(": ");
            QString reason;
            if (TaskFile::IsReference(table, column->name)) {
                // Null names no task, as a reference to a task since deleted reads.
                if (it.value().isNull()) {
                    values.references.append({*column, std::nullopt});
                    continue;
                }
                const std::optional<QStringList> names = pathNames(it.value(), &reason);
                if (!names)
                    failHere(field + reason);
                values.references.append({*column, names});
            } else {
                const std::optional<QVariant> stored = TaskFile::FromFile(*column, it.value(), &reason);
                // This tests whether the value was refused, not whether it is null: a null in the
                // file gives a present but invalid QVariant, which stands for NULL.
                if (!stored)
                    failHere(field + reason);
                values.columns.append({*column, *stored});
            }
        }
        // Presence of the key is what counts, so a column given as null satisfies this, and
        // reference columns are required like the others.
        if (whole)
            for (const ColumnInfo& column : TaskFile::Columns(table))
                if (!object.contains(column.name))
                    failHere(QStringLiteral("в строке списка ") + table + QStringLiteral(" нет поля ") +
                             quotedName(column.name));
        return values;
    }

    QString m_task; // the task being read, as messages name it
};

} // namespace

// `error` is written only when reading fails, and must then point to a string. Each call uses a
// fresh Reader, so no label is carried over from an earlier file.
std::optional<TaskFileContents> ReadTaskFile(const QByteArray& json, QString* error)
{
    try {
        return Reader().Read(json);
    } catch (const ReadFailure& failure) {
        *error = failure.text;
    }
    return std::nullopt;
}
