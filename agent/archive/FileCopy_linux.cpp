/*
 * Copies a file in two phases. StageCopy writes the data under a partial name in the target's
 * folder, syncs it, optionally reads it back to compare size and CRC-32, and hands it over as a
 * StagedCopy. StagedCopy::publish then gives it the final name, trying an exclusive rename, a hard
 * link and a plain rename in turn. A non-empty m_partial means the object still owns a partial
 * file, so publishing, discarding and moving away all empty it.
 */
#include "agent/archive/FileCopy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

namespace {

bool fail(QString* error, int code)
{
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
    return false;
}

// Gives the finished copy its name unless that name exists; 0 or the system's error.
int publish(const QByteArray& temporary, const QByteArray& target)
{
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only errors that mean "not supported here" lead on to the next method; any other, such as
    // EEXIST, is the final answer.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without the exclusive rename (NFS, say): a hard link fails on an existing name
    // just as well.
    if (::link(temporary.constData(), target.constData()) == 0) {
        ::unlink(temporary.constData());
        return 0;
    }
    // EEXIST ends the attempt, since the name is taken; only a file system that refuses hard links
    // goes on to the plain rename.
    if (errno == EEXIST || (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP))
        return errno;
    // Neither (some network shares): the name is checked, then taken.
    struct stat existing
    {
    };
    if (::lstat(target.constData(), &existing) == 0)
        return EEXIST;
    return ::rename(temporary.constData(), target.constData()) == 0 ? 0 : errno;
}

// Reads the written copy back from the disk: its size and CRC-32; false on a read error.
bool readBack(int fd, QByteArray& buffer, qint64* size, uLong* crc)
{
    // Written and synced: the cached pages can go, so what is read comes from the disk.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    *size = 0;
    *crc = crc32_z(0, nullptr, 0);
    // pread takes its own offset because writing left the descriptor's position at the end of the
    // file. A copy of 2.5 MiB is read at 0, 1 and 2 MiB, and the empty read at 2.5 MiB ends the
    // loop.
    for (qint64 offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer.data(), size_t(buffer.size()), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        *crc = crc32_z(*crc, reinterpret_cast<const Bytef*>(buffer.constData()), size_t(got));
        offset += got;
        *size = offset;
    }
}

} // namespace

StagedCopy::StagedCopy(QString target, QByteArray partial)
    : m_target(std::move(target))
    , m_partial(std::move(partial))
{
}

StagedCopy::~StagedCopy()
{
    discard();
}

// The source object's partial name is emptied so that only one of the two objects ever unlinks the
// file.
StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : m_target(std::move(other.m_target))
    , m_partial(std::exchange(other.m_partial, {}))
{
}

StagedCopy& StagedCopy::operator=(StagedCopy&& other) noexcept
{
    if (this != &other) {
        // The partial file this object already owns is removed first, or its name would be lost
        // and the file left behind.
        discard();
        m_target = std::move(other.m_target);
        m_partial = std::exchange(other.m_partial, {});
    }
    return *this;
}

bool StagedCopy::publish(QString* error)
{
    // Nothing staged, already published or discarded: reported as a missing file.
    if (m_partial.isEmpty())
        return fail(error, ENOENT);
    // The leading :: selects the free function above; a bare name would find this member.
    const int code = ::publish(m_partial, QFile::encodeName(m_target));
    if (code != 0) {
        discard();
    } else {
        // The name itself is made durable too: after a power cut the archive is there under its
        // name, as its record says.
        const int folder = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Syncing the folder is best effort: a failure here does not turn a published copy into an
        // error.
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    m_partial.clear();
    return code == 0 || fail(error, code);
}

void StagedCopy::discard()
{
    if (!m_partial.isEmpty())
        ::unlink(m_partial.constData());
    m_partial.clear();
}

bool StageCopy(const QString& source, const QString& target, const QString& partialPrefix, StagedCopy* staged,
               QString* error, bool verify, const std::function<bool()>& stop)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return fail(error, errno);
    // The partial file sits in the target's own folder because neither a rename nor a hard link
    // can cross file systems.
    QByteArray temporary = QFile::encodeName(QFileInfo(target).absolutePath() + QLatin1Char('/') +
                                             partialPrefix + QStringLiteral("XXXXXX"));
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        // errno is saved first, as close may overwrite it.
        const int code = errno;
        ::close(in);
        return fail(error, code);
    }
    int code = 0;
    // Kept apart from the error code because a mismatch has no errno value to report.
    bool mismatch = false;
    qint64 copied = 0;
    uLong crc = crc32_z(0, nullptr, 0);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool stopped = false;
    for (;;) {
        // Asked before each read, so a stop already requested ends the copy before any data moves.
        if (stop && stop()) {
            stopped = true;
            break;
        }
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        if (got == 0)
            break;
        // The checksum covers the bytes as read from the source, for comparison with what the disk
        // returns later.
        if (verify) {
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.constData()), size_t(got));
            copied += got;
        }
        // write may accept less than asked: if 600000 of 1048576 bytes go out, the next round
        // sends the remaining 448576. An interrupted write is simply repeated.
        for (ssize_t written = 0; written < got && code == 0;) {
            const ssize_t put = ::write(out, buffer.constData() + written, size_t(got - written));
            if (put < 0 && errno != EINTR)
                code = errno;
            else if (put > 0)
                written += put;
        }
        if (code != 0)
            break;
    }
    if (stopped) {
        ::close(out);
        ::close(in);
        ::unlink(temporary.constData());
        if (error)
            *error = QStringLiteral("копирование прервано");
        return false;
    }
    // This must come before the read-back: pages not yet written out cannot be dropped from the
    // cache, and the check would then read memory instead of the disk.
    if (code == 0 && ::fsync(out) != 0)
        code = errno;
    if (code == 0 && verify) {
        qint64 size = 0;
        uLong readCrc = 0;
        if (!readBack(out, buffer, &size, &readCrc))
            code = errno;
        else if (size != copied || readCrc != crc)
            mismatch = true;
    }
    ::fchmod(out, 0640);
    // Some file systems report a failed write only at close, so its result counts unless an
    // earlier error is already held.
    if (::close(out) != 0 && code == 0)
        code = errno;
    ::close(in);
    if (mismatch) {
        ::unlink(temporary.constData());
        if (error)
            *error = QString::fromUtf8(CopyMismatchText);
        return false;
    }
    if (code != 0) {
        ::unlink(temporary.constData());
        return fail(error, code);
    }
    *staged = StagedCopy(target, temporary);
    return true;
}
