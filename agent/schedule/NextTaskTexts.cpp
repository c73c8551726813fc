/*
 * Builds display texts for next-run rows purely by formatting the arguments; a moment must pass
 * the validity test before its time is examined.
 */
#include "agent/schedule/NextTaskTexts.h"

#include "shared/DateTexts.h"

QString NextTaskMomentText(const QDateTime& moment)
{
    if (!moment.isValid())
        return QStringLiteral("Никогда");
    if (moment.time() == QTime(0, 0))
        return moment.toString(QStringLiteral("dd.MM.yyyy"));
    return DisplayDateTime(moment);
}

QString ManualRunName(const QString& taskName)
{
    return taskName + QStringLiteral(" (ручной запуск)");
}
