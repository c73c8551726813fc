/*
 * Turns keys of the tasks table into paths of names and back. TaskPathOf climbs the idparent links
 * towards the root, FindTaskByNames descends from it with one query for each name, and FindTask
 * chooses between a key and a path.
 */
#include "manager/data/TaskPaths.h"

#include <QSet>

#include "shared/Store.h"

namespace {

constexpr qint64 RootId = 1;

} // namespace

QString TaskPathOf(Store& store, qint64 id)
{
    QStringList names;
    QSet<qint64> seen;
    // A loop in the parents (a damaged store) ends the walk instead of hanging it.
    while (id != RootId && !seen.contains(id)) {
        seen.insert(id);
        const std::optional<StoreRow> row = store.queryOne(
            QStringLiteral("SELECT idparent, name FROM tasks WHERE id = :id"), {{QStringLiteral("id"), id}});
        if (!row)
            return {};
        // Climbing meets the last name first, hence the prepend: 9 "B" under 5 "A" under the root
        // gives {"A", "B"}.
        names.prepend(row->text(QStringLiteral("name")));
        id = row->integer(QStringLiteral("idparent"));
    }
    return JoinTaskPath(names);
}

std::optional<qint64> FindTask(Store& store, const QString& reference, bool* ambiguous)
{
    if (ambiguous)
        *ambiguous = false;
    bool number = false;
    const qint64 id = reference.toLongLong(&number);
    // A number is only ever a key: without such a row the result is nullopt, and it is not tried
    // as a name.
    if (number) {
        if (store.queryOne(QStringLiteral("SELECT id FROM tasks WHERE id = :id"),
                           {{QStringLiteral("id"), id}}))
            return id;
        return std::nullopt;
    }
    return FindTaskByNames(store, SplitTaskPath(reference), ambiguous);
}

std::optional<qint64> FindTaskByNames(Store& store, const QStringList& names, bool* ambiguous)
{
    if (ambiguous)
        *ambiguous = false;
    qint64 node = RootId;
    for (const QString& name : names) {
        // The id <> :parent condition keeps a row that is its own parent from matching as its own
        // child.
        const QList<StoreRow> rows = store.query(
            QStringLiteral(
                "SELECT id FROM tasks WHERE idparent = :parent AND name = :name AND id <> :parent"),
            {{QStringLiteral("parent"), node}, {QStringLiteral("name"), name}});
        if (rows.isEmpty())
            return std::nullopt;
        if (rows.size() > 1) {
            if (ambiguous)
                *ambiguous = true;
            return std::nullopt;
        }
        node = rows.first().integer(QStringLiteral("id"));
    }
    // An empty list of names leaves the walk at the root, which counts as nothing found.
    return node == RootId ? std::nullopt : std::optional<qint64>(node);
}
