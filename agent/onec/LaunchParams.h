#pragma once

#include <optional>

#include <QString>

#include "agent/onec/LaunchCommandLines.h"
#include "agent/onec/SessionTarget.h"

class StoreRow;

// How the sessions of an 8.x infobase are ended before a task step.
struct TerminationParams
{
    bool terminateUsers = false;
    int variant = 0; // 0 on the server through its connector, 1 built-in
    QString agentPort;
    QString clusterAdmin;
    QString clusterAdminPassword;
    QString permissionCode;
    QString rasAddress; // "host" or "host:port" of the administration server; empty for the default
};

// The launch settings of a task's settings row (taskbackup1c, taskrepair1c, taskcallproc1c):
// texts trimmed, passwords decoded. The log file is the caller's to make.
LaunchParamsV8 ReadLaunchParamsV8(const StoreRow& row);
TerminationParams ReadTerminationParams(const StoreRow& row);
LaunchParamsV7 ReadLaunchParamsV7(const StoreRow& row);

// Where the sessions of the task's server infobase are, and who may end them.
SessionTarget SessionTargetOf(const LaunchParamsV8& launch, const TerminationParams& termination);

// The first check that fails, as its journal line; nullopt when all pass. The infobase folder
// loses a trailing delimiter on the way, as the later steps use it.
std::optional<QString> CheckLaunchParamsV8(LaunchParamsV8& params);
std::optional<QString> CheckLaunchParamsV7(LaunchParamsV7& params);
