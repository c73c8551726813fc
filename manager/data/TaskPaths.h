#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "shared/TaskPathText.h"

class Store;

// Tasks and groups by their paths of names in the store (the paths' text: shared/TaskPathText.h).

// The path of a task or group; empty for the root and for an id the store does not have.
QString TaskPathOf(Store& store, qint64 id);

// The task or group that `reference` names: a decimal id, or a path of names (compared exactly).
// nullopt when none matches; `ambiguous` is set when two nodes of one group share the name.
std::optional<qint64> FindTask(Store& store, const QString& reference, bool* ambiguous = nullptr);

// The task or group at the end of those names, never read as an id: a file of task definitions may
// hold a group named "2024".
std::optional<qint64> FindTaskByNames(Store& store, const QStringList& names, bool* ambiguous = nullptr);
