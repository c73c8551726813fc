#include "agent/schedule/LocalZone.h"

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

LocalZonePin::LocalZonePin(const QByteArray& zoneFile)
    : m_file(zoneFile)
{
    if (std::getenv("TZ"))
        return;
    m_pinned = true;
    m_seen = identify();
    apply();
}

LocalZonePin::FileId LocalZonePin::identify() const
{
    FileId id;
    struct stat info
    {
    };
    if (::stat(m_file.constData(), &info) == 0) {
        id.device = info.st_dev;
        id.inode = info.st_ino;
        id.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    // The zone is usually set by pointing the link elsewhere: the link changes, not the file.
    if (::lstat(m_file.constData(), &info) == 0) {
        id.linkInode = info.st_ino;
        id.linkModified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    return id;
}

void LocalZonePin::apply()
{
    // glibc reads the file again only when TZ reads differently from the last time, so a change
    // alternates between two spellings of the same path. Replacing the value of a variable that
    // exists keeps the old text alive for threads that are reading it.
    QByteArray path = m_file;
    if (m_alternate) {
        const qsizetype slash = path.lastIndexOf('/');
        path.insert(slash < 0 ? 0 : slash, slash < 0 ? "./" : "/.");
    }
    const QByteArray value = ':' + path;
    ::setenv("TZ", value.constData(), 1);
    // Programs the Agent starts get the environment it was started with: some read TZ as a zone
    // name, not as a file.
    ::setenv(PinnedZoneMarker, "1", 1);
    ::tzset();
}

bool LocalZonePin::refresh()
{
    if (!m_pinned)
        return false;
    const FileId now = identify();
    if (now == m_seen)
        return false;
    m_seen = now;
    m_alternate = !m_alternate;
    apply();
    return true;
}
