#pragma once

#include <QString>

// Names of a run's temporary files carry the task and the Agent's process:
// "mst-<task id>-<pid>-<unique>". A run removes what an Agent that no longer runs left behind for
// its task (one killed in the middle of a run), and never touches files of a live Agent.
namespace TempFiles {

// Creates an empty file with a unique name in `folder` (ending in "/"); its path, or empty on failure.
QString Create(const QString& folder, qint64 taskId, const QString& suffix = {});

// Creates a folder only this account can enter (0700) with a unique name in `folder`, for the
// files a run hands to programs that create them by name; its path with a trailing "/", or empty
// on failure.
QString CreateFolder(const QString& folder, qint64 taskId);

// The unique file name (without folder) Create would use, not yet created.
QString UniqueName(qint64 taskId, const QString& suffix = {});

// The start of the hidden name under which a run copies an archive into a folder before the copy
// takes its own name: ".mst-<computer>-<task id>-<pid>-". Archive folders may be shared by several
// servers, whose task ids and process ids say nothing here: the computer's name tells whose it is.
QString PartialCopyPrefix(qint64 taskId);

// Removes the files (and private folders) of the task in the temporary folder `folder` left by
// Agent processes that have ended.
void RemoveStale(const QString& folder, qint64 taskId);

// Removes the files of every task in the temporary folder `folder` left by Agent processes that
// have ended: at the Agent's start, so that what a killed Agent left does not wait for the next run
// of its task, which may be a month away or never come.
void RemoveStaleOfAllTasks(const QString& folder);

// Removes the partial copies of the task in an archive folder that this computer's Agent
// processes, now ended, left behind; nothing else in the folder is touched.
void RemoveStalePartialCopies(const QString& folder, qint64 taskId);

} // namespace TempFiles
