/*
 * Carries out one restore request and records its result in the journal. RunRestore reads the
 * task's settings, refuses requests that cannot work, and then goes by the archive's kind: an
 * infobase loader, the database path, plain extraction, or the database followed by the files. The
 * steps share one RestoreOutcome, adding journal lines as they go; its ok starts false, so a step
 * that returns early has failed without saying so again. WriteRestoreRecord is a separate call
 * that stores a finished outcome and tells the clients.
 */
#include "restore/Restore.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "agent/tasks/SqlDump.h"
#include "restore/OneCRestore.h"
#include "restore/PostgresRestore.h"
#include "restore/RestoreSource.h"
#include "restore/ScratchFolder.h"
#include "restore/SqlServerRestore.h"
#include "restore/ZipExtract.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/DateTexts.h"
#include "shared/SlotMessages.h"
#include "shared/Store.h"

namespace {

// The database dump among the archive's entries: the one the task's settings name, else the only
// ".backup" entry.
QString findDumpEntry(const QList<ArchiveEntryInfo>& entries, const QString& expected, QString* error)
{
    // Candidates for the fallback, used when no entry bears the expected name. Only regular
    // entries at the archive's top level count: with "a.backup", "old/b.backup" and "notes.txt"
    // the list holds just "a.backup", which is returned. None or several is an error, since
    // picking one could load the wrong database.
    QStringList dumps;
    for (const ArchiveEntryInfo& entry : entries) {
        const QString name = QString::fromUtf8(entry.name);
        if (!expected.isEmpty() && name == expected)
            return name;
        if (entry.regular && name.endsWith(QStringLiteral(".backup")) && !name.contains(u'/'))
            dumps << name;
    }
    if (dumps.size() == 1)
        return dumps.first();
    *error = dumps.isEmpty() ? QStringLiteral("Ошибка! В архиве нет дампа базы данных")
                             : QStringLiteral("Ошибка! В архиве несколько дампов баз данных: ") +
                                   dumps.join(QStringLiteral(", "));
    return {};
}

// Extracts the entries the masks select into request.folder and turns ExtractZip's result into
// journal lines. It sets outcome->ok outright, so it replaces whatever an earlier database restore
// left there.
void restoreFiles(const RestoreRequest& request, const QString& password, RestoreOutcome* outcome)
{
    ExtractOptions options;
    options.password = password;
    options.masks = request.masks;
    options.overwrite = request.overwrite;
    options.progress = request.progress;
    options.cancel = request.cancel;
    const ExtractResult extracted = ExtractZip(request.archive, request.folder, options);
    outcome->cancelled = extracted.cancelled;
    // Logged even after a cancel or an error, so the journal tells how much had been written by
    // then.
    outcome->lines << QStringLiteral("Восстановлено файлов: %1 (%2 байт) в каталог ")
                              .arg(extracted.written.size())
                              .arg(extracted.bytes) +
                          request.folder;
    // The count is the full one but the names stop at 20: with 25 kept files the line says 25,
    // lists 20 and ends with an ellipsis. Refused and failed entries below get a line each,
    // without a limit.
    if (!extracted.kept.isEmpty())
        outcome->lines << QStringLiteral("Оставлены без изменений существующие файлы (%1): ")
                                  .arg(extracted.kept.size()) +
                              extracted.kept.mid(0, 20).join(QStringLiteral(", ")) +
                              (extracted.kept.size() > 20 ? QStringLiteral(", …") : QString());
    for (const QString& refused : extracted.refused)
        outcome->lines << QStringLiteral("Ошибка! Запись не восстановлена: ") + refused;
    for (const QString& failed : extracted.failed)
        outcome->lines << QStringLiteral("Ошибка записи файла ") + failed;
    if (extracted.cancelled)
        outcome->lines << QStringLiteral("Восстановление прервано");
    else if (!extracted.error.isEmpty())
        outcome->lines << QStringLiteral("Ошибка чтения архива: ") + extracted.error;
    // All three are needed: a read error or a cancel makes the restore a failure even when
    // ExtractZip reports ok.
    outcome->ok = extracted.ok && extracted.error.isEmpty() && !extracted.cancelled;
}

// Takes the database dump out of the archive into `folder`; false, with the journal line, when it
// cannot be.
bool extractDump(const RestoreRequest& request, const QString& password, const QString& entry,
                 const QString& folder, RestoreOutcome* outcome)
{
    ExtractOptions options;
    options.password = password;
    // Limits the extraction to this one entry, so the rest of the archive takes no room in the
    // temporary folder.
    options.names = QStringList{entry};
    options.progress = request.progress;
    options.cancel = request.cancel;
    const ExtractResult extracted = ExtractZip(request.archive, folder, options);
    // An empty written list counts as a failure too, because the callers go on to open the
    // extracted file by name.
    if (!extracted.ok || extracted.written.isEmpty()) {
        outcome->cancelled = extracted.cancelled;
        outcome->lines << QStringLiteral("Ошибка! Дамп ") + entry +
                              QStringLiteral(" не извлечен из архива: ") + extracted.error +
                              (extracted.failed + extracted.refused).join(QStringLiteral("; "));
        return false;
    }
    outcome->lines << QStringLiteral("Дамп ") + entry + QStringLiteral(" извлечен из архива");
    return true;
}

// The server reads the backup itself, so it cannot stay in a folder of this account alone. It is
// taken out into a folder others may pass through but not list, renamed to a random name, and
// handed to the server's account (mssql) when this computer has one, readable by it alone;
// otherwise readable by whoever knows the random name. It is removed after.
void restoreSqlServer(const RestoreRequest& request, const RestoreSettings& settings, const QString& password,
                      const QString& entry, RestoreOutcome* outcome)
{
    // Lives until the function returns, so the backup is still in place while
    // RestoreSqlServerBackup has the server read it.
    ScratchFolder scratch;
    if (!scratch.isValid()) {
        outcome->lines << QStringLiteral("Ошибка! Не удалось создать временный каталог: ") +
                              scratch.errorString();
        return;
    }
    // This is mode 0711: others get only the execute bit, which lets them open a file whose name
    // they know but not list the folder.
    QFile::setPermissions(scratch.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                              QFileDevice::ExeOther);
    if (!extractDump(request, password, entry, scratch.path(), outcome))
        return;
    const QString file =
        scratch.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".bak"));
    // The rename comes before the permissions are changed below, so the file is opened to the
    // server only under its random name.
    if (!QFile::rename(scratch.filePath(entry), file)) {
        outcome->lines << QStringLiteral("Ошибка! Бэкап ") + entry +
                              QStringLiteral(" не подготовлен для сервера");
        return;
    }
    // The POSIX calls below take the path as bytes in the file system's encoding, not as a
    // QString.
    const QByteArray local = QFile::encodeName(file);
    // The group id of -1 leaves the group as it is. Changing the owner normally needs root; when
    // that fails, or there is no such account, the file becomes 0444, readable by all who can
    // reach it. The owner is changed first, so that 0400 then gives the read right to the server's
    // account.
    if (const passwd* server = ::getpwnam("mssql");
        server && ::chown(local.constData(), server->pw_uid, gid_t(-1)) == 0)
        ::chmod(local.constData(), 0400);
    else
        ::chmod(local.constData(), 0444);
    OdbcLogin login;
    login.driver = settings.odbcDriver;
    login.server = settings.sqlServer;
    login.serverAuthentication = settings.sqlServerLogin;
    login.user = settings.sqlUser;
    login.password = settings.sqlPassword;
    const SqlServerRestoreResult restored =
        RestoreSqlServerBackup(file, login, request.database, request.clean);
    outcome->lines << restored.lines;
    outcome->ok = restored.ok;
}

// Finds the dump in the archive, takes it out into a temporary folder and hands it to the restorer
// for its kind of database. Each return before that point leaves outcome->ok false, which
// RunRestore relies on to skip the files.
void restoreDatabase(const RestoreRequest& request, const RestoreSettings& settings, const QString& password,
                     RestoreOutcome* outcome)
{
    QString error;
    const QList<ArchiveEntryInfo> entries = ListZip(request.archive, password, &error);
    if (!error.isEmpty()) {
        outcome->lines << QStringLiteral("Ошибка чтения архива: ") + error;
        return;
    }
    // Tested before anything is extracted, so a backup that cannot be used costs no unpacking.
    // Past this point a SQL Server backup is of variant 0, the same number the expected name below
    // is built with.
    if (settings.sqlServerDump && settings.sqlVariant != 0) {
        // A differential or log backup restores only on top of the full one it follows.
        outcome->lines << QStringLiteral("Ошибка! В архиве разностный бэкап или бэкап журнала MSSQL: "
                                         "восстанавливается только полный бэкап");
        return;
    }
    // The entry name is worked out from the database name in the task's settings. findDumpEntry
    // still falls back to a lone ".backup" entry when the archive has nothing under this name.
    const QString expected =
        settings.postgresDump    ? DumpFileBaseName(settings.pgBase) + QStringLiteral(".backup")
        : settings.sqlServerDump ? DumpFileBaseName(settings.sqlBase) + SqlServerDumpSuffix(0)
                                 : QString();
    const QString entry = findDumpEntry(entries, expected, &error);
    if (entry.isEmpty()) {
        outcome->lines << error;
        return;
    }
    if (settings.sqlServerDump) {
        restoreSqlServer(request, settings, password, entry, outcome);
        return;
    }
    // The dump is taken out into a folder of this account alone, and removed after.
    ScratchFolder scratch;
    if (!scratch.isValid()) {
        outcome->lines << QStringLiteral("Ошибка! Не удалось создать временный каталог: ") +
                              scratch.errorString();
        return;
    }
    if (!extractDump(request, password, entry, scratch.path(), outcome))
        return;
    // The fields are filled by position, in the order PgConnection declares them. The last one is
    // the task's pg_dump, beside which pg_restore and psql are looked for.
    const PgConnection connection{settings.pgServer, settings.pgPort, settings.pgUser, settings.pgPassword,
                                  settings.pgDumpProgram};
    const PgRestoreResult restored = RestorePostgresDump(scratch.filePath(entry), connection,
                                                         request.database, request.clean, request.cancel);
    outcome->lines << restored.lines;
    outcome->ok = restored.ok;
}

} // namespace

// The checks run from cheap to costly, and each adds the reason it refuses, so the caller can show
// or journal the outcome as it stands. Nothing is extracted or loaded until all those before the
// switch have passed.
RestoreOutcome RunRestore(Store& store, const RestoreRequest& request)
{
    RestoreOutcome outcome;
    RestoreSettings settings;
    // Without a task the settings keep their defaults and only the archive's kind is found, from
    // the file itself. That is enough for extracting files, but not for a database, which is
    // refused further down.
    if (request.taskId != 0) {
        QString error;
        settings = ReadRestoreSettings(store, request.taskId, &error);
        // Copied before the error test, so that a failed outcome also carries whatever task name
        // was read.
        outcome.taskName = settings.taskName;
        if (!error.isEmpty()) {
            outcome.lines << QStringLiteral("Ошибка! ") + error;
            return outcome;
        }
    } else {
        settings.archiveKind = ArchiveKindOfFile(request.archive);
    }
    outcome.lines << QStringLiteral("Восстановление из архива ") + request.archive;
    if (!QFileInfo(request.archive).isFile()) {
        outcome.lines << QStringLiteral("Ошибка! Файл архива не найден: ") + request.archive;
        return outcome;
    }
    if (!QFileInfo(request.archive).isReadable()) {
        outcome.lines << QStringLiteral("Ошибка! Нет прав на чтение архива ") + request.archive +
                             QStringLiteral(" (архивы агента читает владелец, обычно root)");
        return outcome;
    }
    if (request.infobase77 && settings.archiveKind != ArchiveKind::OneC77Unload) {
        outcome.lines << QStringLiteral(
            "Ошибка! Загрузка в информационную базу есть только для выгрузок 1С:Предприятия 7.7");
        return outcome;
    }
    if (request.infobase77 && request.folder.isEmpty()) {
        outcome.lines << QStringLiteral("Ошибка! Не указан каталог новой информационной базы");
        return outcome;
    }
    if (!request.database.isEmpty() && request.taskId == 0) {
        // The server, the account and even the kind of database are the task's settings.
        outcome.lines << QStringLiteral("Ошибка! Архив не найден в списке архивов задач: укажите задачу, "
                                        "к чьему серверу баз данных восстанавливать (--task)");
        return outcome;
    }
    // A password set in the request wins even when it is an empty string; the task's is used only
    // when the optional holds nothing.
    const QString password = request.password.value_or(settings.zipPassword);
    switch (settings.archiveKind) {
    case ArchiveKind::OneC8Dump: {
        if (request.folder.isEmpty()) {
            outcome.lines << QStringLiteral("Ошибка! Не указан каталог новой информационной базы");
            return outcome;
        }
        const OneCRestoreResult restored =
            RestoreOneCDump(request.archive, settings.v8Executable, request.folder, request.cancel);
        outcome.lines << restored.lines;
        outcome.ok = restored.ok;
        return outcome;
    }
    // Only a request for an infobase is finished here. Otherwise the unload goes on as an ordinary
    // archive, and its files are extracted below.
    case ArchiveKind::OneC77Unload:
        if (request.infobase77) {
            const OneCRestoreResult restored = RestoreOneC77Unload(
                request.archive, {settings.v7Executable, settings.v7User, settings.v7Password},
                request.folder, request.cancel);
            outcome.lines << restored.lines;
            outcome.ok = restored.ok;
            return outcome;
        }
        break;
    case ArchiveKind::Files:
        break;
    }
    if (!request.database.isEmpty()) {
        if (!settings.postgresDump && !settings.sqlServerDump) {
            outcome.lines << QStringLiteral("Ошибка! Задача не сохраняет базу данных в архив");
            return outcome;
        }
        restoreDatabase(request, settings, password, &outcome);
        // With both a database and a folder asked for, the files follow only a database restore
        // that succeeded. As restoreFiles then sets ok anew, the final ok means that both parts
        // succeeded.
        if (!outcome.ok || request.folder.isEmpty())
            return outcome;
    }
    // Reached with an empty folder only when no database was named either, since a database
    // restore alone has returned above.
    if (request.folder.isEmpty()) {
        outcome.lines << QStringLiteral("Ошибка! Не указано, куда восстанавливать");
        outcome.ok = false;
        return outcome;
    }
    restoreFiles(request, password, &outcome);
    return outcome;
}

// Stores the outcome as one journal row: a short message with the task's name, and the full text
// of all lines with a closing status. The standby column gets 0 for success and 1 for errors.
void WriteRestoreRecord(Store& store, qint64 taskId, RestoreRecordKind kind, const RestoreOutcome& outcome)
{
    const QString what = kind == RestoreRecordKind::Drill
                             ? QStringLiteral("Восстановление для проверки архива")
                             : QStringLiteral("Восстановление из архива");
    const QString message = what +
                            (outcome.ok ? QStringLiteral(" выполнено: ") : QStringLiteral(" с ошибками: ")) +
                            outcome.taskName;
    // A copy, so the status line goes into the journal without being added to the caller's
    // outcome.
    QStringList full = outcome.lines;
    full << QStringLiteral("Статус : ") + (outcome.ok ? QStringLiteral("Успешное выполнение")
                                                      : QStringLiteral("Ошибки при выполнении"));
    store.insert(QStringLiteral("journal"),
                 {{QStringLiteral("idtask"), taskId},
                  {QStringLiteral("MessageDateTime"), QDateTime::currentDateTime()},
                  {QStringLiteral("standby"), outcome.ok ? 0 : 1},
                  {QStringLiteral("Message"), message},
                  {QStringLiteral("MessageFull"), full.join(QStringLiteral("\r\n"))}});
    // Sent after the insert, so a client that rereads the journal on this message finds the new
    // row.
    SendToClients(store, msgJournalChanged, QString(), false, true, true);
}
