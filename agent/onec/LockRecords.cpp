/*
 * Keeps each lock as a small JSON file in one folder, which is the only state these functions
 * share. The file name is computed from the task, the server and the infobase, so saving, loading
 * and dropping reach the same file without an index, and saving again replaces the earlier record.
 * Listing walks the folder instead and takes the identity from the content. A file that cannot be
 * read or parsed counts as no record.
 */
#include "agent/onec/LockRecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "agent/onec/SessionTarget.h"
#include "shared/Paths.h"
#include "shared/ServiceManager.h"

namespace {

QString folder()
{
    // The slash at the end is required, as file names are appended directly.
    return DataDir() + QStringLiteral("onec-locks/");
}

// Server strings and infobase names are compared as the servers compare them.
QString infobaseKey(const QString& server, const QString& infobaseName)
{
    // The line break keeps the two parts distinct: without it, "ab" with "c" and "a" with "bc"
    // would give the same key.
    return server.trimmed().toLower() + QLatin1Char('\n') + infobaseName.trimmed().toLower();
}

QString fileOf(qint64 taskId, const QString& server, const QString& infobaseName)
{
    // Hashing keeps characters such as a slash or backslash out of the file name. Task 7 gives
    // "7-", 16 hex digits and ".json". If the key or the hash changes, records already on disk are
    // still listed but no longer found by LoadLockRecord or DropLockRecord.
    const QByteArray hash =
        QCryptographicHash::hash(infobaseKey(server, infobaseName).toUtf8(), QCryptographicHash::Sha1)
            .toHex();
    return folder() + QString::number(taskId) + QLatin1Char('-') + QString::fromLatin1(hash.left(16)) +
           QStringLiteral(".json");
}

std::optional<LockRecord> read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A file longer than 64 KiB is cut, which leaves broken JSON. That, like any content other
    // than an object, gives an empty object and so no record.
    const QJsonObject json = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    if (json.isEmpty())
        return std::nullopt;
    LockRecord record;
    // A missing field, or one of the wrong type, takes its default: 0, an empty text or false.
    record.taskId = json.value(QStringLiteral("task")).toInteger();
    record.settingsTable = json.value(QStringLiteral("table")).toString();
    record.server = json.value(QStringLiteral("server")).toString();
    record.infobaseName = json.value(QStringLiteral("infobase")).toString();
    record.rasAddress = json.value(QStringLiteral("ras")).toString();
    record.before.sessionsDenied = json.value(QStringLiteral("sessionsDenied")).toBool();
    record.before.scheduledJobsDenied = json.value(QStringLiteral("scheduledJobsDenied")).toBool();
    record.before.deniedMessage = json.value(QStringLiteral("deniedMessage")).toString();
    record.before.permissionCode = json.value(QStringLiteral("permissionCode")).toString();
    record.code = json.value(QStringLiteral("code")).toString();
    record.stale = json.value(QStringLiteral("stale")).toBool();
    return record;
}

} // namespace

bool LockRecord::sameInfobase(const QString& otherServer, const QString& otherInfobase) const
{
    return server.trimmed().compare(otherServer.trimmed(), Qt::CaseInsensitive) == 0 &&
           SameInfobaseName(infobaseName, otherInfobase);
}

bool SaveLockRecord(const LockRecord& record)
{
    if (!QDir().mkpath(folder()))
        return false;
    const QJsonObject json{{QStringLiteral("task"), record.taskId},
                           {QStringLiteral("table"), record.settingsTable},
                           {QStringLiteral("server"), record.server},
                           {QStringLiteral("infobase"), record.infobaseName},
                           {QStringLiteral("ras"), record.rasAddress},
                           {QStringLiteral("sessionsDenied"), record.before.sessionsDenied},
                           {QStringLiteral("scheduledJobsDenied"), record.before.scheduledJobsDenied},
                           {QStringLiteral("deniedMessage"), record.before.deniedMessage},
                           {QStringLiteral("permissionCode"), record.before.permissionCode},
                           {QStringLiteral("code"), record.code},
                           {QStringLiteral("stale"), record.stale}};
    // QSaveFile writes to a temporary file and renames it in commit(), so a kill in between leaves
    // the previous record intact.
    QSaveFile file(fileOf(record.taskId, record.server, record.infobaseName));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The rights are narrowed before any content is written.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(json).toJson());
    // A failed write makes commit() return false, so the result of write() needs no check of its
    // own.
    return file.commit();
}

std::optional<LockRecord> LoadLockRecord(qint64 taskId, const QString& server, const QString& infobaseName)
{
    return read(fileOf(taskId, server, infobaseName));
}

void DropLockRecord(const LockRecord& record)
{
    QFile::remove(fileOf(record.taskId, record.server, record.infobaseName));
}

QList<LockRecord> LockRecords()
{
    QList<LockRecord> records;
    const QDir dir(folder());
    // A folder that does not exist yet gives an empty list. The order is that of text, so task 10
    // comes before task 9.
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        if (const std::optional<LockRecord> record = read(dir.filePath(name)))
            records << *record;
    return records;
}

QString OwnLockMessage()
{
    // Changing this text means that locks set with the earlier wording are no longer recognized by
    // it.
    return QStringLiteral("Информационная база закрыта на обслуживание (") +
           QString::fromLatin1(AgentServiceDisplayName) + QLatin1Char(')');
}
