/*
 * Turns the outcome of an import into output, as a JSON object for programs or as lines of text
 * for people; both decide between success and failure by ImportReport::Ok().
 */
#include "manager/data/TaskExchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// ExportTasks is in TaskExport.cpp, ImportTasks in TaskImport.cpp; here is what an import tells.

QByteArray ImportReportJson(const ImportReport& report)
{
    const auto paths = [](const QStringList& list) { return QJsonArray::fromStringList(list); };
    // The set of keys is the same for success and failure, so a reader need not test for a missing
    // one: error is null on success, and a list with no paths is an empty array.
    const QJsonObject object{
        {QStringLiteral("ok"), report.Ok()},
        {QStringLiteral("dryRun"), report.dryRun},
        {QStringLiteral("error"), report.Ok() ? QJsonValue(QJsonValue::Null) : QJsonValue(report.error)},
        {QStringLiteral("added"), paths(report.added)},
        {QStringLiteral("changed"), paths(report.changed)},
        {QStringLiteral("unchanged"), paths(report.unchanged)},
        {QStringLiteral("groupsAdded"), paths(report.groupsAdded)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString ImportReportText(const ImportReport& report)
{
    // A failed import yields the error alone, even for a dry run.
    if (!report.Ok())
        return QStringLiteral("Задачи не загружены. ") + report.error + QLatin1Char('\n');
    QString text;
    const auto lines = [&text](const QString& prefix, const QStringList& paths) {
        for (const QString& path : paths)
            text += prefix + path + QLatin1Char('\n');
    };
    // Groups come first, then tasks by outcome, so the lines do not follow the order of the file.
    lines(QStringLiteral("добавлена группа "), report.groupsAdded);
    lines(QStringLiteral("добавлена "), report.added);
    lines(QStringLiteral("изменена "), report.changed);
    lines(QStringLiteral("без изменений "), report.unchanged);
    if (report.dryRun)
        text += QStringLiteral("Пробный прогон: в базе ничего не изменено.\n");
    return text;
}
