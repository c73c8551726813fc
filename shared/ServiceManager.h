#pragma once

#include <functional>
#include <stdexcept>

#include <QString>

#include "shared/ServiceBackend.h"

// The Agent's service as the other programs drive it, over the platform's ServiceBackend.

inline constexpr const char* AgentServiceDisplayName = "Marvoss Stowly";
inline constexpr const char* AgentMutexName = "MarvossStowlyAgent3";
inline constexpr const char* ServiceLogonRight = "SeServiceLogonRight";

// One service opened on the service manager. Each operation leaves its failure reason for
// LastErrorText().
class TServiceManager final
{
public:
    explicit TServiceManager(ServiceBackend& backend);
    Q_DISABLE_COPY_MOVE(TServiceManager)

    bool ConnectManager();
    bool OpenNamedService(const QString& name);
    bool StopService();
    bool Start();
    int CurrentState();
    // Stops the service, polls its state every 100 ms until it is stopped (30 polls at most), and
    // only then removes it.
    bool StopAndDelete();

    // What StopAndDelete waits between polls (tests replace it).
    std::function<void(int ms)> sleep;

private:
    bool record(bool ok);

    ServiceBackend& m_backend;
    QString m_service;
    bool m_connected = false;
};

// The service's state (ServiceBackend::State); 0 when it is not installed or cannot be asked.
int QueryServiceState(ServiceBackend& backend, const QString& serviceName);

// True when the service could be opened: it is installed.
bool ServiceInstalledFull(ServiceBackend& backend, const QString& serviceName);

// Installs the service to start at boot, under `account` when given (a leading ".\" or "./", the
// local computer's prefix, is dropped). The password is not needed on this platform and never
// stored. False with LastErrorText() when it could not be installed.
bool InstallService(ServiceBackend& backend, const QString& programPath, const QString& serviceName,
                    const QString& displayName, const QString& account, const QString& password);

// The reason of the last failed service operation of this thread, without trailing blanks.
QString LastErrorText();

// The account right to run a service. Throws std::runtime_error "could not username anaccount"
// when the account does not exist, "could not open policy" when the account database cannot be
// read, and "could not set privilege " + right for any right but the logon-as-a-service one.
void GrantAccountRight(const QString& account, const QString& right);

// Whether the Agent runs: by its service state when the service is installed (running only in
// state 4), else by its registered instance.
bool IsAgentRunning(ServiceBackend& backend);
