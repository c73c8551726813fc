#pragma once

#include <optional>

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include "shared/StoreSchema.h"

class Store;

// The file of task definitions that export writes and import reads: which rows and lists of a task
// it holds, and the form of each value in it. Export and import both follow this one description,
// so that what one writes the other reads back unchanged.
namespace TaskFile {

inline constexpr const char* FormatName = "mstowly-tasks";
inline constexpr int Version = 1;

// A list of rows that belongs to one row of a task (its task row or one of its settings rows) and is
// replaced as a whole.
struct ListTable
{
    QString name;  // also its key in the file, inside the row it belongs to
    QString owner; // the table of that row
    QString link;  // the list's column naming that row
    // The order of the rows in the file. Never by another task's key: keys differ between stores,
    // and the same tasks must give the same file wherever they are.
    QString orderBy;
    bool namesOnly = false; // rows holding nothing but a name are written as the names
};

// The lists a row of `owner` carries.
QList<ListTable> ListsOf(const QString& owner);

// The columns of `table` that a row of it carries in the file: all but its key, its link to what it
// belongs to, and, for the task row, its place in the tree (the path gives the parent and the name,
// and a record is always a task).
const QList<ColumnInfo>& Columns(const QString& table);

// A column holding another task's key; the file names that task by its path instead.
bool IsReference(const QString& table, const QString& column);
// The task a stored reference names. Anything else it may hold (NULL, 0, a key deleted since, a
// group) names no task, and the file says null for all of them alike.
std::optional<qint64> ReferencedTask(Store& store, const QVariant& stored);

// The value of a column in the file, from its stored form: a number for an integer column, true or
// false for "Y" and "N" in a yes/no column, the stored text for everything else (a secret stays
// encoded, a memo keeps its CR LF), null for NULL.
QJsonValue ToFile(const ColumnInfo& column, const QVariant& stored);
// The stored form of a value of the file; nullopt, with the reason in words for the user, when the
// value does not fit the column.
std::optional<QVariant> FromFile(const ColumnInfo& column, const QJsonValue& value, QString* reason);

} // namespace TaskFile
