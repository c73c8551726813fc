/*
 * Holds rows read from the store and values to be written to it. The typed reads go through raw(),
 * which finds the column and throws when it is absent, and most of them then pass the text to a
 * decoder. The name index is held through a shared pointer to const data, so several rows can use
 * one index.
 */
#include "shared/StoreRow.h"

#include "shared/PasswordCodec.h"
#include "shared/StoreEncoding.h"
#include "shared/StoreError.h"

StoreRow::StoreRow(std::shared_ptr<const QHash<QString, int>> columns, QList<QVariant> values)
    : m_columns(std::move(columns))
    , m_values(std::move(values))
{
}

// The returned reference points into this row and must not outlive it.
const QVariant& StoreRow::raw(const QString& column) const
{
    // Callers that name the column in lower case find it without a lower-cased copy.
    auto found = m_columns->constFind(column);
    if (found == m_columns->constEnd())
        found = m_columns->constFind(column.toLower());
    if (found == m_columns->constEnd())
        throw StoreError(StoreError::Kind::Usage,
                         QStringLiteral("в выборке нет поля \"") + column + QLatin1Char('"'));
    return m_values.at(found.value());
}

bool StoreRow::isNull(const QString& column) const
{
    // NULL is kept as an invalid QVariant; an empty text is valid and therefore not null.
    return !raw(column).isValid();
}

qint64 StoreRow::integer(const QString& column) const
{
    const QVariant& value = raw(column);
    // Converts by the type of the stored value, not of the column: a double 3.9 gives 3, the text
    // " 12 " gives 12, and NULL or text that is no number gives 0.
    if (value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double)
        return qint64(value.toDouble());
    return value.toString().trimmed().toLongLong();
}

bool StoreRow::boolean(const QString& column) const
{
    return DecodeBool(text(column));
}

QString StoreRow::text(const QString& column) const
{
    const QVariant& value = raw(column);
    return value.isValid() ? value.toString() : QString();
}

QString StoreRow::memo(const QString& column) const
{
    return DecodeMemo(text(column));
}

QTime StoreRow::time(const QString& column) const
{
    return DecodeTime(text(column));
}

QDateTime StoreRow::dateTime(const QString& column) const
{
    return DecodeDateTime(text(column));
}

QString StoreRow::password(const QString& column) const
{
    return DecodePassword(text(column));
}

// Takes the list as it is; only set() looks for a name already present.
StoreValues::StoreValues(std::initializer_list<std::pair<QString, QVariant>> values)
    : m_items(values)
{
}

StoreValues& StoreValues::set(const QString& column, const QVariant& value)
{
    // A repeated name, in any letter case, replaces the value in place, so the column keeps its
    // position and is not listed twice.
    for (auto& item : m_items) {
        if (item.first.compare(column, Qt::CaseInsensitive) == 0) {
            item.second = value;
            return *this;
        }
    }
    m_items.append({column, value});
    return *this;
}
