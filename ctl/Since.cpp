/*
 * Tries the text as a span first, then as a date with time, then as a bare date, and returns the
 * first reading that fits.
 */
#include "ctl/Since.h"

#include <QRegularExpression>

std::optional<QDateTime> ParseSince(const QString& text, const QDateTime& now)
{
    static const QRegularExpression span(QStringLiteral("^(\\d{1,6})([mhdw])$"));
    if (const QRegularExpressionMatch match = span.match(text.trimmed()); match.hasMatch()) {
        const qint64 count = match.captured(1).toLongLong();
        const QChar unit = match.captured(2).at(0);
        // "2w" gives 2 * 604800 = 1209600 seconds before now. Six digits at most keep the product
        // far inside qint64.
        const qint64 seconds = unit == u'm' ? 60 : unit == u'h' ? 3600 : unit == u'd' ? 86400 : 7 * 86400;
        return now.addSecs(-count * seconds);
    }
    for (const QString& format :
         {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"),
          QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm")}) {
        const QDateTime moment = QDateTime::fromString(text.trimmed(), format);
        if (moment.isValid())
            return moment;
    }
    const QDate day = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
    // A bare date means the start of that day in local time.
    if (day.isValid())
        return day.startOfDay();
    return std::nullopt;
}
