/*
 * Turns the built-in schema script into table and column lists and compares open databases with
 * them. The script runs once in an in-memory database, and SQLite's own description of the result
 * becomes the reference, read by the same declaredColumns() that later inspects a real store.
 * AddLaterColumns() has to run before FindMissing() if the columns it adds are to count as
 * present. Neither of them closes the connection it is given.
 */
#include "shared/StoreSchema.h"

#include <sqlite3.h>

#include <stdexcept>

#include "shared/SchemaSql.h"

namespace {

// For NULL, SQLite returns a null pointer, which fromUtf8 turns into an empty text.
QString columnText(sqlite3_stmt* statement, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
}

// Columns of one table as the database declares them; empty when there is no such table.
QList<ColumnInfo> declaredColumns(sqlite3* db, const QString& table)
{
    QList<ColumnInfo> columns;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type, dflt_value FROM pragma_table_info(?1)", -1, &statement,
                           nullptr) != SQLITE_OK)
        return columns;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(statement, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ColumnInfo column;
        column.name = columnText(statement, 0);
        column.declaredType = columnText(statement, 1);
        column.type = ColumnTypeFromDeclared(column.declaredType);
        // The default arrives as an SQL expression, with a text literal still in its quotes, so it
        // can go into an ALTER TABLE statement unchanged.
        if (sqlite3_column_type(statement, 2) != SQLITE_NULL)
            column.defaultValue = columnText(statement, 2);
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
    // Names beginning with "sqlite_" belong to SQLite's internal tables, such as sqlite_sequence,
    // and are not part of the schema. Ordering by rowid keeps the order of the catalogue entries.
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

// The pointer leads into `columns` and is valid only while this TableInfo lives and its list is
// unchanged.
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
    // Built on the first call, and C++ makes that initialization safe between threads. If reading
    // the schema throws, nothing is kept and the next call tries again.
    static const QList<TableInfo> tables = readReferenceSchema();
    return tables;
}

// The result points into the list held by Tables(), so it stays valid until the program ends.
const TableInfo* Table(const QString& tableName)
{
    for (const TableInfo& table : Tables())
        if (table.name.compare(tableName, Qt::CaseInsensitive) == 0)
            return &table;
    return nullptr;
}

// Stops at the first gap, so a store lacking several things is reported with one of them. Only
// names are compared: differing types or defaults and additional columns pass.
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

void AddLaterColumns(sqlite3* db)
{
    // Only what a store laid down by an earlier version lacks: any other missing column is a
    // damaged store, said as such and never repaired behind the user's back.
    static const QList<std::pair<QString, QString>> later = {
        {QStringLiteral("taskbackup1c"), QStringLiteral("v8RasAddress")},
        {QStringLiteral("taskrepair1c"), QStringLiteral("v8RasAddress")},
        {QStringLiteral("taskcallproc1c"), QStringLiteral("v8RasAddress")},
        {QStringLiteral("taskcallproc1c"), QStringLiteral("v8ProcessorFile")},
        {QStringLiteral("tasks"), QStringLiteral("VerifyRestore")},
    };
    QStringList statements;
    for (const auto& [table, name] : later) {
        const TableInfo actual{table, declaredColumns(db, table)};
        // Every pair in `later` must also exist in the built-in schema, because the column's
        // spelling, type and default are taken from there.
        const ColumnInfo* column = Table(table)->column(name);
        // A missing table is passed over here and left for FindMissing() to report; a column
        // already present needs no work.
        if (actual.columns.isEmpty() || actual.column(name))
            continue;
        // For a column declared BOOLEAN with default 'N', this gives ALTER TABLE "tasks" ADD
        // COLUMN "VerifyRestore" BOOLEAN DEFAULT 'N'.
        QString statement = QStringLiteral("ALTER TABLE \"") + table + QStringLiteral("\" ADD COLUMN \"") +
                            column->name + QStringLiteral("\" ") + column->declaredType;
        if (!column->defaultValue.isEmpty())
            statement += QStringLiteral(" DEFAULT ") + column->defaultValue;
        statements << statement;
    }
    // A store that is up to date returns here without asking for the write lock.
    if (statements.isEmpty())
        return;
    // BEGIN IMMEDIATE takes the write lock before the first change, so a store locked by another
    // writer fails at the start and not halfway.
    const QByteArray script =
        (QStringLiteral("BEGIN IMMEDIATE;") + statements.join(QLatin1Char(';')) + QStringLiteral(";COMMIT;"))
            .toUtf8();
    // sqlite3_exec stops at the first error and leaves the transaction open, so it must be rolled
    // back or the connection would stay inside it. If BEGIN itself failed, the ROLLBACK finds
    // nothing to undo and its error is ignored.
    if (sqlite3_exec(db, script.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace StoreSchema
