/*
 * Converts values to and from the fixed texts the store keeps, and maps a declared column type to
 * the encoding it calls for. The encoders write digits straight into character buffers; the
 * decoders check length, separators and digits before they build a Qt value. Input that fails
 * those checks becomes a fallback value instead of an error, so a caller cannot tell a damaged
 * time from midnight.
 */
#include "shared/StoreEncoding.h"

namespace {

const QString& dateTimeFormat()
{
    static const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return format;
}

// The number in `text` from `at` on, `count` digits exactly; -1 when one is not a digit.
int digits(QStringView text, qsizetype at, int count)
{
    // The caller must have checked the length first, because nothing here stops at the end of the
    // text.
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "HH:mm:ss" at `at`; invalid when the text is not exactly that. Read by hand: the Agent decodes
// thousands of these when it builds its schedule, and Qt's format parser is slow.
QTime timeAt(QStringView text, qsizetype at)
{
    // The size test runs first, so the separator and digit reads stay inside the text. With `at`
    // 11, only a text of exactly 19 characters passes.
    if (text.size() != at + 8 || text[at + 2] != u':' || text[at + 5] != u':')
        return {};
    const int hour = digits(text, at, 2);
    const int minute = digits(text, at + 3, 2);
    const int second = digits(text, at + 6, 2);
    if (hour < 0 || minute < 0 || second < 0)
        return {};
    // Ranges are left to QTime: "25:00:00" passes the digit checks but gives an invalid time.
    return QTime(hour, minute, second);
}

// Fills from the right, so 7 in two places gives "07". Digits that do not fit are dropped, and the
// value must not be negative.
void putDigits(char* out, int value, int count)
{
    for (int i = count - 1; i >= 0; --i, value /= 10)
        out[i] = char('0' + value % 10);
}

} // namespace

// Matches by prefix after trimming and upper-casing, so "password(64)" gives Password. A type that
// matches no prefix, such as "INT", falls through to Text.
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
    const QTime time = value.isValid() ? value : QTime(0, 0);
    // There is no terminating zero, so the length has to be passed along when the QString is made.
    char text[8] = {0, 0, ':', 0, 0, ':', 0, 0};
    putDigits(text, time.hour(), 2);
    putDigits(text + 3, time.minute(), 2);
    putDigits(text + 6, time.second(), 2);
    return QString::fromLatin1(text, 8);
}

QTime DecodeTime(const QString& stored)
{
    const QTime time = timeAt(QStringView(stored).trimmed(), 0);
    return time.isValid() ? time : QTime(0, 0);
}

QString EncodeDateTime(const QDateTime& value)
{
    if (!value.isValid())
        return QString::fromLatin1(ZeroDateTimeText);
    const QDate date = value.date();
    // Four places hold a year up to 9999 only: putDigits would turn 12024 into "2024", so years
    // out of range go through Qt's formatter.
    if (date.year() < 0 || date.year() > 9999)
        return value.toString(dateTimeFormat());
    const QTime time = value.time();
    char text[19] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0, ' ', 0, 0, ':', 0, 0, ':', 0, 0};
    putDigits(text, date.year(), 4);
    putDigits(text + 5, date.month(), 2);
    putDigits(text + 8, date.day(), 2);
    putDigits(text + 11, time.hour(), 2);
    putDigits(text + 14, time.minute(), 2);
    putDigits(text + 17, time.second(), 2);
    return QString::fromLatin1(text, 19);
}

QDateTime DecodeDateTime(const QString& stored)
{
    const QStringView text = QStringView(stored).trimmed();
    if (text.isEmpty() || text == QLatin1String(ZeroDateTimeText))
        return {};
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ')
        return {};
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const QDate date(year, month, day);
    const QTime time = timeAt(text, 11);
    // The negative checks are needed beside isValid(), since QDate accepts negative years and the
    // -1 from digits() could pass as a year.
    if (year < 0 || month < 0 || day < 0 || !date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QString EncodeMemo(const QString& value)
{
    // Existing CR LF pairs are reduced to LF first, otherwise their LF would be expanded again
    // into CR CR LF. "a\r\nb\nc" becomes "a\nb\nc", then "a\r\nb\r\nc".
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
