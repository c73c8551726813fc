#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class Store;

// The restore drill a task may ask for after each new archive ("Проверять восстановлением"): the
// newest archive restored into a scratch place and checked. The restore itself lives in its own
// library above the Agent's core; the program that has it hands it over at start. Without one the
// option is reported as not available, never passed over in silence.
struct ArchiveDrillOutcome
{
    bool ok = false;
    QStringList lines;
};
using ArchiveDrill =
    std::function<ArchiveDrillOutcome(Store& store, qint64 taskId, const std::function<bool()>& stop)>;

void SetArchiveDrill(ArchiveDrill drill);
// Empty when no program handed one over.
ArchiveDrill CurrentArchiveDrill();
