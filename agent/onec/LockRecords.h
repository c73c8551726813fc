#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "agent/onec/RacAdministration.h"

// The locks runs hold on server infobases, kept on disk while they are held: an Agent killed
// while a run held one (kill -9, a power cut) leaves the infobase closed to its users, and the
// state to put back is known only to the run that locked it. The next start puts it back; a run
// that finds the lock of another run of this system takes that run's state to return to, not the
// lock it finds.
//
// One file per task and infobase in DATA/onec-locks/, no secrets: those are read from the task's
// settings when the lock is put back.

struct LockRecord
{
    qint64 taskId = 0;
    QString settingsTable; // of the task's settings row
    QString server;        // the task's server string when it locked
    QString infobaseName;
    QString rasAddress;
    RacLockState before;
    QString code;       // the permission code of the lock, the way in for the runs that share it
    bool stale = false; // putting it back failed: nobody holds it any more

    bool sameInfobase(const QString& otherServer, const QString& otherInfobase) const;
};

// Written at once, whole or not at all; false when it cannot be written.
bool SaveLockRecord(const LockRecord& record);
std::optional<LockRecord> LoadLockRecord(qint64 taskId, const QString& server, const QString& infobaseName);
void DropLockRecord(const LockRecord& record);
// Every record there is.
QList<LockRecord> LockRecords();

// The denial message of the locks this system sets, by which it knows them again.
QString OwnLockMessage();
