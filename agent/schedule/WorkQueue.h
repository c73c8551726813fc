#pragma once

#include <QString>

// What the schedule hands its due entries to (the work list).
class WorkQueue
{
public:
    virtual ~WorkQueue() = default;
    virtual void AddToWorkTaskList(const QString& guid, qint64 taskId, bool manual) = 0;
    virtual void RemoveWorkTaskList(const QString& guid) = 0;
    // The schedule entry `oldGuid` was replaced by `newGuid`: runs it queued and not yet started
    // go on waiting under the new entry, or are dropped when `newGuid` is empty (its task was
    // deleted or switched off). Running runs are left as they are.
    virtual void RenewQueuedRuns(const QString& oldGuid, const QString& newGuid) = 0;
};
