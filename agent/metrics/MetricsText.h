#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The Agent's state in Prometheus' text exposition format, for node_exporter's textfile
// collector: one series per task and metric, labelled with the task's path of names, its kind
// and its id, and the Agent's own series.

struct TaskMetrics
{
    qint64 id = 0;
    QString path; // the path of names below the root, "Офис/Бухгалтерия"
    int kind = 0; // tasks.typetask
    bool active = false;
    std::optional<QDateTime> lastStart;
    std::optional<QDateTime> lastSuccess;
    std::optional<bool> lastFailed;
    std::optional<double> lastDurationSeconds;
    std::optional<qint64> lastArchiveBytes;
    std::optional<QDateTime> nextRun;
};

struct AgentMetrics
{
    bool up = true; // false only in the file written at a clean stop
    QDateTime started;
    int runningRuns = 0;
    qsizetype spooledRecords = 0;
};

// The kind as a label value: a stable word, not the window's Russian name, so that rules and
// dashboards survive a change of wording.
QString MetricsKindName(int kind);

// A label value as the format wants it: backslash, double quote and line feed escaped; any other
// character (Cyrillic included) as UTF-8.
QByteArray EscapeLabelValue(const QString& value);

QByteArray MetricsText(const AgentMetrics& agent, const QList<TaskMetrics>& tasks);
