#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

class Store;

// One restore from an archive, of whatever kind the archive is, as the command line and the
// Manager ask for it, and its journal record.

struct RestoreRequest
{
    qint64 taskId = 0; // the task whose archive it is; 0 when no task is known
    QString archive;   // the file restored from
    QString folder;    // files: taken out into this folder; a 1C:Enterprise 8 dump: a new file infobase here
    QString database;  // the database dump in the archive goes into this database
    QStringList masks; // files: only the entries these match
    bool overwrite = false;
    bool clean = false; // a database that exists is dropped first
    // A 1C:Enterprise 7.7 unload: loaded into a new infobase in `folder` (else its files are taken
    // out there).
    bool infobase77 = false;
    std::optional<QString> password; // instead of the task's archive password
    std::function<void(quint64 done, quint64 total)> progress;
    std::function<bool()> cancel;
};

struct RestoreOutcome
{
    bool ok = false;
    bool cancelled = false;
    QString taskName;
    QStringList lines; // for the journal and the screen
};

// Runs the restore; writes nothing to the journal. Throws StoreError when the store fails.
RestoreOutcome RunRestore(Store& store, const RestoreRequest& request);

// The journal record of a restore or a restore drill, under the task (0 when none), and the word
// to the Manager and the Monitor that the journal changed.
enum class RestoreRecordKind
{
    Restore,
    Drill,
};
void WriteRestoreRecord(Store& store, qint64 taskId, RestoreRecordKind kind, const RestoreOutcome& outcome);
