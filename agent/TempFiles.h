#pragma once

#include <QString>

// Names of a run's temporary files carry the task and the Agent's process:
// "mst-<task id>-<pid>-<unique>". A run removes what an Agent that no longer runs left behind for
// its task (one killed in the middle of a run), and never touches files of a live Agent.
namespace TempFiles {

// Creates an empty file with a unique name in `folder` (ending in "/"); its path, or empty on failure.
QString Create(const QString& folder, qint64 taskId, const QString& suffix = {});

// The unique file name (without folder) Create would use, not yet created.
QString UniqueName(qint64 taskId, const QString& suffix = {});

// The start of the hidden name under which a run copies an archive into a folder before the copy
// takes its own name: ".mst-<task id>-<pid>-".
QString PartialCopyPrefix(qint64 taskId);

// Removes the files of the task in `folder` left by Agent processes that have ended: temporary
// files and partial copies.
void RemoveStale(const QString& folder, qint64 taskId);

} // namespace TempFiles
