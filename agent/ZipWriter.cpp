/*
 * Streams files into one ZIP through libarchive. open() sets up the archive handle and its
 * descriptor, addFile() runs once per file, and close() finishes the archive and forces it to
 * disk. Handle and descriptor live and die together: abandon() drops both, and it also serves as
 * the cleanup for a failed open(), a stop request, reopening and destruction. addFile() checks a
 * file by path, opens it and checks the descriptor again before it writes a header, so a file
 * turned down at that stage leaves nothing in the archive.
 */
#include "agent/ZipWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A null result means no encryption: open() then sets neither the method nor the passphrase.
const char* encryptionOption(ZipWriter::Encryption encryption)
{
    switch (encryption) {
    case ZipWriter::Encryption::ZipCrypto:
        return "zipcrypt";
    case ZipWriter::Encryption::Aes128:
        return "aes128";
    case ZipWriter::Encryption::Aes256:
        return "aes256";
    case ZipWriter::Encryption::None:
        break;
    }
    return nullptr;
}

// Closes a file descriptor when it goes out of scope.
struct FileHandle
{
    int fd = -1;
    ~FileHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

ZipWriter::~ZipWriter()
{
    abandon();
}

QString ZipWriter::archiveError() const
{
    const char* text = m_archive ? archive_error_string(m_archive) : nullptr;
    QString error = text ? QString::fromUtf8(text) : QStringLiteral("archive error");
    // The system's reason (a full disk, say) where the library's text leaves it out.
    const int code = m_archive ? archive_errno(m_archive) : 0;
    // Only positive codes are errno values; libarchive uses a negative one for errors that have no
    // system cause.
    if (code > 0 && !error.contains(systemError(code)))
        error += QStringLiteral(": ") + systemError(code);
    return error;
}

bool ZipWriter::open(const QString& path, const Options& options, QString* error)
{
    // A writer can be reused: an archive still open is dropped unfinished before the new one
    // starts.
    abandon();
    m_archive = archive_write_new();
    const auto failWith = [&](const QString& text) {
        if (error)
            *error = text;
        // The text was built before this call, which matters because archiveError() reads it from
        // the handle that abandon() frees.
        abandon();
        return false;
    };
    if (archive_write_set_format_zip(m_archive) != ARCHIVE_OK)
        return failWith(archiveError());
    // A level of 12 becomes 9; zero or less selects plain storing below, and the level text is
    // then unused.
    const QByteArray level = QByteArray::number(std::clamp(options.deflateLevel, 0, 9));
    const QByteArray settings = options.deflateLevel <= 0
                                    ? QByteArray("zip:compression=store")
                                    : "zip:compression=deflate,zip:compression-level=" + level;
    if (archive_write_set_options(m_archive, settings.constData()) != ARCHIVE_OK ||
        archive_write_set_options(m_archive, "zip:hdrcharset=UTF-8") != ARCHIVE_OK)
        return failWith(archiveError());
    if (const char* method = encryptionOption(options.encryption)) {
        const QByteArray option = QByteArray("zip:encryption=") + method;
        if (archive_write_set_options(m_archive, option.constData()) != ARCHIVE_OK ||
            archive_write_set_passphrase(m_archive, options.password.toUtf8().constData()) != ARCHIVE_OK)
            return failWith(archiveError());
    }
    // No padding after the end of the archive, and large blocks to the file.
    archive_write_set_bytes_per_block(m_archive, int(BlockSize));
    archive_write_set_bytes_in_last_block(m_archive, 1);
    // Created for the owner alone: the archive holds the data of every user it backs up.
    const QByteArray localPath = QFile::encodeName(path);
    ::unlink(localPath.constData());
    // O_EXCL makes the open fail if anything, even a symbolic link, has taken the name since the
    // unlink, so data goes only into a file created here.
    m_fd = ::open(localPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return failWith(path + QStringLiteral(": ") + systemError(errno));
    // libarchive does not close a descriptor passed in this way; m_fd stays ours to sync and
    // close.
    if (archive_write_open_fd(m_archive, m_fd) != ARCHIVE_OK)
        return failWith(archiveError());
    return true;
}

ZipWriter::Added ZipWriter::addFile(const QString& path, const QString& storedName,
                                    const std::function<bool()>& stop, QString* message)
{
    return addFile(QFile::encodeName(path), path, storedName, stop, message);
}

ZipWriter::Added ZipWriter::addFile(const QByteArray& localPath, const QString& path,
                                    const QString& storedName, const std::function<bool()>& stop,
                                    QString* message)
{
    // The type is checked before anything is opened: opening a device can arm a watchdog or
    // rewind a tape.
    struct stat link
    {
    };
    struct stat info
    {
    };
    // lstat describes the name itself and stat what it leads to; both are needed for the link
    // owner check below. A dangling link fails in stat and is skipped.
    if (::lstat(localPath.constData(), &link) != 0 || ::stat(localPath.constData(), &info) != 0) {
        *message = path + QStringLiteral(": ") + systemError(errno);
        return Added::Skipped;
    }
    if (!S_ISREG(info.st_mode)) {
        *message = path + QStringLiteral(": не является обычным файлом");
        return Added::Skipped;
    }
    // The Agent reads everything: a link that a user put in a backed-up folder must not carry a
    // file that user could not read (another's, or the system's) into the archive.
    if (S_ISLNK(link.st_mode) && link.st_uid != 0 && link.st_uid != info.st_uid) {
        *message = path + QStringLiteral(": ссылка на файл другого владельца не архивируется");
        return Added::Skipped;
    }
    FileHandle file;
    // A name that was no link when looked at must not have become one since.
    const int noFollow = S_ISLNK(link.st_mode) ? 0 : O_NOFOLLOW;
    // O_NONBLOCK keeps the open from hanging if a pipe has replaced the file since the check; the
    // flag is cleared again once the descriptor proves to be a regular file.
    file.fd = ::open(localPath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow);
    if (file.fd < 0) {
        *message = path + QStringLiteral(": ") + systemError(errno);
        return Added::Skipped;
    }
    struct stat opened
    {
    };
    if (::fstat(file.fd, &opened) != 0) {
        *message = path + QStringLiteral(": ") + systemError(errno);
        return Added::Skipped;
    }
    // Device and inode together identify a file, so this confirms that the descriptor is the very
    // file whose type and owner were checked by path.
    if (!S_ISREG(opened.st_mode) || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        *message = path + QStringLiteral(": файл изменился во время чтения");
        return Added::Skipped;
    }
    // Size, mode and time now come from the open descriptor, the same source as the data.
    info = opened;
    ::fcntl(file.fd, F_SETFL, 0);
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, storedName.toUtf8().constData());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, info.st_mode & 07777);
    // The size is fixed in the entry before any data is read, so the loop below must deliver
    // exactly this many bytes.
    archive_entry_set_size(entry, info.st_size);
    archive_entry_set_mtime(entry, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    const int header = archive_write_header(m_archive, entry);
    archive_entry_free(entry);
    // libarchive codes get more negative with severity: a warning still lets the entry through,
    // anything below it does not.
    if (header < ARCHIVE_WARN) {
        *message = storedName + QStringLiteral(": ") + archiveError();
        return Added::Failed;
    }

    QByteArray buffer(BlockSize, Qt::Uninitialized);
    // Counts down the declared size. A file of 2.5 MiB takes rounds of 1, 1 and 0.5 MiB; bytes
    // appended after the fstat are not read.
    qint64 left = info.st_size;
    QString readError;
    while (left > 0) {
        if (stop()) {
            abandon();
            return Added::Stopped;
        }
        ssize_t got = 0;
        if (readError.isEmpty()) {
            got = ::read(file.fd, buffer.data(), size_t(std::min<qint64>(left, BlockSize)));
            if (got < 0 && errno == EINTR)
                continue;
            // End of file while bytes are still due is treated like a read error.
            if (got <= 0) // shrank while being read, or a read error: the entry keeps its size in zeros
                readError = got < 0 ? systemError(errno) : QStringLiteral("файл изменился во время чтения");
        }
        // Once reading has failed, each further round writes zeros. If a 3 MiB file fails after 1
        // MiB, the other 2 MiB are zeros, the archive stays well formed, and the entry remains in
        // it although the result is Skipped.
        if (!readError.isEmpty()) {
            got = ssize_t(std::min<qint64>(left, BlockSize));
            std::memset(buffer.data(), 0, size_t(got));
        }
        if (archive_write_data(m_archive, buffer.constData(), size_t(got)) != got) {
            *message = storedName + QStringLiteral(": ") + archiveError();
            // Unlike Stopped, Failed leaves the archive open; abandon(), the next open() or the
            // destructor clears it.
            return Added::Failed;
        }
        left -= got;
    }
    if (archive_write_finish_entry(m_archive) < ARCHIVE_WARN) {
        *message = storedName + QStringLiteral(": ") + archiveError();
        return Added::Failed;
    }
    if (!readError.isEmpty()) {
        *message = path + QStringLiteral(": ") + readError;
        return Added::Skipped;
    }
    return Added::Yes;
}

bool ZipWriter::close(QString* error)
{
    // Nothing open counts as success, also after abandon().
    if (!m_archive)
        return true;
    int closed = archive_write_close(m_archive);
    // The error text must be fetched before the handle is freed.
    if (closed != ARCHIVE_OK && error)
        *error = archiveError();
    archive_write_free(m_archive);
    m_archive = nullptr;
    // What the file system still had to write fails here (a full disk, a quota), not earlier.
    if (closed == ARCHIVE_OK && ::fsync(m_fd) != 0) {
        closed = ARCHIVE_FATAL;
        if (error)
            *error = systemError(errno);
    }
    // The descriptor is closed whatever happened before, but its error is reported only if no
    // earlier step failed, so the first reason survives. Setting m_fd to -1 prevents a second
    // close.
    if (::close(std::exchange(m_fd, -1)) != 0 && closed == ARCHIVE_OK) {
        closed = ARCHIVE_FATAL;
        if (error)
            *error = systemError(errno);
    }
    return closed == ARCHIVE_OK;
}

void ZipWriter::abandon()
{
    if (!m_archive)
        return;
    // Marks the handle as failed so that freeing it does not try to finish the archive. The
    // incomplete file itself stays on disk for the caller to remove.
    archive_write_fail(m_archive);
    archive_write_free(m_archive);
    m_archive = nullptr;
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}
