#include "shared/StoreEncoding.h"

namespace {

const QString& dateTimeFormat()
{
    static const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return format;
}

} // namespace

ColumnType ColumnTypeFromDeclared(const QString& declaredType)
{
    const QString type = declaredType.trimmed().toUpper();
    if (type.startsWith(QLatin1String("INTEGER")))
        return ColumnType::Integer;
    if (type.startsWith(QLatin1String("BOOLEAN")))
        return ColumnType::Boolean;
    if (type.startsWith(QLatin1String("DATETIME")))
        return ColumnType::DateTime;
    if (type.startsWith(QLatin1String("TIME")))
        return ColumnType::Time;
    if (type.startsWith(QLatin1String("MEMO")))
        return ColumnType::Memo;
    if (type.startsWith(QLatin1String("PASSWORD")))
        return ColumnType::Password;
    return ColumnType::Text;
}

QString EncodeBool(bool value)
{
    return value ? QStringLiteral("Y") : QStringLiteral("N");
}

bool DecodeBool(const QString& stored)
{
    return stored == QLatin1String("Y");
}

QString EncodeTime(const QTime& value)
{
    return (value.isValid() ? value : QTime(0, 0)).toString(QStringLiteral("HH:mm:ss"));
}

QTime DecodeTime(const QString& stored)
{
    const QTime time = QTime::fromString(stored.trimmed(), QStringLiteral("HH:mm:ss"));
    return time.isValid() ? time : QTime(0, 0);
}

QString EncodeDateTime(const QDateTime& value)
{
    if (!value.isValid())
        return QString::fromLatin1(ZeroDateTimeText);
    return value.toString(dateTimeFormat());
}

QDateTime DecodeDateTime(const QString& stored)
{
    const QString text = stored.trimmed();
    if (text.isEmpty() || text == QLatin1String(ZeroDateTimeText))
        return {};
    return QDateTime::fromString(text, dateTimeFormat());
}

QString EncodeMemo(const QString& value)
{
    QString text = value;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

QString DecodeMemo(const QString& stored)
{
    QString text = stored;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}
