/*
 * Runs one outside program to its end while asking a cancel callback, and words the outcome for a
 * journal. RunRestoreProgram fills a ProgramResult, which failure() turns into text; a program
 * that could not be started keeps exitCode at -1 and carries its reason in error.
 */
#include "restore/ProgramRun.h"

#include <QFileInfo>
#include <QStandardPaths>

QString ProgramResult::failure(const QString& name) const
{
    if (!started)
        return name + QStringLiteral(": не удалось запустить: ") + error;
    if (cancelled)
        return name + QStringLiteral(": прервано");
    QString said = QString::fromUtf8(output).trimmed();
    // The tail is kept, not the head: 5000 characters become an ellipsis and the last 2000.
    if (said.size() > 2000)
        said = QStringLiteral("…") + said.right(2000);
    return name + QStringLiteral(": код завершения %1").arg(exitCode) +
           (said.isEmpty() ? QString() : QStringLiteral("\n") + said);
}

ProgramResult RunRestoreProgram(const QString& program, const QStringList& args,
                                const ChildProcess::Environment& environment,
                                const std::function<bool()>& cancel, qsizetype keepOutput)
{
    ProgramResult result;
    ChildProcess child;
    child.keepOutput(keepOutput);
    if (!child.startProgram(program, args, environment, QString(), &result.error))
        return result;
    result.started = true;
    // cancel is asked only after a wait ends with the program still running, so one that finishes
    // within the first wait is never cancelled.
    while (!child.waitFor(200)) {
        if (cancel && cancel()) {
            child.stopAll(3000);
            result.cancelled = true;
            break;
        }
    }
    result.exitCode = child.exitCode();
    result.output = child.output();
    return result;
}

QString FindProgram(const QString& name, const QString& beside)
{
    if (!beside.isEmpty()) {
        const QFileInfo near(QFileInfo(beside).absolutePath() + QLatin1Char('/') + name);
        if (near.isFile() && near.isExecutable())
            return near.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(name);
}
