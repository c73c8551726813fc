#include "agent/tasks/ThreadOneC.h"

#include "agent/run/ThreadStore.h"

void TThreadOneC::Execute()
{
    if (StopRequested())
        return;
    try {
        const std::optional<StoreRow> row = Store().SettingsRow(SettingsTable());
        if (!row) {
            SetHasErrors();
            AddJournalLine(QStringLiteral("Ошибка! Нет настроек для данной задачи."));
            return;
        }
        if (!Load(*row))
            return;
    } catch (const std::exception& error) {
        SetHasErrors();
        ReportError(LoadFailedText(), QString::fromUtf8(error.what()));
        return;
    }
    if (StopRequested())
        return;
    RunCommandList(PreCommands);
    if (StopRequested())
        return;
    const bool made = Step();
    if (StopRequested())
        return;
    if (MakesArchive() && made && !KeepArchive(TempArchiveFile))
        return;
    // After a failed dump the post-commands still run: they often undo what the pre-commands did.
    RunCommandList(PostCommands);
}
