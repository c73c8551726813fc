// mstctl journal and files: the journal's records and a task's archives.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>

#include "ctl/Commands.h"
#include "ctl/CtlSession.h"
#include "ctl/Since.h"
#include "manager/data/TaskPaths.h"
#include "restore/RestoreSource.h"
#include "shared/DateTexts.h"
#include "shared/StoreError.h"
#include "shared/UnixSignalWatcher.h"

namespace {

// How a record is printed. Which records are read is decided by JournalFilter, so these two flags
// do not change the query.
struct JournalOptions
{
    bool full = false;
    bool json = false;
};

// Gives one record as a JSON object on a line or as readable text, ending in a newline either way,
// so that the caller can simply join the results. `paths` belongs to the caller and is filled
// here.
QString recordText(TDM& dm, const StoreRow& row, const JournalOptions& options, QHash<qint64, QString>* paths)
{
    Store& store = dm.store();
    const qint64 task = row.integer(QStringLiteral("idtask"));
    // Many records share a task, so its path is looked up once and kept across calls, including
    // all later rounds of --follow.
    if (!paths->contains(task))
        paths->insert(task, TaskPathOf(store, task));
    const bool errors = row.integer(QStringLiteral("standby")) != 0;
    const QDateTime at = row.dateTime(QStringLiteral("MessageDateTime"));
    if (options.json) {
        QJsonObject record{{QStringLiteral("id"), row.integer(QStringLiteral("rid"))},
                           {QStringLiteral("taskId"), task},
                           {QStringLiteral("task"), paths->value(task)},
                           {QStringLiteral("at"), at.toString(Qt::ISODate)},
                           {QStringLiteral("errors"), errors},
                           {QStringLiteral("message"), row.text(QStringLiteral("Message"))}};
        // The full text is not taken from the row but read separately by the record's key, which
        // costs one more read per record. It is therefore fetched just when --full asks for it.
        if (options.full)
            record.insert(QStringLiteral("full"), dm.JournalFullText(row.integer(QStringLiteral("rid")))
                                                      .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // The compact form escapes line breaks inside the texts, so a record stays on one line
        // even with --full and can be read line by line.
        return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    }
    // Both labels are ten characters wide, "  ОШИБКИ  " and "  успешно ", so the messages start in
    // the same column.
    QString line = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                   (errors ? QStringLiteral("  ОШИБКИ  ") : QStringLiteral("  успешно ")) +
                   row.text(QStringLiteral("Message")) + QLatin1Char('\n');
    // The text's own blank edges are trimmed and one empty line is put after it, so that records
    // are evenly separated.
    if (options.full)
        line += dm.JournalFullText(row.integer(QStringLiteral("rid")))
                    .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                    .trimmed() +
                QStringLiteral("\n\n");
    return line;
}

} // namespace

// Prints what is already in the journal and, with --follow, goes on asking the store for more
// until a signal ends it. Both phases use the same `print`, whose memory of the last moment keeps
// a record from appearing twice.
int JournalCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Записи журнала, по одной в строке, от старых к новым."));
    parser.addPositionalArgument(QStringLiteral("[TASK]"),
                                 QStringLiteral("Задача или группа (все, если не указана)."));
    const QCommandLineOption errors(QStringLiteral("errors"),
                                    QStringLiteral("Только выполнения с ошибками."));
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("С какого времени: 30m, 12h, 7d, 2w или дата 2026-12-01."),
                                   QStringLiteral("WHEN"));
    const QCommandLineOption follow(QStringLiteral("follow"),
                                    QStringLiteral("Ждать новых записей и выводить их."));
    const QCommandLineOption full(QStringLiteral("full"), QStringLiteral("Выводить полный текст записей."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Каждая запись - объект JSON в строке."));
    parser.addOptions({errors, since, follow, full, json});
    int exit = ExitDone;
    if (!ParseArguments(parser, arguments, &exit))
        return exit;
    if (parser.positionalArguments().size() > 1) {
        PrintError(QStringLiteral("укажите не больше одной задачи"));
        return ExitUsage;
    }
    JournalFilter filter;
    filter.errorsOnly = parser.isSet(errors);
    // A time that cannot be understood is a usage error, found before the store is opened. Without
    // --since, filter.from stays invalid, which the following loop tests for.
    if (parser.isSet(since)) {
        const std::optional<QDateTime> from = ParseSince(parser.value(since), QDateTime::currentDateTime());
        if (!from) {
            PrintError(QStringLiteral("непонятное время --since: ") + parser.value(since));
            return ExitUsage;
        }
        filter.from = *from;
    }
    const JournalOptions options{parser.isSet(full), parser.isSet(json)};
    CtlSession session;
    if (!session.Open())
        return ExitFailed;
    try {
        // No value means that no task was named. That is kept apart from a named group whose list
        // of tasks is empty, which must not turn into the whole journal.
        std::optional<QList<qint64>> tasks;
        if (!parser.positionalArguments().isEmpty()) {
            const std::optional<qint64> id = session.Task(parser.positionalArguments().first());
            if (!id)
                return ExitFailed;
            tasks = session.dm().SelectionTasks(*id);
        }
        QHash<qint64, QString> paths;
        // Printed oldest first, as a log reads; the store gives the newest first. Records are told
        // apart by their moment and key, since the keys of deleted records are given again.
        QDateTime lastMoment;
        // Holds keys of the latest printed moment and no older ones, so it stays small however
        // long the following lasts.
        QSet<qint64> printedAtLast;
        // Walks the rows backwards and skips those already printed. Say keys 5 and 6 at 10:00 are
        // out, and the next read gives 5, 6 and 7 at 10:00 and 8 at 10:01: 5 and 6 are in the set
        // and skipped, 7 is printed and added, and 8 empties the set and starts a new one.
        const auto print = [&](const QList<StoreRow>& newestFirst) {
            QString out;
            for (auto row = newestFirst.crbegin(); row != newestFirst.crend(); ++row) {
                const QDateTime at = row->dateTime(QStringLiteral("MessageDateTime"));
                const qint64 key = row->integer(QStringLiteral("rid"));
                // Before the first record lastMoment is invalid, so nothing is skipped. Afterwards
                // an earlier moment is passed over whatever its key, and an equal moment is
                // decided by the key.
                if (lastMoment.isValid() &&
                    (at < lastMoment || (at == lastMoment && printedAtLast.contains(key))))
                    continue;
                if (at != lastMoment)
                    printedAtLast.clear();
                lastMoment = at;
                printedAtLast.insert(key);
                out += recordText(session.dm(), *row, options, &paths);
            }
            PrintOut(out);
        };
        print(session.dm().JournalRows(tasks, {}, 0, -1, filter));
        if (!parser.isSet(follow))
            return ExitDone;
        // Ctrl+C ends the following in order: the program's slot is taken out of the store.
        UnixSignalWatcher watcher;
        // The signal just sets this flag. The loop then leaves by an ordinary return, so the
        // session's destructor runs and takes the registration out.
        bool interrupted = false;
        QObject::connect(&watcher, &UnixSignalWatcher::closeRequested, [&] { interrupted = true; });
        for (;;) {
            // No event loop runs in this command, so without this call closeRequested might not be
            // delivered. A stop request can wait for the pause below, up to half a second.
            QCoreApplication::processEvents();
            if (interrupted)
                return ExitDone;
            QThread::msleep(500);
            try {
                // Each round starts from the user's filter and moves its start up to the last
                // printed moment, so old records are not read again. With --since at 08:00 and the
                // last record at 10:00, the round asks from 10:00. That moment itself is included,
                // as more records may share it, and `print` drops the known ones. If nothing has
                // been printed, the user's own start stays.
                JournalFilter fresh = filter;
                if (lastMoment.isValid() && (!fresh.from.isValid() || fresh.from < lastMoment))
                    fresh.from = lastMoment;
                print(session.dm().JournalRows(tasks, {}, 0, 1000, fresh));
            } catch (const StoreError& error) {
                PrintError(error.text()); // a store busy for a while; the next look may pass
            }
        }
    } catch (const StoreError& error) {
        PrintError(error.text());
        return ExitFailed;
    }
}

// Lists the archives recorded for one task and checks each recorded copy against the disk. The
// output is collected first and printed at the end, so a store error does not leave a partial
// list.
int FilesCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Архивы задачи, от новых к старым, с копиями, размерами и отметкой фиксации."));
    parser.addPositionalArgument(QStringLiteral("TASK"), QStringLiteral("Номер задачи или путь имен."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Вывести в JSON."));
    parser.addOption(json);
    int exit = ExitDone;
    if (!ParseArguments(parser, arguments, &exit))
        return exit;
    CtlSession session;
    qint64 id = 0;
    // A value here is the exit code to stop with, its message already printed; no value means that
    // id is set and the session is open.
    if (const std::optional<int> stop = OpenForOneTask(parser, session, &id))
        return *stop;
    try {
        const QList<ArchiveRecord> records = TaskArchives(session.store(), id);
        if (parser.isSet(json)) {
            QJsonArray all;
            for (const ArchiveRecord& record : records) {
                QJsonArray copies;
                for (const QString& copy : record.copies) {
                    // Existence and size come from the disk at this moment, not from the record. A
                    // missing file, or a folder at that path, gives exists false and size 0.
                    const QFileInfo file(copy);
                    copies.append(QJsonObject{{QStringLiteral("path"), copy},
                                              {QStringLiteral("exists"), file.isFile()},
                                              {QStringLiteral("size"), file.isFile() ? file.size() : 0}});
                }
                all.append(QJsonObject{{QStringLiteral("name"), record.fileName},
                                       {QStringLiteral("made"), record.made.toString(Qt::ISODate)},
                                       {QStringLiteral("fixed"), record.fixed},
                                       {QStringLiteral("copies"), copies}});
            }
            // The whole list is one indented array, unlike the journal's object per line, so a
            // task without archives still gives valid JSON: an empty array. The text form prints
            // nothing then.
            PrintOut(QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Indented)));
            return ExitDone;
        }
        QString out;
        for (const ArchiveRecord& record : records) {
            out += record.made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("  ") +
                   record.fileName + (record.fixed ? QStringLiteral("  [зафиксирован]") : QString()) +
                   QLatin1Char('\n');
            // The copies are indented below their archive, one per line, with either the size in
            // bytes or a note that the file is not there.
            for (const QString& copy : record.copies) {
                const QFileInfo file(copy);
                out += QStringLiteral("    ") + copy + QStringLiteral("  ") +
                       (file.isFile() ? QString::number(file.size()) + QStringLiteral(" байт")
                                      : QStringLiteral("нет файла")) +
                       QLatin1Char('\n');
            }
        }
        PrintOut(out);
        return ExitDone;
    } catch (const StoreError& error) {
        PrintError(error.text());
        return ExitFailed;
    }
}
