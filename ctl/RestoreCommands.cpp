// mstctl restore and verify.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include "ctl/Commands.h"
#include "ctl/CtlSession.h"
#include "ctl/ProgressBar.h"
#include "restore/Restore.h"
#include "restore/RestoreDrill.h"
#include "restore/RestoreSource.h"
#include "shared/StoreError.h"
#include "shared/UnixSignalWatcher.h"

namespace {

// The outcome's lines on standard output, its errors on standard error, one line each.
int report(const RestoreOutcome& outcome)
{
    // The whole outcome goes to standard output first, whether the restore succeeded or not; the
    // exit code and the error lines are settled after that.
    QString out;
    for (const QString& line : outcome.lines)
        out += line + QLatin1Char('\n');
    PrintOut(out);
    if (outcome.ok)
        return ExitDone;
    bool said = false;
    for (const QString& line : outcome.lines) {
        // Errors are recognised by their text: a line counts as one when it starts with this word,
        // so lines meant as errors have to keep that prefix. An entry may hold several lines
        // itself, and just the part before its first line break is repeated on standard error.
        if (line.startsWith(QStringLiteral("Ошибка"))) {
            PrintError(line.section(u'\n', 0, 0));
            said = true;
        }
    }
    // A failed outcome without a single error line still has to say something on standard error,
    // so a general message stands in, worded by whether the restore was cancelled.
    if (!said)
        PrintError(outcome.cancelled ? QStringLiteral("прервано")
                                     : QStringLiteral("восстановление не выполнено"));
    return ExitFailed;
}

// Every restore leaves its record: a store another program holds for a while is waited for.
bool writeRecord(CtlSession& session, qint64 task, RestoreRecordKind kind, const RestoreOutcome& outcome)
{
    // The clock covers the retries together, not each attempt. A locked store is tried again every
    // 500 ms until 120000 ms have passed; any other store error ends the loop on its first
    // occurrence. The false result does not undo the restore: the callers turn it into a failed
    // exit code.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            WriteRestoreRecord(session.store(), task, kind, outcome);
            return true;
        } catch (const StoreError& error) {
            if (error.locked() && waited.elapsed() < 120000) {
                QThread::msleep(500);
                continue;
            }
            PrintError(
                QStringLiteral("запись журнала не сохранена: ") +
                (error.locked() ? QStringLiteral("хранилище занято другой программой") : error.text()));
            return false;
        }
    }
}

} // namespace

// Works in four stages: check the options, open the session, settle which archive and which task
// are meant, then run the restore, record it and report it. Usage mistakes return ExitUsage before
// the store is opened; failures after that return ExitFailed.
int RestoreCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Восстановить из архива. TASK: последний архив задачи (первая существующая копия), ARCHIVE: "
        "указанный файл архива."));
    parser.addPositionalArgument(QStringLiteral("TASK|ARCHIVE"),
                                 QStringLiteral("Задача (номер или путь имен) или файл архива."));
    const QCommandLineOption to(
        QStringLiteral("to"),
        QStringLiteral("Каталог, куда извлечь файлы (для выгрузки 1С 8 - каталог новой файловой "
                       "информационной базы)."),
        QStringLiteral("TARGET"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("Восстановить дамп базы данных из архива в эту базу."),
                                      QStringLiteral("NAME"));
    const QCommandLineOption clean(QStringLiteral("clean"),
                                   QStringLiteral("Заменить существующую базу данных."));
    const QCommandLineOption mask(QStringLiteral("mask"),
                                  QStringLiteral("Извлекать только файлы по маске (можно несколько)."),
                                  QStringLiteral("M"));
    const QCommandLineOption overwrite(QStringLiteral("overwrite"),
                                       QStringLiteral("Заменять существующие файлы."));
    const QCommandLineOption password(
        QStringLiteral("password"),
        QStringLiteral("Пароль архива вместо пароля задачи (виден в списке процессов; "
                       "лучше --password-file)."),
        QStringLiteral("P"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("Прочитать пароль архива из первой строки файла."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption infobase(
        QStringLiteral("infobase"),
        QStringLiteral("Выгрузку 1С:Предприятия 7.7 загрузить в новую информационную базу в "
                       "каталоге --to (конфигуратором, LoadData), а не извлечь файлы."));
    const QCommandLineOption task(
        QStringLiteral("task"),
        QStringLiteral("Задача, чьи настройки взять для файла архива, которого нет в списке архивов."),
        QStringLiteral("TASK"));
    parser.addOptions({to, database, clean, mask, overwrite, password, passwordFile, infobase, task});
    int exit = ExitDone;
    if (!ParseArguments(parser, arguments, &exit))
        return exit;
    if (parser.positionalArguments().size() != 1) {
        PrintError(QStringLiteral("укажите одну задачу или один файл архива"));
        return ExitUsage;
    }
    if (!parser.isSet(to) && !parser.isSet(database)) {
        PrintError(QStringLiteral("укажите, куда восстанавливать: --to или --database"));
        return ExitUsage;
    }
    // Needed besides the check above: --infobase with --database alone passes that one, yet it
    // still has no folder for the new infobase.
    if (parser.isSet(infobase) && !parser.isSet(to)) {
        PrintError(QStringLiteral("--infobase: укажите каталог новой информационной базы в --to"));
        return ExitUsage;
    }
    RestoreRequest request;
    // A relative --to is resolved against the current directory here, so "out" given in /srv
    // becomes /srv/out. Without --to the folder stays empty and the database name is the target.
    request.folder = parser.isSet(to) ? QFileInfo(parser.value(to)).absoluteFilePath() : QString();
    request.database = parser.value(database);
    request.clean = parser.isSet(clean);
    request.masks = parser.values(mask);
    request.overwrite = parser.isSet(overwrite);
    request.infobase77 = parser.isSet(infobase);
    if (parser.isSet(password))
        request.password = parser.value(password);
    // Read after --password, so the file wins when both options are given. A file that cannot be
    // opened stops the command before any restoring starts.
    if (parser.isSet(passwordFile)) {
        QFile file(parser.value(passwordFile));
        if (!file.open(QIODevice::ReadOnly)) {
            PrintError(file.fileName() + QStringLiteral(": ") + file.errorString());
            return ExitFailed;
        }
        // readLine keeps the line ending, which would otherwise become part of the password:
        // "abc\r\n" has to give "abc". Spaces are kept, as they may belong to it.
        request.password = QString::fromUtf8(file.readLine()).remove(u'\n').remove(u'\r');
    }
    CtlSession session;
    if (!session.Open())
        return ExitFailed;
    try {
        const QString source = parser.positionalArguments().first();
        // An existing file takes precedence over a task reference: with a file named 12 in the
        // current directory, the argument 12 means that file and not task 12.
        if (QFileInfo(source).isFile()) {
            request.archive = QFileInfo(source).absoluteFilePath();
            // An explicit --task overrides what the store knows about the file. Without it the
            // task comes from the archive's own record, and if there is none, request.taskId keeps
            // its initial value, which is also the one the journal record is written under.
            if (parser.isSet(task)) {
                const std::optional<qint64> id = session.Task(parser.value(task));
                if (!id)
                    return ExitFailed;
                request.taskId = *id;
            } else if (const std::optional<ArchiveRecord> record =
                           ArchiveOfFile(session.store(), request.archive)) {
                request.taskId = record->taskId;
            }
        } else {
            const std::optional<qint64> id = session.Task(source);
            if (!id)
                return ExitFailed;
            request.taskId = *id;
            // The first element is taken as the latest archive, so this code depends on
            // TaskArchives listing the newest first.
            const QList<ArchiveRecord> archives = TaskArchives(session.store(), *id);
            if (archives.isEmpty()) {
                PrintError(QStringLiteral("у задачи нет архивов"));
                return ExitFailed;
            }
            // An empty path means that none of the recorded copies was found; the message then
            // lists all the places recorded for this archive.
            request.archive = FirstExistingCopy(archives.first());
            if (request.archive.isEmpty()) {
                PrintError(QStringLiteral("нет ни одной копии последнего архива ") +
                           archives.first().fileName + QStringLiteral(": ") +
                           archives.first().copies.join(QStringLiteral(", ")));
                return ExitFailed;
            }
        }
        // Ctrl+C abandons the restore in order: the file in hand is removed, the journal told.
        UnixSignalWatcher watcher;
        // The callbacks below hold references to this flag and to the bar, while request is
        // declared outside the try block and outlives both. They must not be called once this
        // block is left.
        bool interrupted = false;
        QObject::connect(&watcher, &UnixSignalWatcher::closeRequested, [&] { interrupted = true; });
        ProgressBar bar;
        request.progress = [&bar](quint64 done, quint64 total) { bar.update(done, total); };
        request.cancel = [&interrupted] {
            // This function runs no event loop, so pending events are handled whenever the restore
            // asks whether to cancel. Without this call a close request waiting in the queue would
            // not set the flag.
            QCoreApplication::processEvents();
            return interrupted;
        };
        const RestoreOutcome outcome = RunRestore(session.store(), request);
        // Ends the bar's line before writeRecord or report can print an error onto it.
        bar.finish();
        // Recorded before it is reported, and for failed and cancelled outcomes as well.
        const bool recorded = writeRecord(session, request.taskId, RestoreRecordKind::Restore, outcome);
        const int code = report(outcome);
        // A restore that succeeded but left no record still exits with ExitFailed, so a script
        // notices the gap in the journal.
        return recorded ? code : ExitFailed;
    } catch (const StoreError& error) {
        PrintError(error.text());
        return ExitFailed;
    }
}

// Follows the same course as RestoreCommand, with the drill choosing its own target and no
// progress bar: run, record, report.
int VerifyCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Проверить последний архив задачи восстановлением во временное место (каталог, базу "
                       "mst_verify_..., файловую информационную базу); результат пишется в журнал."));
    parser.addPositionalArgument(QStringLiteral("TASK"), QStringLiteral("Номер задачи или путь имен."));
    int exit = ExitDone;
    if (!ParseArguments(parser, arguments, &exit))
        return exit;
    CtlSession session;
    qint64 id = 0;
    // A value here is an exit code to return at once; without one the session is open and id holds
    // the task.
    if (const std::optional<int> stop = OpenForOneTask(parser, session, &id))
        return *stop;
    try {
        UnixSignalWatcher watcher;
        bool interrupted = false;
        QObject::connect(&watcher, &UnixSignalWatcher::closeRequested, [&] { interrupted = true; });
        // The cancel callback handles pending events for the same reason as in RestoreCommand:
        // nothing else here would deliver the close request.
        const RestoreOutcome outcome = RunRestoreDrill(session.store(), id, [&interrupted] {
            QCoreApplication::processEvents();
            return interrupted;
        });
        // The Drill kind keeps this record apart from those of real restores, and as there, a lost
        // record turns success into ExitFailed.
        const bool recorded = writeRecord(session, id, RestoreRecordKind::Drill, outcome);
        const int code = report(outcome);
        return recorded ? code : ExitFailed;
    } catch (const StoreError& error) {
        PrintError(error.text());
        return ExitFailed;
    }
}
