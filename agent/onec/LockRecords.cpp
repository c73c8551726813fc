#include "agent/onec/LockRecords.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "shared/Paths.h"

namespace {

QString folder()
{
    return DataDir() + QStringLiteral("onec-locks/");
}

QString fileOf(qint64 taskId)
{
    return folder() + QString::number(taskId) + QStringLiteral(".json");
}

} // namespace

bool SaveLockRecord(qint64 taskId, const LockRecord& record)
{
    if (!QDir().mkpath(folder()))
        return false;
    const QJsonObject json{{QStringLiteral("table"), record.settingsTable},
                           {QStringLiteral("infobase"), record.infobaseName},
                           {QStringLiteral("sessionsDenied"), record.before.sessionsDenied},
                           {QStringLiteral("scheduledJobsDenied"), record.before.scheduledJobsDenied},
                           {QStringLiteral("deniedMessage"), record.before.deniedMessage},
                           {QStringLiteral("permissionCode"), record.before.permissionCode}};
    QSaveFile file(fileOf(taskId));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(json).toJson());
    return file.commit();
}

std::optional<LockRecord> LoadLockRecord(qint64 taskId)
{
    QFile file(fileOf(taskId));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    if (json.isEmpty())
        return std::nullopt;
    LockRecord record;
    record.settingsTable = json.value(QStringLiteral("table")).toString();
    record.infobaseName = json.value(QStringLiteral("infobase")).toString();
    record.before.sessionsDenied = json.value(QStringLiteral("sessionsDenied")).toBool();
    record.before.scheduledJobsDenied = json.value(QStringLiteral("scheduledJobsDenied")).toBool();
    record.before.deniedMessage = json.value(QStringLiteral("deniedMessage")).toString();
    record.before.permissionCode = json.value(QStringLiteral("permissionCode")).toString();
    return record;
}

void DropLockRecord(qint64 taskId)
{
    QFile::remove(fileOf(taskId));
}

QList<qint64> LockRecordTasks()
{
    QList<qint64> tasks;
    for (const QString& name : QDir(folder()).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        bool number = false;
        const qint64 id = name.chopped(5).toLongLong(&number);
        if (number)
            tasks << id;
    }
    return tasks;
}
