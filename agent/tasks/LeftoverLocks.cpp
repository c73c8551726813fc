#include "agent/tasks/LeftoverLocks.h"

#include <stdexcept>

#include "agent/onec/LaunchParams.h"
#include "agent/onec/LockRecords.h"
#include "agent/onec/PlatformTools.h"
#include "agent/run/ThreadStore.h"

void LiftLeftoverLocks(const QString& databaseFile, const std::function<void(const QString&)>& say)
{
    const QList<qint64> tasks = LockRecordTasks();
    if (tasks.isEmpty())
        return;
    TDM_Thread store(databaseFile);
    for (const qint64 id : tasks) {
        const std::optional<LockRecord> record = LoadLockRecord(id);
        if (!record) {
            DropLockRecord(id);
            continue;
        }
        const QString name = record->infobaseName;
        try {
            if (store.StoreFailed())
                throw std::runtime_error(store.StoreError().toStdString());
            std::optional<StoreRow> row;
            if (store.LocateTask(id))
                row = store.SettingsRow(record->settingsTable);
            if (!row)
                throw std::runtime_error("задачи или ее настроек больше нет");
            LaunchParamsV8 launch = ReadLaunchParamsV8(*row);
            const QString rac = ToolBeside(launch.executable, QStringLiteral("rac"));
            if (rac.isEmpty())
                throw std::runtime_error("не найден rac рядом с исполняемым файлом 1С:Предприятия");
            // Short waits: the Agent's start waits for this.
            RacInfobase infobase(SessionTargetOf(launch, ReadTerminationParams(*row)),
                                 RacProgram(rac, 10 * 1000));
            infobase.locate();
            infobase.restore(record->before);
            DropLockRecord(id);
            say(QStringLiteral("Снята блокировка информационной базы ") + name +
                QStringLiteral(", оставленная прерванным запуском задачи ") + QString::number(id));
        } catch (const std::exception& error) {
            say(QStringLiteral("Не удалось снять блокировку информационной базы ") + name +
                QStringLiteral(", оставленную прерванным запуском задачи ") + QString::number(id) +
                QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
}
