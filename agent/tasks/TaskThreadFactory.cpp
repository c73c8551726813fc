/*
 * Maps a task's numeric kind to the thread class that carries it out and hands the new object to
 * the caller as a TThreadTask pointer. All classes take the same five arguments, passed on
 * unchanged, so the kind alone decides which one is built. Nothing is started here.
 */
#include "agent/tasks/TaskThreadFactory.h"

#include "agent/tasks/ThreadAddcopying.h"
#include "agent/tasks/ThreadArchiving1C.h"
#include "agent/tasks/ThreadArchivingFree.h"
#include "agent/tasks/ThreadCallproc1c.h"
#include "agent/tasks/ThreadRepair1C.h"
#include "agent/tasks/ThreadSendReport.h"
#include "agent/tasks/ThreadFreeCommands.h"
#include "shared/Codes.h"

// The signature matches TaskThreadFactory, so this function can be stored in such an object and
// swapped for another factory. Both declarations have to change together.
std::unique_ptr<TThreadTask> CreateTaskThread(int kind, const TThreadTask::Context& context,
                                              const QString& kindName, const QString& taskName,
                                              const QString& guid, qint64 taskId)
{
    // The kind itself is not passed to the constructors; the run receives only kindName. A new
    // kind needs its own case here, otherwise it ends in the default branch.
    switch (kind) {
    case TaskKindGroup:
        // The task is gone: the base run fails at construction and writes that into its record.
        return std::make_unique<TThreadTask>(context, kindName, taskName, guid, taskId);
    case TaskKindArchivingFree:
        return std::make_unique<TThreadArchivingFree>(context, kindName, taskName, guid, taskId);
    case TaskKindArchiving8:
        return std::make_unique<TThreadArchiving8>(context, kindName, taskName, guid, taskId);
    case TaskKindArchiving77:
        return std::make_unique<TThreadArchiving77>(context, kindName, taskName, guid, taskId);
    case TaskKindRepairV8:
        return std::make_unique<TThreadRepairv8>(context, kindName, taskName, guid, taskId);
    case TaskKindRepairV77:
        return std::make_unique<TThreadRepairv77>(context, kindName, taskName, guid, taskId);
    case TaskKindCallProc1C:
        return std::make_unique<TThreadCallproc1c>(context, kindName, taskName, guid, taskId);
    case TaskKindAddCopying:
        return std::make_unique<TThreadAddcopying>(context, kindName, taskName, guid, taskId);
    case TaskKindSendReport:
        return std::make_unique<TThreadSendReport>(context, kindName, taskName, guid, taskId);
    case TaskKindFreeCommands:
        return std::make_unique<TThreadFreeCommands>(context, kindName, taskName, guid, taskId);
    // An unknown kind yields a null pointer, not an exception, so the caller has to test the
    // result before using it.
    default:
        return nullptr;
    }
}
