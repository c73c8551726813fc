#include "shared/StoreSchema.h"

#include <sqlite3.h>

#include <stdexcept>

#include "shared/SchemaSql.h"

namespace {

QString columnText(sqlite3_stmt* statement, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
}

// Columns of one table as the database declares them; empty when there is no such table.
QList<ColumnInfo> declaredColumns(sqlite3* db, const QString& table)
{
    QList<ColumnInfo> columns;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1)", -1, &statement, nullptr) !=
        SQLITE_OK)
        return columns;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(statement, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ColumnInfo column;
        column.name = columnText(statement, 0);
        column.declaredType = columnText(statement, 1);
        column.type = ColumnTypeFromDeclared(column.declaredType);
        columns.append(column);
    }
    sqlite3_finalize(statement);
    return columns;
}

QList<TableInfo> readReferenceSchema()
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open an in-memory database");
    char* error = nullptr;
    if (sqlite3_exec(db, StoreSchema::Sql().toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        sqlite3_close(db);
        throw std::runtime_error("the built-in schema does not run: " + message);
    }
    QList<TableInfo> tables;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY rowid",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        tables.append(TableInfo{columnText(statement, 0), {}});
    sqlite3_finalize(statement);
    for (TableInfo& table : tables)
        table.columns = declaredColumns(db, table.name);
    sqlite3_close(db);
    return tables;
}

} // namespace

const ColumnInfo* TableInfo::column(const QString& columnName) const
{
    for (const ColumnInfo& c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

namespace StoreSchema {

const QString& Sql()
{
    static const QString sql = QString::fromUtf8(SchemaSqlText);
    return sql;
}

const QList<TableInfo>& Tables()
{
    static const QList<TableInfo> tables = readReferenceSchema();
    return tables;
}

const TableInfo* Table(const QString& tableName)
{
    for (const TableInfo& table : Tables())
        if (table.name.compare(tableName, Qt::CaseInsensitive) == 0)
            return &table;
    return nullptr;
}

QString FindMissing(sqlite3* db)
{
    for (const TableInfo& expected : Tables()) {
        const QList<ColumnInfo> present = declaredColumns(db, expected.name);
        if (present.isEmpty())
            return QStringLiteral("в базе данных нет таблицы \"") + expected.name + QLatin1Char('"');
        const TableInfo actual{expected.name, present};
        for (const ColumnInfo& column : expected.columns)
            if (!actual.column(column.name))
                return QStringLiteral("в таблице \"") + expected.name + QStringLiteral("\" нет поля \"") +
                       column.name + QLatin1Char('"');
    }
    return {};
}

} // namespace StoreSchema
