#pragma once

#include <QString>
#include <QStringList>

#include "shared/ServiceBackend.h"

// Services as systemd units: the service "X" is the unit "X.service" in the unit folder, started
// at boot (enabled for multi-user.target), reporting readiness with sd_notify. All requests go
// through systemctl; the paths are settings so that tests can put a stand-in in their place.
class SystemdServiceBackend final : public ServiceBackend
{
public:
    struct Paths
    {
        QString systemctl = QStringLiteral("systemctl");
        QString unitDirectory = QStringLiteral("/etc/systemd/system/");
        // Exists while systemd runs as the init system (what sd_booted() tests).
        QString bootedMarker = QStringLiteral("/run/systemd/system");
    };

    SystemdServiceBackend();
    explicit SystemdServiceBackend(Paths paths);

    bool isAvailable() override;
    int state(const QString& serviceName) override;
    bool install(const InstallRequest& request) override;
    bool start(const QString& serviceName) override;
    bool stop(const QString& serviceName) override;
    bool remove(const QString& serviceName) override;
    QString error() const override { return m_error; }

    // The state code of a unit's LoadState, ActiveState and UnitFileState (empty: not told).
    static int StateFromUnit(const QString& loadState, const QString& activeState,
                             const QString& unitFileState = QString());

    // The unit file that runs the request.
    static QString UnitText(const InstallRequest& request, const QString& dataDirectory);

private:
    bool systemctl(const QStringList& args, QString* output = nullptr);
    QString unitFile(const QString& serviceName) const;

    Paths m_paths;
    QString m_error;
};
