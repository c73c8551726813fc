/*
 * Ties temporary files to a task id and the id of the process that makes them, then uses the same
 * name form in reverse to clean up: RemoveStale reads the process id back out of each name and
 * deletes only files whose process is gone. Create puts the file on disk, while UniqueName and
 * PartialCopyPrefix return only text.
 */
#include "agent/TempFiles.h"

#include <cstdlib>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "shared/SystemInfo.h"

namespace {

QString prefix(qint64 taskId)
{
    return QStringLiteral("mst-%1-%2-").arg(taskId).arg(::getpid());
}

} // namespace

namespace TempFiles {

QString Create(const QString& folder, qint64 taskId, const QString& suffix)
{
    QByteArray pattern = QFile::encodeName(folder + prefix(taskId) + QStringLiteral("XXXXXX") + suffix);
    // The suffix length counts encoded bytes, not characters: ".zip" gives 4, and the six X before
    // it are replaced in place.
    const int fd = ::mkstemps(pattern.data(), int(QFile::encodeName(suffix).size()));
    if (fd < 0)
        return {};
    ::close(fd);
    return QFile::decodeName(pattern);
}

QString UniqueName(qint64 taskId, const QString& suffix)
{
    QString unique = NewGuidString().mid(1, 8);
    return prefix(taskId) + unique + suffix;
}

QString PartialCopyPrefix(qint64 taskId)
{
    return QLatin1Char('.') + prefix(taskId);
}

void RemoveStale(const QString& folder, qint64 taskId)
{
    if (folder.isEmpty())
        return;
    const QRegularExpression form(QStringLiteral("^\\.?mst-%1-(\\d+)-").arg(taskId));
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("mst-%1-*").arg(taskId), QStringLiteral(".mst-%1-*").arg(taskId)},
                       QDir::Files | QDir::Hidden)) {
        const auto match = form.match(name);
        if (!match.hasMatch())
            continue;
        const QString pid = match.captured(1);
        // For "mst-7-1234-ab" the captured id is "1234", and an existing /proc/1234 keeps the
        // file.
        if (pid.toLongLong() == ::getpid() || QFileInfo::exists(QStringLiteral("/proc/") + pid))
            continue; // this Agent's, or another live process's
        QFile::remove(dir.filePath(name));
    }
}

} // namespace TempFiles
