/*
 * Runs SQL on one SQLite connection and turns Qt values into their stored forms. The constructor
 * opens and checks the file; after that, each query or execute takes a statement from prepare,
 * which reuses kept ones by their SQL text, binds the parameters and steps it to the end. insert
 * and update check names and value types against StoreSchema, build the SQL and pass it to
 * execute. Failures are thrown as StoreError, except in rollback. The connection is opened without
 * SQLite's own mutex, so two threads must not use one Store at the same time.
 */
#include "shared/Store.h"

#include <atomic>

#include <sqlite3.h>

#include <QFileInfo>

#include "shared/PasswordCodec.h"
#include "shared/StoreSchema.h"
#include "shared/TextSearch.h"

// A prepared statement in use: one of the connection's kept statements, reset and given back
// when it goes out of scope, or one of its own, finalised then.
class Store::Statement final
{
public:
    Statement(sqlite3_stmt* statement, bool kept)
        : m_statement(statement)
        , m_kept(kept)
    {
    }
    // The source is left with a null statement, for which the destructor does nothing; otherwise
    // one statement would be given back or finalised twice.
    Statement(Statement&& other) noexcept
        : m_statement(std::exchange(other.m_statement, nullptr))
        , m_kept(other.m_kept)
    {
    }
    ~Statement()
    {
        if (!m_kept) {
            sqlite3_finalize(m_statement);
        } else if (m_statement) {
            // Resetting ends a statement abandoned between rows, which would otherwise keep its
            // read lock. Clearing the bindings keeps old values out of the next use.
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    Q_DISABLE_COPY(Statement)
    Statement& operator=(Statement&&) = delete;

    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement;
    bool m_kept;
};

namespace {

// Copies the message at once, because the next call on the connection may overwrite it.
QString errorText(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

bool isInteger(const QVariant& value)
{
    // Bool is not among these types, so a boolean written to an Integer column is a mismatch.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// A parameter value in its stored form, by its own C++ type.
QVariant encodeParameter(const QVariant& value)
{
    if (!value.isValid())
        return {};
    // Dates and times in conditions get the same encoding as written ones, so the two compare as
    // equal. Values from encodeForColumn pass through here again on their way to bind; integers
    // and text come out unchanged.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return EncodeBool(value.toBool());
    case QMetaType::QDateTime:
        return EncodeDateTime(value.toDateTime());
    case QMetaType::QTime:
        return EncodeTime(value.toTime());
    case QMetaType::Double:
        return value;
    default:
        if (isInteger(value))
            return value.toLongLong();
        return value.toString();
    }
}

[[noreturn]] void usageError(const QString& text)
{
    throw StoreError(StoreError::Kind::Usage, text);
}

// A written value in the stored form of its column's type.
QVariant encodeForColumn(const QString& table, const ColumnInfo& column, const QVariant& value)
{
    // An invalid QVariant means NULL for every column type; whether the column accepts it is left
    // to the database.
    if (!value.isValid())
        return {};
    // Throws and so does not return, which is why the cases below go straight on after calling it.
    // Nothing is converted to fit: the string "5" is refused for an Integer column.
    const auto mismatch = [&] {
        usageError(QStringLiteral("значение \"") + value.toString() + QStringLiteral("\" не подходит полю ") +
                   table + QLatin1Char('.') + column.name);
    };
    const int id = value.typeId();
    switch (column.type) {
    case ColumnType::Integer:
        if (!isInteger(value))
            mismatch();
        return value.toLongLong();
    case ColumnType::Boolean:
        if (id != QMetaType::Bool)
            mismatch();
        return EncodeBool(value.toBool());
    case ColumnType::Time:
        if (id != QMetaType::QTime)
            mismatch();
        return EncodeTime(value.toTime());
    case ColumnType::DateTime:
        if (id != QMetaType::QDateTime)
            mismatch();
        return EncodeDateTime(value.toDateTime());
    case ColumnType::Memo:
        if (id != QMetaType::QString)
            mismatch();
        return EncodeMemo(value.toString());
    case ColumnType::Password: {
        if (id != QMetaType::QString)
            mismatch();
        // A key that cannot be used must not turn a secret into an empty or unreadable value.
        if (!PasswordKeyError().isEmpty())
            throw StoreError(StoreError::Kind::Statement, PasswordKeyError());
        return EncodePassword(value.toString());
    }
    case ColumnType::Text:
        if (id != QMetaType::QString)
            mismatch();
        return value.toString();
    }
    return {};
}

const TableInfo& schemaTable(const QString& table)
{
    const TableInfo* info = StoreSchema::Table(table);
    if (!info)
        usageError(QStringLiteral("в базе данных нет таблицы \"") + table + QLatin1Char('"'));
    return *info;
}

const ColumnInfo& schemaColumn(const TableInfo& table, const QString& column)
{
    const ColumnInfo* info = table.column(column);
    if (!info)
        usageError(QStringLiteral("в таблице \"") + table.name + QStringLiteral("\" нет поля \"") + column +
                   QLatin1Char('"'));
    return *info;
}

// Quotes inside the name are not doubled, so pass only names taken from the schema, as insert and
// update do.
QString quoted(const QString& identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// Named parameters of written values; their names cannot meet a caller's (no caller names
// parameters with a leading underscore).
QString valueParameter(int index)
{
    return QStringLiteral("_v") + QString::number(index);
}

// contains_text(text, words): 1 when the words occur in the text, capitals and small letters alike
// (TextSearch); the journal's search runs in the store with it, a page at a time.
void containsText(sqlite3_context* context, int, sqlite3_value** values)
{
    const auto view = [](sqlite3_value* value) {
        // The text is asked for before its length, because the first call may convert the value
        // and change the byte count. NULL gives an empty view.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return text ? std::string_view(text, size_t(sqlite3_value_bytes(value))) : std::string_view();
    };
    // Only the words are folded here; ContainsFolded gets the text as stored.
    const std::string needle = FoldForSearch(view(values[1]));
    sqlite3_result_int(context, ContainsFolded(view(values[0]), needle) ? 1 : 0);
}

} // namespace

Store::Store(const QString& path)
    : m_path(path)
{
    if (const std::optional<QString> problem = StoreAccessProblem(path))
        throw StoreError(StoreError::Kind::OpenFailed, *problem);
    // Tested before opening so that a missing file gets its own error kind. The open flags do not
    // include creation, so SQLite does not make an empty database either.
    if (!QFileInfo(path).isFile())
        throw StoreError(StoreError::Kind::MissingFile, MissingStoreMessage(path));
    const QByteArray name = path.toUtf8();
    const int rc =
        sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. It holds the message and must
        // still be closed; without one, only the code's general text is left.
        const QString cause = m_db ? errorText(m_db) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        throw StoreError(StoreError::Kind::OpenFailed, cause);
    }
    // Installed before the first read, so that the checks below also wait for a lock held by
    // another connection.
    sqlite3_busy_handler(m_db, &Store::waitForLock, this);
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_create_function_v2(m_db, "contains_text", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               &containsText, nullptr, nullptr, nullptr);

    // The first read tells a file that is not a database; then every table and column must be there.
    QString cause;
    if (sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)
        cause = errorText(m_db);
    else {
        // Runs before FindMissing, so that a column added here is not reported as missing.
        StoreSchema::AddLaterColumns(m_db);
        cause = StoreSchema::FindMissing(m_db);
    }
    if (!cause.isEmpty()) {
        // A constructor that throws gets no destructor call, so the connection has to be closed
        // here.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError(StoreError::Kind::OpenFailed, cause);
    }
}

Store::~Store()
{
    // Kept statements go first: sqlite3_close refuses to close a connection that still has
    // unfinalised ones.
    for (sqlite3_stmt* statement : std::as_const(m_kept))
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

void Store::fail(const QString& what) const
{
    // The low byte of an extended code is its basic code: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
    // SQLITE_BUSY. Without the mask such lock conflicts would not be flagged as such.
    const int code = sqlite3_extended_errcode(m_db) & 0xff;
    throw StoreError(StoreError::Kind::Statement,
                     errorText(m_db) + QStringLiteral(" (") + what + QLatin1Char(')'),
                     code == SQLITE_BUSY || code == SQLITE_LOCKED);
}

namespace {

std::atomic<bool> lockWaitsAbandoned = false;

} // namespace

void Store::AbandonLockWaits()
{
    // Applies to all Stores of the process and is not set back: from then on a locked database
    // fails at once instead of waiting.
    lockWaitsAbandoned = true;
}

int Store::waitForLock(void* self, int count)
{
    // Short sleeps, so that an abandoned wait ends within one of them.
    constexpr int SliceMs = 10;
    const auto* store = static_cast<const Store*>(self);
    // `count` is the number of earlier calls for the same lock. With a timeout of 50 ms, counts 0
    // to 4 sleep and count 5 gives up, as 5 * 10 reaches 50. Returning 0 makes the waiting call
    // fail with SQLITE_BUSY. The product is 64-bit so that it cannot overflow.
    if (lockWaitsAbandoned || qint64(count) * SliceMs >= store->m_busyTimeoutMs)
        return 0;
    sqlite3_sleep(SliceMs);
    return 1;
}

Store::Statement Store::prepare(const QString& sql)
{
    sqlite3_stmt* raw = m_kept.value(sql);
    bool kept = raw != nullptr;
    // A kept statement still stepping (the same text run again from inside its own use) is not
    // shared: this use gets one of its own.
    if (raw && sqlite3_stmt_busy(raw)) {
        raw = nullptr;
        kept = false;
    }
    if (!raw) {
        const QByteArray text = sql.toUtf8();
        // A text already in m_kept got here because its statement is busy; inserting again would
        // lose the pointer to that one. Nothing is evicted: once MaxKeptStatements is reached, new
        // texts are prepared for each use and finalised after it.
        const bool keep = !m_kept.contains(sql) && m_kept.size() < MaxKeptStatements;
        if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0,
                               &raw, nullptr) != SQLITE_OK)
            fail(sql);
        if (keep)
            m_kept.insert(sql, raw);
        kept = keep;
    }
    return Statement(raw, kept);
}

Store::Statement Store::prepare(const QString& sql, const QVariantMap& params)
{
    // Held as a Statement from the start, so that an exception while binding still gives it back.
    Statement statement = prepare(sql);
    sqlite3_stmt* raw = statement.get();
    const int count = sqlite3_bind_parameter_count(raw);
    for (int i = 1; i <= count; ++i) {
        const char* rawName = sqlite3_bind_parameter_name(raw, i);
        // SQLite reports the name with its prefix, so ":id" is looked up as "id". A bare "?" has
        // no name and is looked up as an empty one.
        const QString name = rawName ? QString::fromUtf8(rawName + 1) : QString();
        const auto found = params.constFind(name);
        // SQLite would silently treat an unbound parameter as NULL, so a missing one is an error.
        // Extra entries in `params` are ignored.
        if (found == params.constEnd())
            usageError(QStringLiteral("не задан параметр \"") + name + QStringLiteral("\" запроса ") + sql);
        bind(statement, i, found.value(), sql);
    }
    return statement;
}

Store::Statement Store::prepare(const QString& sql, const QVariantList& values)
{
    Statement statement = prepare(sql);
    // Too many values are refused as well as too few, since position alone ties a value to its
    // place.
    if (sqlite3_bind_parameter_count(statement.get()) != values.size())
        usageError(QStringLiteral("не задан параметр запроса ") + sql);
    for (int i = 0; i < values.size(); ++i)
        bind(statement, i + 1, values[i], sql);
    return statement;
}

void Store::bind(const Statement& statement, int index, const QVariant& parameter, const QString& sql)
{
    sqlite3_stmt* raw = statement.get();
    const QVariant value = encodeParameter(parameter);
    int rc = SQLITE_OK;
    if (!value.isValid()) {
        rc = sqlite3_bind_null(raw, index);
    } else if (value.typeId() == QMetaType::LongLong) {
        rc = sqlite3_bind_int64(raw, index, value.toLongLong());
    } else if (value.typeId() == QMetaType::Double) {
        rc = sqlite3_bind_double(raw, index, value.toDouble());
    } else {
        const QByteArray bytes = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text; `bytes` is gone before the statement is
        // stepped.
        rc = sqlite3_bind_text(raw, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        fail(sql);
}

QList<StoreRow> Store::query(const QString& sql, const QVariantMap& params)
{
    Statement statement = prepare(sql, params);
    sqlite3_stmt* raw = statement.get();

    const int columnCount = sqlite3_column_count(raw);
    // All rows share one map from lower-case column name to position. When two columns have the
    // same name, the later one wins, so give them distinct aliases.
    auto columns = std::make_shared<QHash<QString, int>>();
    for (int c = 0; c < columnCount; ++c)
        columns->insert(QString::fromUtf8(sqlite3_column_name(raw, c)).toLower(), c);

    QList<StoreRow> rows;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        QList<QVariant> values;
        values.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c) {
            // The type is that of the single value, not of the column, so it can differ from row
            // to row. Values are returned in their stored form; dates and passwords are not
            // decoded here.
            switch (sqlite3_column_type(raw, c)) {
            case SQLITE_NULL:
                values.append(QVariant());
                break;
            case SQLITE_INTEGER:
                values.append(QVariant(qint64(sqlite3_column_int64(raw, c))));
                break;
            case SQLITE_FLOAT:
                values.append(QVariant(sqlite3_column_double(raw, c)));
                break;
            default:
                values.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, c)),
                                                sqlite3_column_bytes(raw, c)));
            }
        }
        rows.append(StoreRow(columns, std::move(values)));
    }
    // An error after some rows throws away those already read, so a caller does not get a partial
    // result.
    if (rc != SQLITE_DONE)
        fail(sql);
    return rows;
}

std::optional<StoreRow> Store::queryOne(const QString& sql, const QVariantMap& params)
{
    // Every matching row is read before the first is taken, so a query that may match many needs
    // its own LIMIT.
    QList<StoreRow> rows = query(sql, params);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.takeFirst();
}

int Store::execute(const QString& sql, const QVariantMap& params)
{
    // The temporary statement lives until the whole expression ends, so it is reset or finalised
    // only after run has read the change count.
    return run(prepare(sql, params), sql);
}

int Store::executePositional(const QString& sql, const QVariantList& values)
{
    return run(prepare(sql, values), sql);
}

int Store::run(const Statement& statement, const QString& sql)
{
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(sql);
    // Counts the rows of the latest INSERT, UPDATE or DELETE. Statements such as BEGIN leave the
    // earlier count in place, so the result has no meaning for them.
    return sqlite3_changes(m_db);
}

qint64 Store::insert(const QString& table, const StoreValues& values)
{
    const TableInfo& info = schemaTable(table);
    QStringList names;
    QStringList placeholders;
    QVariantMap params;
    int index = 0;
    for (const auto& [column, value] : values.items()) {
        const ColumnInfo& target = schemaColumn(info, column);
        names << quoted(target.name);
        placeholders << QLatin1Char(':') + valueParameter(index);
        params.insert(valueParameter(index), encodeForColumn(info.name, target, value));
        ++index;
    }
    // Two columns give INSERT INTO "t" ("a", "b") VALUES (:_v0, :_v1). The values stay out of the
    // text, so inserts of the same columns in the same order share one kept statement. An empty
    // column list is not valid SQL, hence DEFAULT VALUES.
    const QString sql =
        names.isEmpty()
            ? QStringLiteral("INSERT INTO ") + quoted(info.name) + QStringLiteral(" DEFAULT VALUES")
            : QStringLiteral("INSERT INTO ") + quoted(info.name) + QStringLiteral(" (") +
                  names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                  placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
    execute(sql, params);
    return sqlite3_last_insert_rowid(m_db);
}

int Store::update(const QString& table, const StoreValues& values, const QString& where,
                  const QVariantMap& params)
{
    const TableInfo& info = schemaTable(table);
    // Comes after the table check, so an unknown table is reported even when there is nothing to
    // write.
    if (values.isEmpty())
        return 0;
    QStringList assignments;
    QVariantMap allParams = params;
    int index = 0;
    for (const auto& [column, value] : values.items()) {
        const ColumnInfo& target = schemaColumn(info, column);
        assignments << quoted(target.name) + QStringLiteral(" = :") + valueParameter(index);
        allParams.insert(valueParameter(index), encodeForColumn(info.name, target, value));
        ++index;
    }
    QString sql = QStringLiteral("UPDATE ") + quoted(info.name) + QStringLiteral(" SET ") +
                  assignments.join(QStringLiteral(", "));
    // A blank condition updates every row of the table. The condition enters the SQL as written,
    // so its values belong in `params`.
    if (!where.trimmed().isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return execute(sql, allParams);
}

void Store::begin()
{
    // IMMEDIATE takes the write lock now, so a wait for another writer happens before any work is
    // done. A plain BEGIN would ask for it at the first write and could fail halfway through.
    execute(QStringLiteral("BEGIN IMMEDIATE"));
}

void Store::commit()
{
    // A commit that fails on a lock leaves the transaction open; the caller must retry it or call
    // rollback.
    execute(QStringLiteral("COMMIT"));
}

void Store::rollback() noexcept
{
    // Goes past execute, which can throw. The result is ignored because SQLite may already have
    // rolled back by itself after an error, and then there is no transaction to end.
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}
