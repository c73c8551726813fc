#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Store;

// Where a restore takes its data from: the archives a task registered, each with its copies, and
// the task's settings a restore needs (the archive's password, the database it dumped, the
// 1C:Enterprise platform). For additional copying the settings are those of the source task.

struct ArchiveRecord
{
    qint64 rowid = 0;
    qint64 taskId = 0;
    QString fileName;
    QDateTime made;
    bool fixed = false;
    QStringList copies; // the copy in the archive folder first, then the duplicates
};

// The task's archives, newest first.
QList<ArchiveRecord> TaskArchives(Store& store, qint64 taskId);
// The registered archive one of whose copies is `path`; nullopt when none is.
std::optional<ArchiveRecord> ArchiveOfFile(Store& store, const QString& path);
// The first copy that exists as a file; empty when none does.
QString FirstExistingCopy(const ArchiveRecord& record);

// What an archive holds, by the kind of the task that made it.
enum class ArchiveKind
{
    Files,        // a ZIP of files, perhaps with a database dump in it
    OneC8Dump,    // a 1C:Enterprise 8 ".dt" file
    OneC77Unload, // a ZIP the 7.7 configurator unloaded
};

struct RestoreSettings
{
    qint64 taskId = 0;
    QString taskName;
    int kind = 0; // tasks.typetask of the task whose settings these are
    ArchiveKind archiveKind = ArchiveKind::Files;
    QString zipPassword; // empty: no password
    // The database dumped into the archive, when one is.
    bool sqlServerDump = false;
    bool postgresDump = false;
    QString pgDumpProgram;
    QString pgServer;
    int pgPort = 5432;
    QString pgUser;
    QString pgPassword;
    QString pgBase;
    QString sqlServer;
    bool sqlServerLogin = false;
    QString sqlUser;
    QString sqlPassword;
    QString sqlBase;
    int sqlVariant = 0; // 0 full, 1 differential, 2 log
    QString odbcDriver;
    QString v8Executable; // 1cv8 of the task's platform
    QString v7Executable; // the 7.7 configurator, with the account it logs in with
    QString v7User;
    QString v7Password;
};

// The settings of the task; for additional copying, of its source task. Throws StoreError.
// `error` is set when the task cannot be read for a restore (a group, a kind that makes no
// archives, a password the key cannot read).
RestoreSettings ReadRestoreSettings(Store& store, qint64 taskId, QString* error);

// The kind of an archive made by no known task: by its name.
ArchiveKind ArchiveKindOfFile(const QString& path);
