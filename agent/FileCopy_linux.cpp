/*
 * Copies a file through a temporary file in the target's folder, which gets the final name only
 * after its data has been flushed. CopyFileNew carries the first error in `code` through the later
 * steps, each of which is skipped or kept from overwriting it, and publish does the renaming
 * without replacing an existing file.
 */
#include "agent/FileCopy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Only errors meaning that this kind of rename is unsupported lead on to the next method.
    // Others, EEXIST among them, are final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without the exclusive rename (NFS, say): a hard link fails on an existing name
    // just as well.
    if (::link(temporary.constData(), target.constData()) == 0) {
        ::unlink(temporary.constData());
        return 0;
    }
    // EPERM is what link reports on file systems without hard links, so it leads on to the last
    // method.
    if (errno == EEXIST || (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP))
        return errno;
    // Neither (some network shares): the name is checked, then taken.
    struct stat existing
    {
    };
    // lstat does not follow links, so even a link pointing nowhere counts as a taken name.
    if (::lstat(target.constData(), &existing) == 0)
        return EEXIST;
    return ::rename(temporary.constData(), target.constData()) == 0 ? 0 : errno;
}

} // namespace

bool CopyFileNew(const QString& source, const QString& target, const QString& partialPrefix, QString* error)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return fail(error, errno);
    // The same folder means the same file system, which rename and link both require. mkostemp
    // replaces the six X in place, so `temporary` then holds the real name.
    QByteArray temporary = QFile::encodeName(QFileInfo(target).absolutePath() + QLatin1Char('/') +
                                             partialPrefix + QStringLiteral("XXXXXX"));
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        // Saved first because close may change errno.
        const int code = errno;
        ::close(in);
        return fail(error, code);
    }
    int code = 0;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        if (got == 0)
            break;
        // write may take less than asked: if 4096 bytes of 1048576 are accepted, the loop goes on
        // from offset 4096. An interrupted call leaves `written` as it was and is repeated.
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
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // had not reached the disk.
    if (code == 0 && ::fsync(out) != 0)
        code = errno;
    ::fchmod(out, 0640);
    // close can report a delayed write error, on network file systems for example, so its result
    // counts, but an earlier error takes precedence.
    if (::close(out) != 0 && code == 0)
        code = errno;
    ::close(in);
    if (code == 0)
        code = publish(temporary, QFile::encodeName(target));
    if (code != 0) {
        ::unlink(temporary.constData());
        return fail(error, code);
    }
    return true;
}
