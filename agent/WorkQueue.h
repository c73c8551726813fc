#pragma once

#include <QString>

// What the schedule hands its due entries to (the work list).
class WorkQueue
{
public:
    virtual ~WorkQueue() = default;
    virtual void AddToWorkTaskList(const QString& guid, qint64 taskId, bool manual) = 0;
    virtual void RemoveWorkTaskList(const QString& guid) = 0;
};
