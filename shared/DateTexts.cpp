#include "shared/DateTexts.h"

QString DisplayDateTime(const QDateTime& moment)
{
    // Put together by hand: the Agent writes thousands of these when it builds its schedule, and
    // Qt's formatter is slow. Years outside four digits go the long way.
    const QDate date = moment.date();
    if (!moment.isValid() || date.year() < 1000 || date.year() > 9999)
        return moment.toString(QLatin1String(DisplayDateTimeFormat));
    const QTime time = moment.time();
    return QString::asprintf("%02d.%02d.%04d %d:%02d:%02d", date.day(), date.month(), date.year(),
                             time.hour(), time.minute(), time.second());
}

QString DateStamp(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyyMMddHHmmss"));
}
