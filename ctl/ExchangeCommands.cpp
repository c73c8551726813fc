// mstctl export and import: task definitions as JSON, for configuration tools.

#include <QCommandLineParser>
#include <QFile>

#include "ctl/Commands.h"
#include "ctl/CtlSession.h"
#include "manager/data/TaskExchange.h"
#include "shared/ClientRegistry.h"
#include "shared/StoreError.h"

// Resolves the references, turns the tasks into one JSON text and prints it. Standard output gets
// either the whole document or nothing, so a redirected file does not end up with half an export.
int ExportCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Выгрузить определения задач в JSON на стандартный вывод (все задачи, если не указаны)."));
    parser.addPositionalArgument(QStringLiteral("[TASK...]"),
                                 QStringLiteral("Задачи или группы: номера или пути имен."));
    const QCommandLineOption secrets(QStringLiteral("with-secrets"),
                                     QStringLiteral("Включить пароли (в том виде, в каком они хранятся)."));
    parser.addOption(secrets);
    int exit = ExitDone;
    if (!ParseArguments(parser, arguments, &exit))
        return exit;
    CtlSession session;
    if (!session.Open())
        return ExitFailed;
    try {
        QList<qint64> nodes;
        // The first reference that is not found, or that fits several tasks, ends the command
        // before anything is exported. With no arguments the loop does not run, and the empty list
        // stands for all tasks.
        for (const QString& reference : parser.positionalArguments()) {
            const std::optional<qint64> id = session.Task(reference);
            if (!id)
                return ExitFailed;
            nodes << *id;
        }
        QString error;
        const QByteArray json = ExportTasks(session.store(), nodes, parser.isSet(secrets), &error);
        // An empty result is the sign of failure here, and the reason is then in `error`. Store
        // errors come as exceptions instead and end in the catch below.
        if (json.isEmpty()) {
            PrintError(error);
            return ExitFailed;
        }
        PrintOut(QString::fromUtf8(json));
        return ExitDone;
    } catch (const StoreError& error) {
        PrintError(error.text());
        return ExitFailed;
    }
}

// Goes from the cheap checks to the costly ones: arguments, file, store and password, then the
// import. A wrong file name is therefore reported before any password is asked.
int ImportCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Загрузить определения задач из JSON: задачи сопоставляются по пути имен, все или ничего."));
    parser.addPositionalArgument(
        QStringLiteral("FILE"), QStringLiteral("Файл, выгруженный mstctl export (\"-\": стандартный ввод)."));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("Только сказать, что будет добавлено и изменено."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Отчет в JSON."));
    parser.addOptions({dryRun, json});
    int exit = ExitDone;
    if (!ParseArguments(parser, arguments, &exit))
        return exit;
    if (parser.positionalArguments().size() != 1) {
        PrintError(QStringLiteral("укажите один файл"));
        return ExitUsage;
    }
    QFile file;
    const QString name = parser.positionalArguments().first();
    // The comma expression sets the name and then yields the result of open(), which keeps both
    // cases in one condition. "-" means standard input; a file of that name can still be given as
    // "./-".
    const bool opened = name == QStringLiteral("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(name), file.open(QIODevice::ReadOnly));
    if (!opened) {
        PrintError(name + QStringLiteral(": ") + file.errorString());
        return ExitFailed;
    }
    // Read to the end before the session opens, so the store is not held open while a slow pipe is
    // still delivering.
    const QByteArray content = file.readAll();
    CtlSession session;
    if (!session.Open())
        return ExitFailed;
    try {
        // The others hear of the change through the Agent's and the Managers' slots.
        session.dm().SetBroadcast(
            [&session](int code) { SendToClients(session.store(), code, QString(), true, true, false); });
        // The broadcast is set before this call, so that changes made during the import can be
        // announced. Its lambda holds the session by reference, which is sound because the data
        // module that keeps it is a member of that session.
        const ImportReport report = ImportTasks(session.dm(), content, parser.isSet(dryRun));
        // Printed on failure too: the report goes to standard output in the chosen form, and the
        // one-line error follows on standard error with exit code 1. A script reading the JSON
        // thus gets a report in both cases.
        PrintOut(parser.isSet(json) ? QString::fromUtf8(ImportReportJson(report)) : ImportReportText(report));
        if (!report.Ok()) {
            PrintError(report.error);
            return ExitFailed;
        }
        return ExitDone;
    } catch (const StoreError& error) {
        PrintError(error.text());
        return ExitFailed;
    }
}
