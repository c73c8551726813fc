#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "shared/StoreRow.h"

// One row of a table as an editor holds it: the values in their logical types (bool, qint64,
// QString, QTime, QDateTime; a password as its plain text), each column marked once it changed.
// A row not in the store yet has id 0 and holds only what was set.
class StagedRow final
{
public:
    StagedRow() = default;
    // A new row of the table.
    explicit StagedRow(QString table);
    // The row as read, every column but "id".
    StagedRow(QString table, const StoreRow& row);

    const QString& Table() const { return m_table; }
    qint64 Id() const { return m_id; }
    bool IsNew() const { return m_id == 0; }

    QVariant Value(const QString& column) const { return m_values.value(column.toLower()); }
    // Marks the column changed when the value differs from what it holds.
    void SetValue(const QString& column, const QVariant& value);
    bool IsChanged() const { return !m_changed.isEmpty(); }

    // The changed columns (a new row: all that were set), to write.
    StoreValues Changes() const;
    // Every column, as read or set.
    StoreValues All() const;

private:
    QString m_table;
    qint64 m_id = 0;
    QHash<QString, QVariant> m_values; // lower-case column -> value
    QStringList m_columns;             // as the schema spells them, in its order
    QSet<QString> m_changed;           // lower-case
};
