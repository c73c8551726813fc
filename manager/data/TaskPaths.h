#pragma once

#include <optional>

#include <QString>
#include <QStringList>

class Store;

// A task or group named by the path of names from the root down ("Офис/Бухгалтерия"), as a command
// line and a file of task definitions name it: the root "\" itself is not part of a path. A "/" or
// "\" inside a name is written with a backslash before it.

// The names of a path, unescaped; an empty name (a leading, doubled or trailing "/") is kept empty.
QStringList SplitTaskPath(const QString& path);
// The path of those names, escaped.
QString JoinTaskPath(const QStringList& names);

// The path of a task or group; empty for the root and for an id the store does not have.
QString TaskPathOf(Store& store, qint64 id);

// The task or group that `reference` names: a decimal id, or a path of names (compared exactly).
// nullopt when none matches; `ambiguous` is set when two nodes of one group share the name.
std::optional<qint64> FindTask(Store& store, const QString& reference, bool* ambiguous = nullptr);

// The task or group at the end of those names, never read as an id: a file of task definitions may
// hold a group named "2024".
std::optional<qint64> FindTaskByNames(Store& store, const QStringList& names, bool* ambiguous = nullptr);
