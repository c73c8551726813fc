#include "ctl/RunWaiter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include "ctl/CtlSession.h"
#include "shared/AgentState.h"
#include "shared/Codes.h"
#include "shared/Store.h"
#include "shared/StoreError.h"

qint64 LastJournalRowid(Store& store)
{
    const auto row = store.queryOne(QStringLiteral("SELECT coalesce(max(rowid), 0) AS last FROM journal"));
    return row ? row->integer(QStringLiteral("last")) : 0;
}

WaitOutcome WaitForRunEnds(Store& store, const QList<qint64>& tasks, qint64 since, int timeoutSeconds)
{
    WaitOutcome outcome;
    QElapsedTimer waited;
    waited.start();
    QSet<qint64> waiting(tasks.begin(), tasks.end());
    // A run's record is the one after the last before the request, or, once records were deleted
    // and their keys are given again, one that ends after the request.
    QDateTime sent = QDateTime::currentDateTime();
    sent.setTime(QTime(sent.time().hour(), sent.time().minute(), sent.time().second()));
    QElapsedTimer agentGone;
    bool deleted = false;
    for (;;) {
        try {
            // Keys below the last one seen mean records were deleted: their keys come again.
            if (LastJournalRowid(store) < since)
                deleted = true;
            for (const StoreRow& row : store.query(
                     QStringLiteral(
                         "SELECT rowid AS rid, idtask, standby FROM journal WHERE (rowid > :since OR "
                         "(:deleted AND MessageDateTime >= :sent)) AND substr(Message, 1, :length) <> "
                         ":restore ORDER BY rowid"),
                     {{QStringLiteral("since"), since},
                      {QStringLiteral("sent"), sent},
                      {QStringLiteral("deleted"), deleted ? 1 : 0},
                      {QStringLiteral("length"), RestoreRecordPrefix().size()},
                      {QStringLiteral("restore"), RestoreRecordPrefix()}})) {
                since = std::max(since, row.integer(QStringLiteral("rid")));
                const qint64 task = row.integer(QStringLiteral("idtask"));
                if (waiting.remove(task) && row.integer(QStringLiteral("standby")) != 0)
                    outcome.errors = true;
            }
        } catch (const StoreError& error) {
            // A store locked for a while (a long write of another program) is waited out.
            PrintError(error.text());
        }
        if (waiting.isEmpty()) {
            outcome.allEnded = true;
            return outcome;
        }
        if (timeoutSeconds > 0 && waited.elapsed() > qint64(timeoutSeconds) * 1000) {
            outcome.timedOut = true;
            return outcome;
        }
        // An Agent that ended without the records (stopped, killed) never writes them; a restart
        // within the grace does not end the wait.
        if (ReadAgentState().running)
            agentGone.invalidate();
        else if (!agentGone.isValid())
            agentGone.start();
        else if (agentGone.elapsed() > 15000)
            return outcome;
        QCoreApplication::processEvents();
        QThread::msleep(300);
    }
}
