#include "monitor/RunFailures.h"

#include "shared/Store.h"

namespace {

const QString FailureColumns = QStringLiteral(
    "SELECT j.rowid AS rid, j.idtask, t.name, j.MessageDateTime, j.Message FROM journal j LEFT JOIN tasks t "
    "ON t.id = j.idtask WHERE j.standby <> 0 ");

// How far back a look reaches by the records' moments: a run that ended just before the last
// look may have been written just after it.
constexpr int SlackSeconds = 10;

RunFailure failureOf(const StoreRow& row)
{
    return {row.integer(QStringLiteral("rid")), row.integer(QStringLiteral("idtask")),
            row.text(QStringLiteral("name")), row.dateTime(QStringLiteral("MessageDateTime")),
            row.text(QStringLiteral("Message"))};
}

QString keyOf(const RunFailure& failure)
{
    return QString::number(failure.record) + QLatin1Char('|') + QString::number(failure.taskId) +
           QLatin1Char('|') + failure.at.toString(Qt::ISODate);
}

} // namespace

RunFailures::RunFailures(Store& store)
    : m_store(store)
{
    m_seen = topRecord();
    m_lookedAt = QDateTime::currentDateTime();
}

qint64 RunFailures::topRecord()
{
    const std::optional<StoreRow> top =
        m_store.queryOne(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) AS top FROM journal"));
    return top ? top->integer(QStringLiteral("top")) : 0;
}

QList<RunFailure> RunFailures::TakeNew(int limit, int* more)
{
    // New records have numbers above the last look's top, except where the journal was cleared
    // and the store numbers them again from below: those are found by their recent moments.
    const qint64 top = topRecord();
    const QDateTime since = m_lookedAt.addSecs(-SlackSeconds);
    const QDateTime now = QDateTime::currentDateTime();
    QList<RunFailure> failures;
    int beyond = 0;
    QSet<QString> told;
    for (const StoreRow& row :
         m_store.query(FailureColumns + QStringLiteral("AND (j.rowid > :seen OR j.MessageDateTime >= :since) "
                                                       "ORDER BY j.rowid"),
                       {{QStringLiteral("seen"), m_seen}, {QStringLiteral("since"), since}})) {
        const RunFailure failure = failureOf(row);
        const QString key = keyOf(failure);
        if (failure.at >= since)
            told.insert(key); // may come again by its moment: remembered while it can
        if (m_told.contains(key))
            continue;
        if (failures.size() < limit)
            failures << failure;
        else
            ++beyond;
    }
    m_told = std::move(told);
    m_seen = top;
    m_lookedAt = now;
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
