/*
 * Reads from the store what a restore starts from. One half turns rows of arhivefile into
 * ArchiveRecord, with ArchiveColumns and recordOf as a pair: the query names the columns the
 * function asks for. The other half, ReadRestoreSettings, gathers one task's settings from the
 * tasks table and the table of its kind, going through the source task when the task only copies
 * archives. Nothing is cached, so each call queries the store anew.
 */
#include "restore/RestoreSource.h"

#include <QFileInfo>

#include "shared/Codes.h"
#include "shared/PasswordCodec.h"
#include "shared/Store.h"
#include "shared/SysVars.h"

namespace {

ArchiveRecord recordOf(const StoreRow& row)
{
    ArchiveRecord record;
    record.rowid = row.integer(QStringLiteral("rid"));
    record.taskId = row.integer(QStringLiteral("idtask"));
    record.fileName = row.text(QStringLiteral("FileName"));
    record.made = row.dateTime(QStringLiteral("FileDateTime"));
    record.fixed = row.integer(QStringLiteral("standby")) != 0;
    // The paths lie in one text, a line each. Blank lines are dropped, but a path is kept as
    // stored: a.zip, a blank line and b.zip give two copies.
    for (const QString& line : row.text(QStringLiteral("FileFullPath")).split(QStringLiteral("\r\n")))
        if (!line.trimmed().isEmpty())
            record.copies << line;
    return record;
}

// The space at the end lets a caller append its WHERE; rowid goes under the name rid, which
// recordOf reads.
const QString ArchiveColumns = QStringLiteral(
    "SELECT rowid AS rid, idtask, FileName, FileDateTime, standby, FileFullPath FROM arhivefile ");

} // namespace

// RunRestoreDrill takes the first record for the newest. Of two archives with the same time, the
// one with the higher rowid comes first.
QList<ArchiveRecord> TaskArchives(Store& store, qint64 taskId)
{
    QList<ArchiveRecord> records;
    for (const StoreRow& row : store.query(ArchiveColumns + QStringLiteral("WHERE idtask = :id ORDER BY "
                                                                           "FileDateTime DESC, rowid DESC"),
                                           {{QStringLiteral("id"), taskId}}))
        records << recordOf(row);
    return records;
}

// The query only narrows the search by file name, and the loop decides by whole path. A search for
// /b/a.zip also brings a row with /b/data.zip, since instr finds a.zip inside it; the comparison
// then drops it. Paths are compared as text once made absolute, so a symbolic link to a copy does
// not match.
std::optional<ArchiveRecord> ArchiveOfFile(Store& store, const QString& path)
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    const QString name = QFileInfo(path).fileName();
    for (const StoreRow& row : store.query(ArchiveColumns + QStringLiteral("WHERE FileName = :name OR "
                                                                           "instr(FileFullPath, :name) > 0 "
                                                                           "ORDER BY FileDateTime DESC"),
                                           {{QStringLiteral("name"), name}})) {
        ArchiveRecord record = recordOf(row);
        for (const QString& copy : record.copies)
            if (QFileInfo(copy).absoluteFilePath() == wanted)
                return record;
    }
    return std::nullopt;
}

QString FirstExistingCopy(const ArchiveRecord& record)
{
    for (const QString& copy : record.copies)
        if (QFileInfo(copy).isFile())
            return copy;
    return {};
}

// Goes by the ending alone, in any case: Base.DT is a 1C:Enterprise 8 dump. A 7.7 unload is a ZIP
// like the others and comes back as Files.
ArchiveKind ArchiveKindOfFile(const QString& path)
{
    return path.endsWith(QStringLiteral(".dt"), Qt::CaseInsensitive) ? ArchiveKind::OneC8Dump
                                                                     : ArchiveKind::Files;
}

// `error` is written only on failure and not cleared, so it must come in empty. The settings
// returned with an error are filled up to the point of failure; RunRestoreDrill takes the task's
// name from them.
RestoreSettings ReadRestoreSettings(Store& store, qint64 taskId, QString* error)
{
    RestoreSettings settings;
    settings.taskId = taskId;
    const auto task =
        store.queryOne(QStringLiteral("SELECT name, isgroup, typetask FROM tasks WHERE id = :id"),
                       {{QStringLiteral("id"), taskId}});
    if (!task) {
        *error = QStringLiteral("задачи %1 нет").arg(taskId);
        return settings;
    }
    settings.taskName = task->text(QStringLiteral("name"));
    settings.kind = int(task->integer(QStringLiteral("typetask")));
    if (task->boolean(QStringLiteral("isgroup"))) {
        *error = settings.taskName + QStringLiteral(": это группа, а не задача");
        return settings;
    }
    // `source` is the task whose tables are read, while settings.taskId stays with the task asked
    // for: if task 12 copies the archives of task 5, source is 5 and taskId 12.
    qint64 source = taskId;
    if (settings.kind == TaskKindAddCopying) {
        const auto copying =
            store.queryOne(QStringLiteral("SELECT idtasksource FROM taskaddcopying WHERE idtask = :id"),
                           {{QStringLiteral("id"), taskId}});
        source = copying ? copying->integer(QStringLiteral("idtasksource")) : 0;
        const auto sourceTask = store.queryOne(QStringLiteral("SELECT typetask FROM tasks WHERE id = :id"),
                                               {{QStringLiteral("id"), source}});
        if (!sourceTask) {
            *error = settings.taskName + QStringLiteral(": задача-источник копирования не найдена");
            return settings;
        }
        // Only one step is followed. A source that is itself additional copying falls to the
        // default branch below and is refused.
        settings.kind = int(sourceTask->integer(QStringLiteral("typetask")));
    }
    switch (settings.kind) {
    case TaskKindArchivingFree:
        settings.archiveKind = ArchiveKind::Files;
        break;
    case TaskKindArchiving8:
        settings.archiveKind = ArchiveKind::OneC8Dump;
        break;
    case TaskKindArchiving77:
        settings.archiveKind = ArchiveKind::OneC77Unload;
        break;
    default:
        *error = settings.taskName + QStringLiteral(": задача этого вида не создает архивов");
        return settings;
    }
    // A missing row is not an error: the settings then keep their defaults, with no password and
    // no dump.
    if (settings.kind == TaskKindArchivingFree) {
        const auto row = store.queryOne(QStringLiteral("SELECT * FROM taskarhcomon WHERE idtask = :id"),
                                        {{QStringLiteral("id"), source}});
        if (row) {
            if (row->boolean(QStringLiteral("ZIP_UsePassword"))) {
                settings.zipPassword = row->password(QStringLiteral("ZIP_Password"));
                // Stops here, because a password that could not be decoded would otherwise be
                // tried on the archive and look like a fault of the archive. An empty column
                // passes as no password.
                if (!row->text(QStringLiteral("ZIP_Password")).isEmpty() &&
                    (!PasswordKeyError().isEmpty() || settings.zipPassword == DecodeFailureValue())) {
                    *error = settings.taskName + QStringLiteral(": пароль архива не читается ключом паролей");
                    return settings;
                }
                // The Agent encrypts with the password trimmed: blanks around it never reach the archive.
                settings.zipPassword = settings.zipPassword.trimmed();
            }
            if (row->boolean(QStringLiteral("SQL_Arhive"))) {
                const bool postgres = row->integer(QStringLiteral("SQL_Server_Type")) != 0;
                settings.postgresDump = postgres;
                settings.sqlServerDump = !postgres;
            }
            // The connection fields are filled whether or not a dump was made, so callers go by
            // postgresDump and sqlServerDump and not by these being set.
            settings.pgDumpProgram = row->text(QStringLiteral("PGRES_pg_dump"));
            settings.pgServer = row->text(QStringLiteral("PGRES_Server"));
            settings.pgPort = int(row->integer(QStringLiteral("PGRES_Port")));
            settings.pgUser = row->text(QStringLiteral("PGRES_User"));
            settings.pgPassword = row->password(QStringLiteral("PGRES_Pass"));
            settings.pgBase = row->text(QStringLiteral("PGRES_Base"));
            settings.sqlServer = row->text(QStringLiteral("SQL_Server"));
            settings.sqlServerLogin = row->boolean(QStringLiteral("SQL_Authorise"));
            settings.sqlUser = row->text(QStringLiteral("SQL_User"));
            settings.sqlPassword = row->password(QStringLiteral("SQL_Pass"));
            settings.sqlBase = row->text(QStringLiteral("SQL_Base"));
            settings.sqlVariant = int(row->integer(QStringLiteral("SQL_VarBackup")));
        }
        settings.odbcDriver = SysVars(store).readStr(Param::SqlOdbcDriver);
    } else {
        const auto row = store.queryOne(QStringLiteral("SELECT * FROM taskbackup1c WHERE idtask = :id"),
                                        {{QStringLiteral("id"), source}});
        if (row) {
            settings.v8Executable = row->text(QStringLiteral("v8FileExe"));
            settings.v7Executable = row->text(QStringLiteral("v7FileExe"));
            settings.v7User = row->text(QStringLiteral("v7User"));
            settings.v7Password = row->password(QStringLiteral("v7Password"));
        }
    }
    return settings;
}
