#pragma once

#include <QIcon>
#include <QString>

// The Monitor's own pictures, drawn rather than shipped: an archive box, green while the Agent
// runs, grey when it does not, and three frames of a turning arrow over it while tasks run.
QIcon TrayIcon(const QString& name);
