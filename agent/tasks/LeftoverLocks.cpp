/*
 * Walks the saved lock records and, for each, combines the recorded infobase with the task's
 * present settings, finds rac and restores the state saved before the lock. Each record is handled
 * in its own try block, so a failure marks that record stale and the walk goes on to the next.
 */
#include "agent/tasks/LeftoverLocks.h"

#include <stdexcept>

#include "agent/onec/LaunchParams.h"
#include "agent/onec/LockRecords.h"
#include "agent/onec/PlatformTools.h"
#include "agent/run/ThreadStore.h"

void LiftLeftoverLocks(const QString& databaseFile, const std::function<void(const QString&)>& say)
{
    const QList<LockRecord> records = LockRecords();
    if (records.isEmpty())
        return;
    TDM_Thread store(databaseFile);
    for (LockRecord record : records) {
        const QString name = record.infobaseName;
        const QString task = QString::number(record.taskId);
        try {
            // Checked inside the loop so that a store that did not open marks and reports every
            // record, instead of ending the walk silently.
            if (store.StoreFailed())
                throw std::runtime_error(store.StoreError().toStdString());
            std::optional<StoreRow> row;
            if (store.LocateTask(record.taskId))
                row = store.SettingsRow(record.settingsTable);
            if (!row)
                throw std::runtime_error("задачи или ее настроек больше нет");
            // The infobase the run locked, with the credentials the task has now.
            LaunchParamsV8 launch = ReadLaunchParamsV8(*row);
            TerminationParams termination = ReadTerminationParams(*row);
            // If the task was since pointed from base A to base B, the restore still goes to A,
            // the one that was locked.
            launch.server = record.server;
            launch.infobaseName = record.infobaseName;
            termination.rasAddress = record.rasAddress;
            const QString rac = ToolBeside(launch.executable, QStringLiteral("rac"));
            if (rac.isEmpty())
                throw std::runtime_error("не найден rac рядом с исполняемым файлом 1С:Предприятия");
            // Short waits: the Agent's start waits for this.
            RacInfobase infobase(SessionTargetOf(launch, termination), RacProgram(rac, 10 * 1000));
            infobase.locate();
            infobase.restore(record.before);
            // Reached only when restore did not throw; dropping the record earlier would lose the
            // state to return to.
            DropLockRecord(record);
            say(QStringLiteral("Снята блокировка информационной базы ") + name +
                QStringLiteral(", оставленная прерванным запуском задачи ") + task);
        } catch (const std::exception& error) {
            // Kept for the task's next run; meanwhile no other run waits for it.
            record.stale = true;
            // The saved record still carries `before`, which TerminateUsersRac takes over when
            // this task next locks the same infobase.
            SaveLockRecord(record);
            say(QStringLiteral("Не удалось снять блокировку информационной базы ") + name +
                QStringLiteral(", оставленную прерванным запуском задачи ") + task + QStringLiteral(": ") +
                QString::fromUtf8(error.what()));
        }
    }
}
