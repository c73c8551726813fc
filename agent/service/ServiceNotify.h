#pragma once

#include <QByteArray>

// Tells systemd about the service's state (sd_notify): "READY=1" once it works, "STOPPING=1" when
// it ends. Does nothing when the program was not started by systemd.
void NotifyServiceManager(const QByteArray& state);

// True when systemd started this process as a service.
bool StartedBySystemd();
