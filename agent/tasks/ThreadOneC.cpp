/*
 * Fixes the order of a 1C:Enterprise run and checks for a stop between its stages; the derived
 * kinds supply Load and Step.
 */
#include "agent/tasks/ThreadOneC.h"

#include "agent/run/ThreadStore.h"

void TThreadOneC::Execute()
{
    if (HonourStop())
        return;
    try {
        const std::optional<StoreRow> row = Store().SettingsRow(SettingsTable());
        if (!row) {
            Fail(QStringLiteral("Ошибка! Нет настроек для данной задачи."));
            return;
        }
        if (!Load(*row))
            return;
    } catch (const std::exception& error) {
        Fail(LoadFailedText(), QString::fromUtf8(error.what()));
        return;
    }
    if (HonourStop())
        return;
    RunCommandList(PreCommands);
    if (HonourStop())
        return;
    const bool made = Step();
    // Comes before the stop check, so that a run stopped during the step still gives the infobase
    // back to its users.
    LiftInfobaseLock();
    if (HonourStop())
        return;
    if (MakesArchive() && made && !KeepArchive(TempArchiveFile))
        return;
    // After a failed dump the post-commands still run: they often undo what the pre-commands did.
    RunCommandList(PostCommands);
}
