#pragma once

#include "agent/run/ThreadTask.h"

// Free commands (kind 4): the task's command entries in their order, each a block of command
// lines or a T-SQL script sent over ODBC. A script that fails or a command line that cannot be
// started marks the run as failed; the other entries still run.
class TThreadFreeCommands final : public TThreadTask
{
    Q_OBJECT

public:
    using TThreadTask::TThreadTask;

    static constexpr int LoginTimeoutSeconds = 10;
    static constexpr int QueryTimeoutSeconds = 30;

protected:
    void Execute() override;

private:
    void RunScript(const QString& script);

    QString m_connectionString;
};
