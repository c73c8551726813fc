/*
 * Tries out a command list or an SQL script on the calling thread and puts the outcome into text
 * for the user; neither function returns before its work has ended or, for commands, been stopped.
 */
#include "manager/data/CommandTrial.h"

#include "shared/ChildProcess.h"

namespace {

// How often a running command is looked at for its end or a stop.
constexpr int PollMs = 20;

} // namespace

QStringList RunSystemCommandLines(const QString& text, const std::atomic_bool& stop)
{
    QStringList report;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('\r'));
        if (line.trimmed().isEmpty())
            continue;
        if (stop)
            break;
        ChildProcess process;
        QString error;
        if (!process.startShell(line, {}, &error)) {
            report << line + QStringLiteral("- Ошибка: ") + error;
            continue;
        }
        // Waiting in slices of PollMs lets a stop raised by another thread take effect within
        // about 20 ms, rather than after a long command has ended by itself.
        while (!process.waitFor(PollMs)) {
            if (stop) {
                process.killAll();
                report << line + QStringLiteral("  Ошибка: прервано пользователем");
                return report;
            }
        }
        report << line + QStringLiteral(" - Ok. Код возврата ") + QString::number(process.exitCode());
    }
    return report;
}

QString RunSqlScriptNow(const OdbcLogin& login, const QString& script)
{
    const OdbcOutcome outcome = RunOdbcScript(OdbcConnectionString(login), script, 10, 0);
    return outcome.ok ? QStringLiteral("Выполнено") : QStringLiteral("Ошибка выполнения: ") + outcome.error;
}
