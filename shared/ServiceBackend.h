#pragma once

#include <memory>

#include <QString>

// The platform's service manager as the system needs it: install, start, stop, query and remove
// one service. Every operation leaves its failure reason in error().
class ServiceBackend
{
public:
    // The service states the programs work with.
    enum State
    {
        NotInstalled = 0, // or not accessible, or no service manager running
        Stopped = 1,
        StartPending = 2,
        StopPending = 3,
        Running = 4,
    };

    struct InstallRequest
    {
        QString programPath;
        QString serviceName;
        QString displayName;
        QString account; // empty: the system account
    };

    virtual ~ServiceBackend() = default;

    virtual bool isAvailable() = 0;
    virtual int state(const QString& serviceName) = 0;
    virtual bool install(const InstallRequest& request) = 0;
    virtual bool start(const QString& serviceName) = 0;
    virtual bool stop(const QString& serviceName) = 0;
    virtual bool remove(const QString& serviceName) = 0;
    virtual QString error() const = 0;
};

// The backend of this platform (systemd).
std::unique_ptr<ServiceBackend> CreateServiceBackend();
