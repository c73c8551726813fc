// mstctl tasks, run and stop: the tree of tasks, and "Выполнить сейчас" / "Прервать выполнение".

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "ctl/Commands.h"
#include "ctl/CtlSession.h"
#include "ctl/RunWaiter.h"
#include "manager/data/TaskPaths.h"
#include "shared/AgentState.h"
#include "shared/Codes.h"
#include "shared/DateTexts.h"
#include "shared/SlotMessages.h"
#include "shared/StoreEncoding.h"
#include "shared/StoreError.h"

namespace {

// The walk over the tree starts from the children of this id, so the root itself is not listed.
constexpr qint64 RootId = 1;

// Gives the periodicity label and the start time cut to five characters, so "08:30:00" shows as
// 08:30, followed by the repeat interval if one is set. A repeat_variant of 0 means minutes, and
// other values are shown as hours. Groups get an empty text.
QString scheduleText(const StoreRow& row)
{
    if (row.boolean(QStringLiteral("isgroup")))
        return {};
    QString text = CodeLabelText(CodeTable::Periodicity, int(row.integer(QStringLiteral("periodicity")))) +
                   QLatin1Char(' ') + row.text(QStringLiteral("time_start")).left(5);
    if (row.boolean(QStringLiteral("repeat")))
        text += QStringLiteral(", повтор каждые %1 %2")
                    .arg(row.integer(QStringLiteral("repeat_value")))
                    .arg(row.integer(QStringLiteral("repeat_variant")) == 0 ? QStringLiteral("мин")
                                                                            : QStringLiteral("ч"));
    return text;
}

// In the JSON output a missing moment becomes an empty string, so the key is present either way.
QString isoOrEmpty(const QDateTime& moment)
{
    return moment.isValid() ? moment.toString(Qt::ISODate) : QString();
}

// One row of the listing, filled by collect and read by both output forms of TasksCommand. For a
// group just the id, the path and the group flag are printed.
struct TaskLine
{
    qint64 id = 0;
    QString path;
    bool group = false;
    int kind = 0;
    bool active = false;
    QString schedule;
    LastResult result;
    QDateTime nextRun;
};

// Appends the tree depth first: a group comes directly before its own contents, and groups come
// before tasks on the same level. The order of lines is therefore the order of printing. results
// and next are loaded once by the caller, so the walk needs one query for each group and none for
// each task.
void collect(Store& store, qint64 parent, const QString& parentPath, const LastResults& results,
             const QHash<qint64, QDateTime>& next, QList<TaskLine>* lines, int depth)
{
    if (depth > 100)
        return; // a loop of parents in a damaged store
    // The id <> :parent condition keeps out a row that is its own parent; without it such a row
    // would be listed beneath itself again and again until the depth limit.
    for (const StoreRow& row :
         store.query(QStringLiteral("SELECT * FROM tasks WHERE idparent = :parent AND id <> "
                                    ":parent ORDER BY isgroup DESC, name, id"),
                     {{QStringLiteral("parent"), parent}})) {
        TaskLine line;
        line.id = row.integer(QStringLiteral("id"));
        const QString name = JoinTaskPath({row.text(QStringLiteral("name"))});
        // Top-level names get no leading slash: a group Офис under the root gives "Офис", and a
        // task in it "Офис/Бухгалтерия".
        line.path = parentPath.isEmpty() ? name : parentPath + QLatin1Char('/') + name;
        line.group = row.boolean(QStringLiteral("isgroup"));
        line.kind = int(row.integer(QStringLiteral("typetask")));
        line.active = row.boolean(QStringLiteral("active"));
        line.schedule = scheduleText(row);
        // A task missing from either map gets a default value. For nextRun that is an invalid
        // moment, which prints as a dash in the table and as an empty string in JSON.
        line.result = results.value(line.id);
        line.nextRun = next.value(line.id);
        lines->append(line);
        // Only groups are descended into, so rows whose parent is an ordinary task do not appear
        // in the listing.
        if (line.group)
            collect(store, line.id, line.path, results, next, lines, depth + 1);
    }
}

QString resultWord(const LastResult& result)
{
    // Checked before the state, since a task that is running now may also carry the result of an
    // earlier run.
    if (result.running)
        return QStringLiteral("running");
    // These words are the lastResult values in the JSON output, so scripts may compare against
    // them. There is no default branch, which lets a compiler warn when a new state is added.
    switch (result.state) {
    case LastResult::Success:
        return QStringLiteral("success");
    case LastResult::Errors:
        return QStringLiteral("errors");
    case LastResult::Never:
        break;
    }
    return QStringLiteral("never");
}

QString padded(const QString& text, int width)
{
    // Pads but does not cut: a text longer than its column pushes the rest of the row to the
    // right, and one that fills it exactly leaves no gap.
    return text.leftJustified(width, u' ');
}

// The tasks a reference means: the task itself, or every task of a group.
std::optional<QList<qint64>> tasksOf(CtlSession& session, const QString& reference)
{
    // nullopt means that the reference was not resolved, and the callers then leave without a
    // message of their own. An empty list is a different answer: a group that was found but holds
    // no tasks.
    const std::optional<qint64> id = session.Task(reference);
    if (!id)
        return std::nullopt;
    const auto row = session.store().queryOne(QStringLiteral("SELECT isgroup FROM tasks WHERE id = :id"),
                                              {{QStringLiteral("id"), *id}});
    // Anything not known to be a group is returned as a single id, including a row that
    // disappeared between the two lookups.
    if (row && row->boolean(QStringLiteral("isgroup")))
        return session.dm().CollectGroupTasks(*id);
    return QList<qint64>{*id};
}

int waitAndReport(CtlSession& session, const QList<qint64>& tasks, qint64 since, int timeout)
{
    const WaitOutcome waited = WaitForRunEnds(session.store(), tasks, since, timeout);
    // The order of these checks matters. A timeout leaves allEnded false as well, so it has to be
    // tested first or it would be reported as a stopped Agent. The runs themselves go on after a
    // timeout; just the waiting ends.
    if (waited.timedOut) {
        PrintError(QStringLiteral("время ожидания истекло, выполнение продолжается"));
        return ExitFailed;
    }
    // With the timeout ruled out, WaitForRunEnds gives up in one case only: the Agent has been
    // gone for more than 15 seconds and some task has left no record.
    if (!waited.allEnded) {
        PrintError(QStringLiteral("Агент остановлен, не завершив выполнение"));
        return ExitFailed;
    }
    if (waited.errors) {
        PrintError(QStringLiteral("Ошибки при выполнении задачи: см. mstctl journal --errors"));
        return ExitFailed;
    }
    return ExitDone;
}

} // namespace

int TasksCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Дерево задач: номер, вид, активность, расписание, последний результат, следующий запуск."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Вывести в JSON."));
    parser.addOption(json);
    int exit = ExitDone;
    if (!ParseArguments(parser, arguments, &exit))
        return exit;
    CtlSession session;
    if (!session.Open())
        return ExitFailed;
    QList<TaskLine> lines;
    try {
        // Holds the earliest planned start for each task. Rows at the zero moment are filtered out
        // in the query, since min() would otherwise pick them over any real date.
        QHash<qint64, QDateTime> next;
        for (const StoreRow& row : session.store().query(
                 QStringLiteral(
                     "SELECT idtask, min(datetime_start) AS at FROM nexttasks WHERE datetime_start > "
                     ":zero GROUP BY idtask"),
                 {{QStringLiteral("zero"), QString::fromLatin1(ZeroDateTimeText)}}))
            next.insert(row.integer(QStringLiteral("idtask")), row.dateTime(QStringLiteral("at")));
        const LastResults results = session.dm().LastRunResults();
        collect(session.store(), RootId, QString(), results, next, &lines, 0);
    } catch (const StoreError& error) {
        PrintError(error.text());
        return ExitFailed;
    }
    // The store has been read completely by now, so an error there yields a message and no
    // half-printed list.
    if (parser.isSet(json)) {
        QJsonArray all;
        for (const TaskLine& line : lines) {
            QJsonObject task{{QStringLiteral("id"), line.id},
                             {QStringLiteral("path"), line.path},
                             {QStringLiteral("group"), line.group}};
            // Group objects carry three keys only; a reader of the JSON has to look at "group"
            // before it expects the others.
            if (!line.group) {
                task.insert(QStringLiteral("kind"), line.kind);
                task.insert(QStringLiteral("kindName"), CodeLabelText(CodeTable::TaskKind, line.kind));
                task.insert(QStringLiteral("active"), line.active);
                task.insert(QStringLiteral("schedule"), line.schedule);
                task.insert(QStringLiteral("lastResult"), resultWord(line.result));
                task.insert(QStringLiteral("lastResultAt"), isoOrEmpty(line.result.at));
                task.insert(QStringLiteral("nextRun"), isoOrEmpty(line.nextRun));
            }
            all.append(task);
        }
        PrintOut(QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Indented)));
        return ExitDone;
    }
    QString out = padded(QStringLiteral("ID"), 6) + padded(QStringLiteral("ВИД"), 34) +
                  padded(QStringLiteral("АКТ"), 5) + padded(QStringLiteral("РАСПИСАНИЕ"), 22) +
                  padded(QStringLiteral("ПОСЛЕДНИЙ РЕЗУЛЬТАТ"), 30) +
                  padded(QStringLiteral("СЛЕДУЮЩИЙ ЗАПУСК"), 22) + QStringLiteral("ЗАДАЧА\n");
    for (const TaskLine& line : lines) {
        out += padded(QString::number(line.id), 6);
        if (line.group) {
            // The blank part is the sum of the four columns a group leaves empty, 5 + 22 + 30 + 22
            // = 79, so the path still starts under its heading. Change these widths together with
            // those of the heading and of the task rows.
            out += padded(QStringLiteral("Группа"), 34) + padded(QString(), 5 + 22 + 30 + 22);
        } else {
            out += padded(CodeLabelText(CodeTable::TaskKind, line.kind), 34) +
                   padded(line.active ? QStringLiteral("да") : QStringLiteral("нет"), 5) +
                   padded(line.schedule, 22) + padded(LastResultText(line.result), 30) +
                   padded(line.nextRun.isValid() ? DisplayDateTime(line.nextRun) : QStringLiteral("—"), 22);
        }
        out += line.path + QLatin1Char('\n');
    }
    PrintOut(out);
    return ExitDone;
}

int RunCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Выполнить задачу (или все задачи группы) сейчас, как \"Выполнить сейчас\" в менеджере."));
    parser.addPositionalArgument(QStringLiteral("TASK"),
                                 QStringLiteral("Номер задачи или путь имен, например Офис/Бухгалтерия."));
    const QCommandLineOption wait(
        QStringLiteral("wait"),
        QStringLiteral("Дождаться конца выполнения: код 0 при успехе, 1 при ошибках."));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("С --wait: ждать не дольше стольких секунд (код 1)."),
                                     QStringLiteral("SECONDS"));
    parser.addOptions({wait, timeout});
    int exit = ExitDone;
    if (!ParseArguments(parser, arguments, &exit))
        return exit;
    if (parser.positionalArguments().size() != 1) {
        PrintError(QStringLiteral("укажите одну задачу"));
        return ExitUsage;
    }
    // Starts as true because toInt, which sets it, is called only when --timeout is given. "abc"
    // makes it false and "-5" is caught by the sign check. 0 is accepted and means no limit, the
    // same as leaving the option out.
    bool number = true;
    const int seconds = parser.isSet(timeout) ? parser.value(timeout).toInt(&number) : 0;
    if (!number || seconds < 0) {
        PrintError(QStringLiteral("--timeout: укажите число секунд"));
        return ExitUsage;
    }
    CtlSession session;
    if (!session.Open())
        return ExitFailed;
    // Tested before anything is sent, since a request needs a running Agent to act on it.
    if (!ReadAgentState().running) {
        PrintError(QStringLiteral("Агент не запущен"));
        return ExitFailed;
    }
    try {
        const std::optional<QList<qint64>> tasks = tasksOf(session, parser.positionalArguments().first());
        if (!tasks)
            return ExitFailed;
        if (tasks->isEmpty()) {
            PrintError(QStringLiteral("в группе нет задач"));
            return ExitFailed;
        }
        // The Agent drops, with a line in its own log only, a request it cannot run: one that
        // would never leave a record must not be waited for.
        for (const qint64 task : *tasks) {
            // The kinds are checked for the whole list before the first request goes out, so one
            // unknown kind in a group refuses the group and starts none of its tasks.
            const auto row = session.store().queryOne(
                QStringLiteral("SELECT typetask FROM tasks WHERE id = :id"), {{QStringLiteral("id"), task}});
            const int kind = row ? int(row->integer(QStringLiteral("typetask"))) : 0;
            if (kind < TaskKindArchivingFree || kind > TaskKindCallProc1C) {
                PrintError(QStringLiteral("задача %1 не выполняется агентом: вид задачи %2 неизвестен")
                               .arg(task)
                               .arg(kind));
                return ExitFailed;
            }
        }
        // Must be read before the first request. If the last rowid is 41, a quick run may write 42
        // while the other requests are still being sent; read afterwards, since would be 42 and
        // the wait would miss that record.
        const qint64 since = LastJournalRowid(session.store());
        for (qsizetype i = 0; i < tasks->size(); ++i) {
            // One at a time, so that the Agent's slot never overflows.
            if (i > 0)
                QThread::msleep(100);
            // A run is requested by the task's id in decimal, whereas StopCommand names the run by
            // its guid.
            session.SendToAgent(msgRunTaskNow, QString::number(tasks->at(i)));
        }
        // Without --wait, ExitDone tells that the requests were handed over, not that the runs
        // succeeded.
        if (!parser.isSet(wait))
            return ExitDone;
        return waitAndReport(session, *tasks, since, seconds);
    } catch (const StoreError& error) {
        PrintError(error.text());
        return ExitFailed;
    }
}

int StopCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Прервать выполнение задачи (или задач группы)."));
    parser.addPositionalArgument(QStringLiteral("TASK"), QStringLiteral("Номер задачи или путь имен."));
    const QCommandLineOption wait(QStringLiteral("wait"),
                                  QStringLiteral("Дождаться, пока выполнение прервется."));
    parser.addOption(wait);
    int exit = ExitDone;
    if (!ParseArguments(parser, arguments, &exit))
        return exit;
    if (parser.positionalArguments().size() != 1) {
        PrintError(QStringLiteral("укажите одну задачу"));
        return ExitUsage;
    }
    CtlSession session;
    if (!session.Open())
        return ExitFailed;
    try {
        const std::optional<QList<qint64>> tasks = tasksOf(session, parser.positionalArguments().first());
        if (!tasks)
            return ExitFailed;
        // running collects the task ids for the wait and guids the runs to stop. Tasks of a group
        // that are not running add nothing to either, so they are neither sent a request nor
        // waited for. An id may occur twice here; WaitForRunEnds keeps the ids in a set.
        QList<qint64> running;
        QStringList guids;
        for (const qint64 task : *tasks) {
            for (const StoreRow& row : session.store().query(
                     QStringLiteral(
                         "SELECT guid_task FROM nexttasks WHERE idtask = :id AND statuswork = :running"),
                     {{QStringLiteral("id"), task}, {QStringLiteral("running"), RunningStatusText()}})) {
                running << task;
                guids << row.text(QStringLiteral("guid_task"));
            }
        }
        // A running status in the store is not enough, as it can remain there after the Agent has
        // gone; both have to hold before a stop request makes sense.
        if (guids.isEmpty() || !ReadAgentState().running) {
            PrintError(QStringLiteral("задача не выполняется"));
            return ExitFailed;
        }
        // Read before the requests for the same reason as in RunCommand: a run may end and leave
        // its record at once.
        const qint64 since = LastJournalRowid(session.store());
        for (qsizetype i = 0; i < guids.size(); ++i) {
            if (i > 0)
                QThread::msleep(100);
            session.SendToAgent(msgStopTask, guids[i]);
        }
        if (!parser.isSet(wait))
            return ExitDone;
        // No timeout is passed, so this waits until each of these tasks leaves a record or the
        // Agent stays gone.
        const WaitOutcome waited = WaitForRunEnds(session.store(), running, since);
        // waited.errors is not looked at: the command succeeds when the runs have ended, even if
        // their records show errors.
        return waited.allEnded ? ExitDone : ExitFailed;
    } catch (const StoreError& error) {
        PrintError(error.text());
        return ExitFailed;
    }
}
