/*
 * Holds one table row in memory between reading and writing, with a record of the columns that
 * were set to something new. Values and change marks are keyed by lower-case name, while a
 * separate list keeps spelling and order for the output.
 */
#include "manager/data/StagedRow.h"

#include "shared/StoreSchema.h"

namespace {

QVariant logicalValue(const StoreRow& row, const ColumnInfo& column)
{
    switch (column.type) {
    case ColumnType::Integer:
        return row.integer(column.name);
    case ColumnType::Boolean:
        return row.boolean(column.name);
    case ColumnType::Time:
        return row.time(column.name);
    case ColumnType::DateTime:
        return row.dateTime(column.name);
    case ColumnType::Memo:
        return row.memo(column.name);
    case ColumnType::Password:
        return row.password(column.name);
    case ColumnType::Text:
        break;
    }
    return row.text(column.name);
}

} // namespace

StagedRow::StagedRow(QString table)
    : m_table(std::move(table))
{
}

StagedRow::StagedRow(QString table, const StoreRow& row)
    : m_table(std::move(table))
    , m_id(row.integer(QStringLiteral("id")))
{
    // Values go in directly and not through SetValue, so a row just read counts as unchanged. The
    // table must be one the schema knows, as the result is used without a check.
    for (const ColumnInfo& column : StoreSchema::Table(m_table)->columns) {
        if (column.name.compare(QStringLiteral("id"), Qt::CaseInsensitive) == 0)
            continue;
        m_columns << column.name;
        m_values.insert(column.name.toLower(), logicalValue(row, column));
    }
}

void StagedRow::SetValue(const QString& column, const QVariant& value)
{
    const QString key = column.toLower();
    // A column not held yet is recorded even when set to an invalid value. Setting a changed
    // column back to its first value leaves it marked.
    if (m_values.contains(key) && m_values.value(key) == value)
        return;
    if (!m_values.contains(key))
        m_columns << column;
    m_values.insert(key, value);
    m_changed.insert(key);
}

StoreValues StagedRow::Changes() const
{
    StoreValues values;
    for (const QString& column : m_columns)
        if (m_changed.contains(column.toLower()))
            values.set(column, m_values.value(column.toLower()));
    return values;
}

StoreValues StagedRow::All() const
{
    StoreValues values;
    for (const QString& column : m_columns)
        values.set(column, m_values.value(column.toLower()));
    return values;
}
