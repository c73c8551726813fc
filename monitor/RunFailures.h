#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

class Store;

// A run that ended with errors, as its journal record tells it.
struct RunFailure
{
    qint64 record = 0; // the journal record's rowid
    qint64 taskId = 0;
    QString taskName;
    QDateTime at;
    QString message;
};

// The failed runs the Monitor has not told of yet. What the journal holds when the Monitor
// starts counts as told: a login does not bring up last week's failures.
class RunFailures final
{
public:
    // Throws StoreError when the store cannot be read.
    explicit RunFailures(Store& store);

    // The failures recorded since the last call, oldest first, `limit` at most (the rest are
    // counted in `more`). Throws StoreError.
    QList<RunFailure> TakeNew(int limit, int* more = nullptr);
    // The latest failures, newest first, for the tray's menu. Throws StoreError.
    QList<RunFailure> Latest(int count);

private:
    qint64 topRecord();

    Store& m_store;
    qint64 m_seen = 0;    // the top journal record at the last look
    QDateTime m_lookedAt; // when
    QSet<QString> m_told; // recent failures told already, which a look by their moments finds again
};
