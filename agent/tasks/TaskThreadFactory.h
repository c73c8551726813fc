#pragma once

#include <functional>
#include <memory>

#include "agent/run/ThreadTask.h"

// Makes the run of a task of the given kind; nullptr for a kind the Agent cannot run. A task that
// no longer exists (kind 0) gets a run that only records why it failed.
using TaskThreadFactory = std::function<std::unique_ptr<TThreadTask>(
    int kind, const TThreadTask::Context& context, const QString& kindName, const QString& taskName,
    const QString& guid, qint64 taskId)>;

std::unique_ptr<TThreadTask> CreateTaskThread(int kind, const TThreadTask::Context& context,
                                              const QString& kindName, const QString& taskName,
                                              const QString& guid, qint64 taskId);
