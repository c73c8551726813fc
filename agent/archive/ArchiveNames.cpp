/*
 * Strips control characters and line separators from archive prefixes, and keeps a process-wide
 * set of archive paths in use. One mutex guards that set, and reserve() holds it across both the
 * check and the insertion, so two threads cannot both find a path free. A path stays taken until
 * release().
 */
#include "agent/archive/ArchiveNames.h"

#include <mutex>
#include <sys/stat.h>

#include <QFile>
#include <QSet>

#include "shared/FileNames.h"

QString SafeArchivePrefix(const QString& prefix)
{
    QString safe;
    for (const QChar c : CleanFileName(prefix))
        if (c.category() != QChar::Other_Control && c != QChar::LineSeparator &&
            c != QChar::ParagraphSeparator)
            safe += c;
    return safe;
}

namespace {

std::mutex& reservationMutex()
{
    static std::mutex mutex;
    return mutex;
}

QSet<QString>& reservedPaths()
{
    static QSet<QString> paths;
    return paths;
}

// lstat does not follow links, so a dangling link also counts as existing.
bool existsOnDisk(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

namespace ArchiveReservations {

bool reserve(const QStringList& paths)
{
    const std::lock_guard lock(reservationMutex());
    QSet<QString>& reserved = reservedPaths();
    // Every path is checked before the first is inserted, so a refusal leaves nothing to undo.
    for (const QString& path : paths)
        if (reserved.contains(path) || existsOnDisk(path))
            return false;
    for (const QString& path : paths)
        reserved.insert(path);
    return true;
}

void release(const QStringList& paths)
{
    const std::lock_guard lock(reservationMutex());
    for (const QString& path : paths)
        reservedPaths().remove(path);
}

} // namespace ArchiveReservations
