#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "agent/onec/RacAdministration.h"

// The locks runs hold on server infobases, kept on disk while they are held: an Agent killed
// while a run held one (kill -9, a power cut) leaves the infobase closed to its users, and the
// state to put back is known only to the run that locked it. The next start puts it back; a run
// of the task that finds a record of its own takes that state, not the lock it finds.
//
// One file per task in DATA/onec-locks/, no secrets: the rest is read from the task's settings.

struct LockRecord
{
    QString settingsTable; // of the task's settings row
    QString infobaseName;
    RacLockState before;
};

// Written at once, whole or not at all; false when it cannot be written.
bool SaveLockRecord(qint64 taskId, const LockRecord& record);
std::optional<LockRecord> LoadLockRecord(qint64 taskId);
void DropLockRecord(qint64 taskId);
// The tasks that have a record.
QList<qint64> LockRecordTasks();
