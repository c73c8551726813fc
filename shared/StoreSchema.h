#pragma once

#include <QList>
#include <QString>

#include "shared/StoreEncoding.h"

struct sqlite3;

// What the store must hold: the tables and columns of schema.sql, the one description of the
// schema, read once by running it against an in-memory database.
struct ColumnInfo
{
    QString name;
    QString declaredType;
    ColumnType type = ColumnType::Text;
    QString defaultValue; // as SQL text; empty when the column has none
};

struct TableInfo
{
    QString name;
    QList<ColumnInfo> columns;

    // Case-insensitive, as SQLite treats names; nullptr when the table has no such column.
    const ColumnInfo* column(const QString& columnName) const;
};

namespace StoreSchema {

// The statements that create every table and index.
const QString& Sql();

const QList<TableInfo>& Tables();

// Case-insensitive; nullptr when the schema has no such table.
const TableInfo* Table(const QString& tableName);

// Empty when the open database holds every table and column of the schema, else what is missing,
// in words for the user.
QString FindMissing(sqlite3* db);

// Adds to the tables of an older store the columns later versions brought, with their defaults,
// in one transaction; a store that cannot be changed is left as it is (FindMissing then says
// what it lacks).
void AddLaterColumns(sqlite3* db);

} // namespace StoreSchema
