#pragma once

#include <algorithm>
#include <exception>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "shared/StoreError.h"
#include "shared/StoreRow.h"

struct sqlite3;
struct sqlite3_stmt;

// One connection to the store file. Each thread opens its own; a connection is never shared
// between threads. Every statement waits up to BusyTimeoutMs for a lock another connection holds,
// then fails with StoreError. Values from outside always travel as bound parameters (":name" in
// the statement, "name" in the map); table and column names are checked against the schema.
class Store final
{
public:
    static constexpr int BusyTimeoutMs = 10000;

    // Opens the store at `path`. Throws StoreError: MissingFile when there is no file,
    // OpenFailed when it is not an SQLite file or lacks a table or column of the schema.
    explicit Store(const QString& path);
    ~Store();
    Q_DISABLE_COPY_MOVE(Store)

    // How long this connection's statements wait for a lock (BusyTimeoutMs unless set).
    void setBusyTimeout(int ms) { m_busyTimeoutMs = ms; }
    int busyTimeout() const { return m_busyTimeoutMs; }
    // Shortens the connection's wait for a lock to at most `ms` while it lives.
    class BriefWait final
    {
    public:
        BriefWait(Store& store, int ms)
            : m_store(store)
            , m_saved(store.busyTimeout())
        {
            store.setBusyTimeout(std::min(m_saved, ms));
        }
        ~BriefWait() { m_store.setBusyTimeout(m_saved); }
        Q_DISABLE_COPY_MOVE(BriefWait)

    private:
        Store& m_store;
        int m_saved;
    };
    // From now on every connection of the process stops waiting for locks at once: a program that
    // ends must not wait out another's long transaction (what it could not write, it keeps).
    static void AbandonLockWaits();

    const QString& path() const { return m_path; }

    // Runs a statement that returns rows. Parameters are encoded like written values
    // (bool as "Y"/"N", QDateTime and QTime in their stored forms).
    QList<StoreRow> query(const QString& sql, const QVariantMap& params = {});
    std::optional<StoreRow> queryOne(const QString& sql, const QVariantMap& params = {});

    // Runs a statement that returns no rows; the number of rows it changed.
    int execute(const QString& sql, const QVariantMap& params = {});
    // The same with positional parameters ("?"), for a write repeated row after row: no names to
    // look up, and the statement is prepared once.
    int executePositional(const QString& sql, const QVariantList& values);

    // Appends a row; columns left out take their defaults. Returns the row's key.
    qint64 insert(const QString& table, const StoreValues& values);

    // Writes the values into the rows that `where` selects; the number of rows changed.
    int update(const QString& table, const StoreValues& values, const QString& where,
               const QVariantMap& params = {});

    // Runs `work` inside one write transaction (taken at once, so it waits for other writers up
    // front). Rolls back and rethrows when `work` throws.
    template<class Work>
    void transaction(Work&& work)
    {
        begin();
        try {
            work();
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    class Statement;

    // The statement for `sql`, with its parameters bound; the same text prepared before is
    // reused.
    Statement prepare(const QString& sql);
    Statement prepare(const QString& sql, const QVariantMap& params);
    Statement prepare(const QString& sql, const QVariantList& values);
    void bind(const Statement& statement, int index, const QVariant& value, const QString& sql);
    int run(const Statement& statement, const QString& sql);
    [[noreturn]] void fail(const QString& what) const;
    void begin();
    void commit();
    void rollback() noexcept;

    // Statements kept for their next use: the Agent runs the same few writes thousands of times
    // when it rebuilds its schedule. Bounded, as the Manager builds its sorted reads from column
    // names.
    static constexpr qsizetype MaxKeptStatements = 128;

    static int waitForLock(void* self, int count);

    QString m_path;
    sqlite3* m_db = nullptr;
    int m_busyTimeoutMs = BusyTimeoutMs;
    QHash<QString, sqlite3_stmt*> m_kept;
};
