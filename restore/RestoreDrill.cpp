/*
 * Restores the newest archive of one task into scratch places and collects the verdict, with lines
 * of text for its findings. RunRestoreDrill reads the settings, picks the archive copy and makes
 * the scratch folder, then hands a 1C:Enterprise 8 dump to the platform and other archives to
 * drillFiles. Both work on one RestoreOutcome: a failed check adds its line and returns, and
 * drillFiles sets ok only behind its last check. A scratch folder that cannot be removed
 * afterwards turns the verdict to failure.
 */
#include "restore/RestoreDrill.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "agent/tasks/SqlDump.h"
#include "restore/OneCRestore.h"
#include "restore/PostgresRestore.h"
#include "restore/RestoreSource.h"
#include "restore/ScratchFolder.h"
#include "restore/ZipExtract.h"

namespace {

void drillFiles(const RestoreSettings& settings, const QString& archive, const QString& folder,
                const std::function<bool()>& cancel, RestoreOutcome* outcome)
{
    QString error;
    const QList<ArchiveEntryInfo> listed = ListZip(archive, settings.zipPassword, &error);
    if (!error.isEmpty()) {
        outcome->lines << QStringLiteral("Ошибка чтения архива: ") + error;
        return;
    }
    ExtractOptions options;
    options.password = settings.zipPassword;
    options.cancel = cancel;
    quint64 total = 0;
    for (const ArchiveEntryInfo& entry : listed)
        total += entry.size;
    // The files are written out where there is room for them; where there is not (a temporary
    // folder in memory, a small disk), every entry is still read to its end and checked, and only
    // a dump the drill restores is written.
    struct statvfs room
    {
    };
    // The target folder itself is not made yet, ExtractZip does that, so the room is asked of the
    // scratch folder around it.
    const QString parent = QFileInfo(folder).absolutePath();
    // f_bavail counts the blocks an unprivileged account may take, in units of f_frsize. 64 MiB
    // are kept in reserve: files of 1 GiB in all need 1088 MiB free to be written. When statvfs
    // fails, writing is tried.
    if (::statvfs(QFile::encodeName(parent).constData(), &room) == 0 &&
        quint64(room.f_bavail) * room.f_frsize < total + (quint64(64) << 20)) {
        options.readOnly = true;
        outcome->lines
            << QStringLiteral(
                   "Во временном каталоге %1 мало места: файлы проверены чтением, без записи на диск")
                   .arg(parent);
    }
    const ExtractResult extracted = ExtractZip(archive, folder, options);
    outcome->cancelled = extracted.cancelled;
    // Tested before the rest because a cancelled extraction comes back with an empty error and a
    // short list, which the checks below would report as a fault of the archive.
    if (extracted.cancelled) {
        outcome->lines << QStringLiteral("Проверка прервана");
        return;
    }
    if (!extracted.error.isEmpty() || !extracted.refused.isEmpty()) {
        outcome->lines << QStringLiteral("Ошибка! Архив не восстанавливается: ") + extracted.error +
                              extracted.refused.join(QStringLiteral("; "));
        return;
    }
    if (!extracted.failed.isEmpty()) {
        // The archive read well; the scratch place is what failed (no room, no rights).
        outcome->lines << QStringLiteral("Ошибка! Файлы проверки не записаны во временный каталог: ") +
                              extracted.failed.join(QStringLiteral("; "));
        return;
    }
    QHash<QByteArray, quint64> sizes;
    for (const ArchiveEntryInfo& entry : listed)
        if (entry.regular)
            sizes.insert(entry.name, entry.size);
    for (const ExtractedEntry& entry : extracted.written) {
        if (sizes.value(entry.name) != entry.size) {
            outcome->lines << QStringLiteral("Ошибка! Размер ") + QString::fromUtf8(entry.name) +
                                  QStringLiteral(" не совпадает с указанным в архиве");
            return;
        }
    }
    // The loop above sees only entries that were taken out; one that was passed over shows up here
    // alone, as 9 of 10.
    if (extracted.written.size() != sizes.size()) {
        outcome->lines << QStringLiteral("Ошибка! Восстановлено файлов %1 из %2")
                              .arg(extracted.written.size())
                              .arg(sizes.size());
        return;
    }
    outcome->lines << QStringLiteral(
                          "Файлы восстановлены и сверены с архивом (размеры и CRC-32): %1, %2 байт")
                          .arg(extracted.written.size())
                          .arg(extracted.bytes);
    if (!settings.postgresDump) {
        outcome->ok = true;
        return;
    }
    const QString dumpName = DumpFileBaseName(settings.pgBase) + QStringLiteral(".backup");
    const QString dump = folder + QLatin1Char('/') + dumpName;
    // The first pass only read the entries, so the dump is taken out in a second one, picked by
    // its exact name.
    if (options.readOnly) {
        ExtractOptions dumpOnly;
        dumpOnly.password = settings.zipPassword;
        dumpOnly.names = {dumpName};
        dumpOnly.cancel = cancel;
        const ExtractResult taken = ExtractZip(archive, folder, dumpOnly);
        if (!taken.ok || taken.written.isEmpty()) {
            outcome->lines << QStringLiteral("Ошибка! Дамп ") + dumpName + QStringLiteral(" не извлечен: ") +
                                  taken.error + (taken.failed + taken.refused).join(QStringLiteral("; "));
            return;
        }
    }
    const PgConnection connection{settings.pgServer, settings.pgPort, settings.pgUser, settings.pgPassword,
                                  settings.pgDumpProgram};
    // Scratch databases an earlier drill could not drop (a killed Agent, a lost connection) go
    // first: each run's name is its own, and none may pile up.
    const QString prefix = QStringLiteral("mst_verify_%1_").arg(settings.taskId);
    // The underscore that closes the prefix keeps tasks apart: mst_verify_1_ does not match a
    // database of task 12, which starts with mst_verify_12_.
    for (const QString& leftover : PgDatabasesStartingWith(connection, prefix, &error))
        if (const QString failure = DropPostgresDatabase(connection, leftover); failure.isEmpty())
            outcome->lines << QStringLiteral("Удалена оставшаяся проверочная база ") + leftover;
    // A failed search for leftovers does not fail the drill, and its message must not be taken for
    // one of PgDumpTables below.
    error.clear();
    // For task 7, process 4321 and the time 1700000123456 this gives mst_verify_7_4321_123456.
    // With the longest numbers it has 51 characters, within PostgreSQL's limit of 63 bytes, past
    // which names are cut.
    const QString scratch =
        prefix +
        QStringLiteral("%1_%2").arg(::getpid()).arg(QDateTime::currentMSecsSinceEpoch() % 1000000000);
    // The wanted tables come from the dump itself, before this run makes its database, so an
    // unreadable dump leaves nothing to drop.
    const QStringList wanted = PgDumpTables(dump, connection, &error);
    if (!error.isEmpty()) {
        outcome->lines << QStringLiteral("Ошибка! Дамп PostgreSQL не читается: ") + error;
        return;
    }
    const PgRestoreResult restored = RestorePostgresDump(dump, connection, scratch, false, cancel);
    outcome->lines << restored.lines;
    if (!restored.ok)
        return;
    const QStringList found = PgDatabaseTables(connection, scratch, &error);
    // Dropped before the error of the listing is looked at, so that a failed listing does not
    // leave the database behind. `dropped` holds the reason of a failure and is empty on success.
    const QString dropped = DropPostgresDatabase(connection, scratch);
    if (!dropped.isEmpty())
        outcome->lines << QStringLiteral("Ошибка удаления проверочной базы ") + scratch +
                              QStringLiteral(": ") + dropped;
    else
        outcome->lines << QStringLiteral("Проверочная база ") + scratch + QStringLiteral(" удалена");
    if (!error.isEmpty()) {
        outcome->lines << QStringLiteral("Ошибка чтения таблиц восстановленной базы: ") + error;
        return;
    }
    QStringList missing;
    for (const QString& table : wanted)
        if (!found.contains(table))
            missing << table;
    if (!missing.isEmpty()) {
        outcome->lines << QStringLiteral("Ошибка! В восстановленной базе нет таблиц: ") +
                              missing.join(QStringLiteral(", "));
        return;
    }
    outcome->lines << QStringLiteral("В восстановленной базе все таблицы дампа: %1").arg(wanted.size());
    // A database that could not be dropped fails the drill even though its tables are complete.
    outcome->ok = dropped.isEmpty();
}

} // namespace

RestoreOutcome RunRestoreDrill(Store& store, qint64 taskId, const std::function<bool()>& cancel)
{
    RestoreOutcome outcome;
    QString error;
    const RestoreSettings settings = ReadRestoreSettings(store, taskId, &error);
    outcome.taskName = settings.taskName;
    if (!error.isEmpty()) {
        outcome.lines << QStringLiteral("Ошибка! ") + error;
        return outcome;
    }
    // For additional copying the settings are those of the source task, but the archives are the
    // ones registered under the copying task itself.
    const QList<ArchiveRecord> archives = TaskArchives(store, taskId);
    if (archives.isEmpty()) {
        outcome.lines << QStringLiteral("Ошибка! У задачи нет архивов");
        return outcome;
    }
    const QString archive = FirstExistingCopy(archives.first());
    // FirstExistingCopy asks whether the file exists, not whether this account may read it, so a
    // missing right is told apart from a missing file.
    if (!archive.isEmpty() && !QFileInfo(archive).isReadable()) {
        outcome.lines << QStringLiteral("Ошибка! Нет прав на чтение архива ") + archive +
                             QStringLiteral(" (архивы агента читает владелец, обычно root)");
        return outcome;
    }
    if (archive.isEmpty()) {
        outcome.lines << QStringLiteral("Ошибка! Нет ни одной копии последнего архива ") +
                             archives.first().fileName;
        return outcome;
    }
    outcome.lines << QStringLiteral("Проверка восстановлением архива ") + archive;
    ScratchFolder scratch;
    if (!scratch.isValid()) {
        outcome.lines << QStringLiteral("Ошибка! Не удалось создать временный каталог: ") +
                             scratch.errorString();
        return outcome;
    }
    // An unload of 1C 7.7 is a ZIP and takes the other branch, where it ends with the file checks
    // because postgresDump is set only for TaskKindArchivingFree.
    if (settings.archiveKind == ArchiveKind::OneC8Dump) {
        const OneCRestoreResult restored = RestoreOneCDump(
            archive, settings.v8Executable, scratch.filePath(QStringLiteral("infobase")), cancel);
        outcome.lines << restored.lines;
        outcome.ok = restored.ok;
    } else {
        drillFiles(settings, archive, scratch.filePath(QStringLiteral("files")), cancel, &outcome);
    }
    // Removed here and not left to the destructor, which could not report a failure; the
    // destructor covers an exception on the way.
    if (scratch.remove()) {
        outcome.lines << QStringLiteral("Временные файлы проверки удалены");
    } else {
        outcome.lines << QStringLiteral("Ошибка! Временные файлы проверки не удалены: ") + scratch.path();
        outcome.ok = false;
    }
    return outcome;
}
