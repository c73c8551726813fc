#include "monitor/RunFailures.h"

#include "shared/Store.h"

namespace {

const QString FailureColumns = QStringLiteral(
    "SELECT j.rowid AS rid, j.idtask, t.name, j.MessageDateTime, j.Message FROM journal j LEFT JOIN tasks t "
    "ON t.id = j.idtask WHERE j.standby <> 0 ");

RunFailure failureOf(const StoreRow& row)
{
    return {row.integer(QStringLiteral("rid")), row.integer(QStringLiteral("idtask")),
            row.text(QStringLiteral("name")), row.dateTime(QStringLiteral("MessageDateTime")),
            row.text(QStringLiteral("Message"))};
}

} // namespace

RunFailures::RunFailures(Store& store)
    : m_store(store)
{
    const std::optional<StoreRow> last =
        m_store.queryOne(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) AS seen FROM journal"));
    m_seen = last ? last->integer(QStringLiteral("seen")) : 0;
    m_lookedAt = QDateTime::currentDateTime();
}

QList<RunFailure> RunFailures::TakeNew(int limit, int* more)
{
    QList<RunFailure> failures;
    int beyond = 0;
    QString sql = FailureColumns + QStringLiteral("AND j.rowid > :seen ");
    QVariantMap params{{QStringLiteral("seen"), m_seen}};
    // Records deleted from the top of the journal ("Удалить все записи") let the store give
    // their numbers again: then what was written since the last look counts, by its moment.
    const std::optional<StoreRow> top =
        m_store.queryOne(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) AS top FROM journal"));
    if (top && top->integer(QStringLiteral("top")) < m_seen) {
        params[QStringLiteral("seen")] = 0;
        sql += QStringLiteral("AND j.MessageDateTime >= :since ");
        params.insert(QStringLiteral("since"), m_lookedAt.addSecs(-2));
        m_seen = 0;
    }
    m_lookedAt = QDateTime::currentDateTime();
    for (const StoreRow& row : m_store.query(sql + QStringLiteral("ORDER BY j.rowid"), params)) {
        const RunFailure failure = failureOf(row);
        m_seen = std::max(m_seen, failure.record);
        if (failures.size() < limit)
            failures << failure;
        else
            ++beyond;
    }
    // Records of successful runs written meanwhile are passed over too.
    const std::optional<StoreRow> last =
        m_store.queryOne(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) AS seen FROM journal"));
    if (last)
        m_seen = std::max(m_seen, last->integer(QStringLiteral("seen")));
    if (more)
        *more = beyond;
    return failures;
}

QList<RunFailure> RunFailures::Latest(int count)
{
    QList<RunFailure> failures;
    for (const StoreRow& row : m_store.query(
             FailureColumns + QStringLiteral("ORDER BY j.MessageDateTime DESC, j.rowid DESC LIMIT :count"),
             {{QStringLiteral("count"), count}}))
        failures << failureOf(row);
    return failures;
}
