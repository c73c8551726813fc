#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

// How values are written into the store. Every program writes the same forms, and date-time texts
// compare in time order as texts (journal truncation and report queries rely on it).

// The logical type of a column, as its declared type in the schema says.
enum class ColumnType
{
    Integer,
    Boolean,
    Text,
    Memo,
    Time,
    DateTime,
    Password
};
ColumnType ColumnTypeFromDeclared(const QString& declaredType);

// "Y" / "N". Anything but "Y" reads false.
QString EncodeBool(bool value);
bool DecodeBool(const QString& stored);

// "hh:mm:ss". An unreadable or missing value reads 00:00:00.
QString EncodeTime(const QTime& value);
QTime DecodeTime(const QString& stored);

// "yyyy-mm-dd hh:mm:ss". No moment at all (an invalid QDateTime) is stored as 1899-12-30 00:00:00
// and reads back as an invalid QDateTime, as does NULL or an unreadable text.
inline constexpr const char* ZeroDateTimeText = "1899-12-30 00:00:00";
QString EncodeDateTime(const QDateTime& value);
QDateTime DecodeDateTime(const QString& stored);

// Memo lines are separated by CR LF in the store and by LF in the program.
QString EncodeMemo(const QString& value);
QString DecodeMemo(const QString& stored);
