#pragma once

#include <QList>

class Store;

// Waits for the runs of tasks to end, by the journal record each run leaves at its end: the
// record appended after `since` (a journal rowid) under the task, restores' records aside. Gives
// up when the Agent has been gone for a while without leaving them.
struct WaitOutcome
{
    bool allEnded = false; // every task left its record
    bool errors = false;   // one of them ended with errors
    bool timedOut = false; // `timeoutSeconds` passed first
};
qint64 LastJournalRowid(Store& store);
// `timeoutSeconds` 0 waits as long as the runs take.
WaitOutcome WaitForRunEnds(Store& store, const QList<qint64>& tasks, qint64 since, int timeoutSeconds = 0);
