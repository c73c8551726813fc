#pragma once

#include <QDateTime>
#include <QString>

// A moment as the next-run list shows it: "Никогда" for no moment, the date alone at exactly
// midnight, else date and time.
QString NextTaskMomentText(const QDateTime& moment);

// The name of a manual run's next-run row.
QString ManualRunName(const QString& taskName);
