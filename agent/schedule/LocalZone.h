#pragma once

#include <QByteArray>

#include <sys/types.h>

#include "shared/ChildProcess.h"

// Keeps the C library from looking at the zone file at every local time conversion. With TZ
// unset, glibc stats /etc/localtime again for each one, and a schedule of thousands of tasks
// converts hundreds of thousands of times. The pin sets TZ to the file itself, which glibc reads
// once; `refresh` reads it again when the file was replaced (as setting the zone with
// timedatectl does). A TZ the Agent was started with is left alone.
class LocalZonePin final
{
public:
    explicit LocalZonePin(const QByteArray& zoneFile = QByteArrayLiteral("/etc/localtime"));

    bool pinned() const { return m_pinned; }
    // Reads the zone again when the file changed; true when it did.
    bool refresh();

private:
    struct FileId
    {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 modified = 0;
        ino_t linkInode = 0;
        qint64 linkModified = 0;
        bool operator==(const FileId&) const = default;
    };
    FileId identify() const;
    void apply();

    QByteArray m_file;
    bool m_pinned = false;
    bool m_alternate = false;
    FileId m_seen;
};
