#include "shared/DateTexts.h"

QString DisplayDateTime(const QDateTime& moment)
{
    return moment.toString(QLatin1String(DisplayDateTimeFormat));
}

QString DateStamp(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyyMMddHHmmss"));
}
