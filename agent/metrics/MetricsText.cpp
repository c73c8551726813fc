/*
 * Turns the state of the tasks and of the Agent into one text, without touching a file or the
 * store. MetricsText goes through a fixed table of task series and asks each task for a value; an
 * empty optional means that the task gets no line there. The helpers above it format numbers and
 * moments and build the label set, which is the same for a task in every family. The Agent's own
 * values come last and carry no labels.
 */
#include "agent/metrics/MetricsText.h"

#include <functional>

#include "shared/Codes.h"

namespace {

// Seventeen significant digits bring a double back exactly. The default of six would turn
// 1700000000 into 1.7e+09 and round timestamps by hours or more.
QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 17);
}

// Milliseconds since the epoch do not depend on the time zone of the value; 1700000000250 becomes
// 1700000000.25. Callers check that the moment is valid first.
QByteArray seconds(const QDateTime& moment)
{
    return number(double(moment.toMSecsSinceEpoch()) / 1000.0);
}

// A moment the store could not give (NULL, unreadable) is no sample at all, not 1970.
std::optional<QByteArray> moment(const std::optional<QDateTime>& value)
{
    return value && value->isValid() ? std::optional(seconds(*value)) : std::nullopt;
}

// Gives, for example, {task="A/B",kind="copy",id="7"}. The id keeps two tasks with the same path
// and kind apart, since a repeated label set within a family is invalid.
QByteArray labels(const TaskMetrics& task)
{
    return "{task=\"" + EscapeLabelValue(task.path) + "\",kind=\"" +
           EscapeLabelValue(MetricsKindName(task.kind)) + "\",id=\"" + QByteArray::number(task.id) + "\"}";
}

// One row of the table in MetricsText. The value function returns nullopt when a task has nothing
// to report, which leaves out its line rather than writing a zero.
struct TaskSeries
{
    const char* name;
    const char* type;
    const char* help;
    std::function<std::optional<QByteArray>(const TaskMetrics&)> value;
};

} // namespace

// These words are part of a series' identity, so changing one starts a new series. A kind without
// a case still gets its samples, under "unknown".
QString MetricsKindName(int kind)
{
    switch (kind) {
    case TaskKindArchivingFree:
        return QStringLiteral("archive");
    case TaskKindArchiving8:
        return QStringLiteral("onec8_dump");
    case TaskKindArchiving77:
        return QStringLiteral("onec77_dump");
    case TaskKindFreeCommands:
        return QStringLiteral("commands");
    case TaskKindSendReport:
        return QStringLiteral("report");
    case TaskKindRepairV8:
        return QStringLiteral("onec8_test");
    case TaskKindRepairV77:
        return QStringLiteral("onec77_test");
    case TaskKindAddCopying:
        return QStringLiteral("copy");
    case TaskKindCallProc1C:
        return QStringLiteral("onec_procedure");
    default:
        return QStringLiteral("unknown");
    }
}

// Works on UTF-8 bytes: the bytes of a multi-byte character are all above the ASCII range, so none
// is mistaken for one of the three escaped characters. A single pass keeps the added backslashes
// from being escaped again: a"b becomes a\"b.
QByteArray EscapeLabelValue(const QString& value)
{
    QByteArray escaped;
    const QByteArray bytes = value.toUtf8();
    escaped.reserve(bytes.size());
    for (const char c : bytes) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// The outer loop is over series and the inner one over tasks because the format wants all lines of
// a family together, under its HELP and TYPE.
QByteArray MetricsText(const AgentMetrics& agent, const QList<TaskMetrics>& tasks)
{
    static const QList<TaskSeries> series = {
        {"mstowly_task_last_start_timestamp_seconds", "gauge", "When the task's last run started.",
         [](const TaskMetrics& t) { return moment(t.lastStart); }},
        {"mstowly_task_last_success_timestamp_seconds", "gauge",
         "When the task's last run without errors ended.",
         [](const TaskMetrics& t) { return moment(t.lastSuccess); }},
        {"mstowly_task_last_result", "gauge", "The task's last run: 0 without errors, 1 with errors.",
         [](const TaskMetrics& t) {
             // The outer test is for a known result, the inner one for its value, so a task
             // without a result is not shown as successful.
             return t.lastFailed ? std::optional(QByteArray(*t.lastFailed ? "1" : "0")) : std::nullopt;
         }},
        {"mstowly_task_last_duration_seconds", "gauge", "How long the task's last run took.",
         [](const TaskMetrics& t) {
             return t.lastDurationSeconds ? std::optional(number(*t.lastDurationSeconds)) : std::nullopt;
         }},
        {"mstowly_task_last_archive_bytes", "gauge", "The size of the task's newest archive.",
         [](const TaskMetrics& t) {
             // Written as an integer, not through a double, so large sizes stay exact.
             return t.lastArchiveBytes ? std::optional(QByteArray::number(*t.lastArchiveBytes))
                                       : std::nullopt;
         }},
        {"mstowly_task_next_run_timestamp_seconds", "gauge", "When the task runs next.",
         [](const TaskMetrics& t) { return moment(t.nextRun); }},
        {"mstowly_task_active", "gauge", "1 when the task is active (runs on its schedule), else 0.",
         [](const TaskMetrics& t) { return std::optional(QByteArray(t.active ? "1" : "0")); }},
    };

    QByteArray text;
    for (const TaskSeries& s : series) {
        QByteArray lines;
        for (const TaskMetrics& task : tasks)
            if (const std::optional<QByteArray> value = s.value(task))
                lines += s.name + labels(task) + ' ' + *value + '\n';
        // A family without a sample is left out whole: promtool takes HELP without samples for
        // a fault of the exporter.
        if (lines.isEmpty())
            continue;
        // Help texts go in unescaped, so those in the table must hold no backslash or line feed.
        text += QByteArray("# HELP ") + s.name + ' ' + s.help + "\n# TYPE " + s.name + ' ' + s.type + '\n' +
                lines;
    }
    const auto agentSeries = [&text](const char* name, const char* help, const QByteArray& value) {
        text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + " gauge\n" + name + ' ' +
                value + '\n';
    };
    agentSeries("mstowly_agent_up", "1 while the Agent runs, 0 after it stopped in order.",
                agent.up ? "1" : "0");
    // An invalid start has no usable seconds, so the whole family is left out.
    if (agent.started.isValid())
        agentSeries("mstowly_agent_start_time_seconds", "When the Agent started.", seconds(agent.started));
    agentSeries("mstowly_agent_running_runs", "Runs of tasks in progress.",
                QByteArray::number(agent.runningRuns));
    agentSeries("mstowly_agent_journal_spooled_records",
                "Journal records waiting in the spool for the store to take them.",
                QByteArray::number(agent.spooledRecords));
    return text;
}
