/*
 * Works through a task's ordered entries, each a block of system commands or one SQL script.
 * Execute loads the settings and all entries before it starts the first, and builds one connection
 * string that RunScript uses for every script. A failed command or script raises the error flag
 * and the loop goes on; an exception ends it.
 */
#include "agent/tasks/ThreadFreeCommands.h"

#include "agent/run/ThreadStore.h"
#include "shared/OdbcScript.h"
#include "shared/StoreError.h"

void TThreadFreeCommands::Execute()
{
    std::optional<StoreRow> settings;
    QList<StoreRow> entries;
    try {
        settings = Store().SettingsRow(QStringLiteral("taskcommands"));
        if (!settings) {
            Fail(QStringLiteral("Ошибка! Нет настроек для данной задачи."));
            return;
        }
        OdbcLogin login;
        login.driver = Store().ReadTextParam(Param::SqlOdbcDriver);
        login.server = settings->text(QStringLiteral("SQL_Server")).trimmed();
        login.serverAuthentication = settings->boolean(QStringLiteral("SQL_Authorise"));
        login.user = settings->text(QStringLiteral("SQL_User")).trimmed();
        login.password = settings->password(QStringLiteral("SQL_Pass"));
        login.database = settings->text(QStringLiteral("SQL_Base")).trimmed();
        m_connectionString = OdbcConnectionString(login);
        entries = Store().DetailRows(QStringLiteral("commandsdetails"), QStringLiteral("idtaskcommands"),
                                     settings->integer(QStringLiteral("id")), QStringLiteral("sort"));
    } catch (const StoreError& error) {
        Fail(QStringLiteral("Ошибка при загрузка параметров задачи: "), error.text());
        return;
    }
    if (HonourStop())
        return;

    try {
        // After a stop nothing more starts; each command left is named in the journal.
        for (const StoreRow& entry : entries) {
            const QString text = entry.memo(QStringLiteral("textcommand"));
            // Type 1 is a block of command lines; any other value is sent as SQL.
            if (entry.integer(QStringLiteral("typecommand")) == 1) {
                // Each line is a command of its own: "a", a blank line and "b" make two. The blank
                // test comes first, so blank lines are neither run nor handed to SkipAfterStop.
                for (const QString& line : text.split(QLatin1Char('\n')))
                    if (!line.trimmed().isEmpty() && !SkipAfterStop(line) &&
                        !RunSystemCommand(line, false, true))
                        SetHasErrors();
            } else if (!SkipAfterStop(QStringLiteral("SQL ") +
                                      QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')))) {
                // The script goes out whole with its line breaks; only the text for the journal is
                // put on one line.
                RunScript(text);
            }
        }
        HonourStop();
    } catch (const std::exception& error) {
        Fail(QStringLiteral("Ошибка при выполнении списка команд"), QString::fromUtf8(error.what()));
    }
}

void TThreadFreeCommands::RunScript(const QString& script)
{
    // A local copy lets the call capture two strings by value and nothing of this object, so it
    // does not depend on the task once given up on.
    const QString connection = m_connectionString;
    const std::optional<OdbcOutcome> outcome = RunBlockingCall<OdbcOutcome>([connection, script] {
        return RunOdbcScript(connection, script, LoginTimeoutSeconds, QueryTimeoutSeconds);
    });
    if (!outcome)
        return; // given up on by the work list, which has written why
    if (!outcome->ok) {
        Fail(QStringLiteral("Ошибка при выполнении команды SQL ") + script, outcome->error);
    }
}
