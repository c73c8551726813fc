/*
 * Lists ZIP archives and takes their entries out below a target folder, reading through
 * libarchive. ExtractZip goes over the archive twice: ListZip first, for the totals and the check
 * against the declared number of entries, then a second reader for the data. There safeParts
 * splits a name, openFolder opens its folders, and writeEntry or readEntry consumes the data. A
 * fault in reading ends the run with `error`, while an entry that cannot be placed is noted and
 * the next one follows. Names depend on the locale, so PrepareUtf8Names has to run before an
 * archive is listed.
 */
#include "restore/ZipExtract.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <optional>

#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QPair>
#include <QSet>

#include "agent/zip/ZipReader.h"
#include "restore/ZipOriginalNames.h"
#include "shared/ProcessInfo.h"

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray entryName(archive_entry* entry)
{
    const char* name = archive_entry_pathname(entry);
    return name ? QByteArray(name) : QByteArray();
}

// The folders and the file name an entry's path is made of, or why it may not be written: only
// names that stay inside the target folder are.
std::optional<QByteArrayList> safeParts(QByteArray name, QString* why)
{
    // Windows writers separate folders with backslashes; taken as separators, "..\" cannot slip by.
    name.replace('\\', '/');
    // Backslashes are already slashes here, so a network path such as \\server\share is caught as
    // absolute too.
    if (name.startsWith('/')) {
        *why = QStringLiteral("абсолютный путь");
        return std::nullopt;
    }
    // Refuses C:\a.txt and C:a.txt alike, and also a plain name such as a:b.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        *why = QStringLiteral("путь с именем диска");
        return std::nullopt;
    }
    QByteArrayList parts;
    // ./docs//a.txt gives docs and a.txt. A ".." is refused wherever it stands, even in
    // docs/../a.txt, which would stay inside.
    for (const QByteArray& part : name.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            *why = QStringLiteral("путь выходит за каталог восстановления");
            return std::nullopt;
        }
        parts << part;
    }
    if (parts.isEmpty()) {
        *why = QStringLiteral("пустое имя");
        return std::nullopt;
    }
    return parts;
}

// Sole owner of one file descriptor, closed when the object goes; -1 means it holds none. It moves
// but does not copy, so that two objects do not close the same descriptor.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept
        : m_fd(other.release())
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    int get() const { return m_fd; }
    // Hands the descriptor over without closing it; writeEntry uses this to call close itself and
    // see its result.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Opens (making it when missing) the folder `parts` names below `root`, one step at a time and
// never through a link, so that a link planted in the target cannot lead a file elsewhere.
Fd openFolder(int root, const QByteArrayList& parts, qsizetype count, QString* why)
{
    // Works on a duplicate because each step closes the folder before it, and the caller's root
    // must stay open. `count` leaves off a file's own name: for docs/2024/a.txt it is 2, and for a
    // file at the top 0, which returns the duplicate of the root.
    Fd current(::dup(root));
    for (qsizetype i = 0; i < count; ++i) {
        const char* part = parts[i].constData();
        // EEXIST also comes when a file or a link has that name; the openat below tells these from
        // a real folder.
        if (::mkdirat(current.get(), part, 0755) != 0 && errno != EEXIST) {
            *why = systemError(errno);
            return Fd();
        }
        Fd next(::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // ExtractZip looks for the word "ссылка" in this text to put the entry under `refused` and
        // not `failed`, so a change of the wording must be made in both places.
        if (next.get() < 0) {
            *why = errno == ELOOP || errno == ENOTDIR
                       ? QStringLiteral("на пути к файлу ") + QString::fromUtf8(part) +
                             QStringLiteral(" не каталог, а ссылка или файл")
                       : systemError(errno);
            return Fd();
        }
        current = std::move(next);
    }
    return current;
}

const QByteArray TemporaryPrefix = ".mst-restore-";

// Removes the files a restore killed on the way left in the folder (".mst-restore-PID-N" of a
// process that is gone), once per folder a restore writes into.
void removeStaleTemporaries(int folder, QSet<QPair<dev_t, ino_t>>* visited)
{
    struct stat info
    {
    };
    // A folder is known by device and inode, since each file in it brings a new descriptor for the
    // same folder.
    if (::fstat(folder, &info) != 0 || visited->contains({info.st_dev, info.st_ino}))
        return;
    visited->insert({info.st_dev, info.st_ino});
    // closedir closes the descriptor it was given, so it gets a duplicate. That shares its read
    // position with the original, hence the rewind before reading.
    const int listing = ::dup(folder);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(TemporaryPrefix))
            continue;
        bool number = false;
        // From .mst-restore-4321-7 this takes 4321; a name without a number there is left alone.
        const pid_t pid = pid_t(name.mid(TemporaryPrefix.size()).split('-').value(0).toInt(&number));
        // Files with this process's own number may be in use by another restore in it. A number
        // since given to another live process only delays the removal.
        if (number && pid > 0 && pid != ::getpid() && !ProcessLives(pid))
            ::unlinkat(folder, name.constData(), 0);
    }
    ::closedir(dir);
}

// Reads the entry's data to its end, the reader checking it, and writes it nowhere.
QString readEntry(archive* a, const ExtractOptions& options, quint64* done, quint64 total,
                  ExtractedEntry* read, bool* cancelled)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    uLong crc = crc32_z(0, nullptr, 0);
    for (;;) {
        if (options.cancel && options.cancel()) {
            *cancelled = true;
            return QStringLiteral("прервано");
        }
        const la_ssize_t got = archive_read_data(a, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            const char* text = archive_error_string(a);
            return text ? QString::fromUtf8(text) : QStringLiteral("ошибка чтения архива");
        }
        if (got == 0)
            break;
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.constData()), size_t(got));
        read->size += quint64(got);
        *done += quint64(got);
        if (options.progress)
            options.progress(*done, total);
    }
    read->crc = quint32(crc);
    return {};
}

// Writes the entry's data into a new file beside its place and renames it into the place.
// Empty when done, else why not.
QString writeEntry(archive* a, int folder, const QByteArray& name, archive_entry* entry, bool overwrite,
                   const ExtractOptions& options, quint64* done, quint64 total, ExtractedEntry* written,
                   bool* cancelled, bool* readFailed)
{
    // Shared by all threads, so that two restores in one process do not pick the same temporary
    // name; the process number separates processes.
    static std::atomic<unsigned> counter = 0;
    const QByteArray temporary =
        TemporaryPrefix + QByteArray::number(::getpid()) + '-' + QByteArray::number(counter++);
    // O_EXCL makes the call fail if the name is taken, even by a link. Mode 0600 keeps the data
    // from other accounts until the archived permissions are set.
    Fd file(
        ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return systemError(errno);
    const auto discard = [&] { ::unlinkat(folder, temporary.constData(), 0); };
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    uLong crc = crc32_z(0, nullptr, 0);
    quint64 size = 0;
    for (;;) {
        if (options.cancel && options.cancel()) {
            *cancelled = true;
            discard();
            return QStringLiteral("прервано");
        }
        const la_ssize_t got = archive_read_data(a, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            *readFailed = true;
            const char* text = archive_error_string(a);
            discard();
            return text ? QString::fromUtf8(text) : QStringLiteral("ошибка чтения архива");
        }
        if (got == 0)
            break;
        // write may take less than it is offered: of 1048576 bytes it may take 600000, and the
        // next round offers the other 448576 from there.
        for (la_ssize_t at = 0; at < got;) {
            const ssize_t put = ::write(file.get(), buffer.constData() + at, size_t(got - at));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                // Saved before discard(), whose unlinkat may change errno. A write of zero bytes
                // is reported as a full disk.
                const int code = put < 0 ? errno : ENOSPC;
                discard();
                return systemError(code);
            }
            at += put;
        }
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.constData()), size_t(got));
        size += quint64(got);
        *done += quint64(got);
        if (options.progress)
            options.progress(*done, total);
    }
    // Permissions as archived (the reader gives its default to an entry that carries none), without
    // the set-id bits: a restore never hands out more rights than the file had.
    ::fchmod(file.get(), archive_entry_perm(entry) & 0777);
    // Set after the last write, which would move the time again; UTIME_OMIT leaves the access time
    // alone.
    if (archive_entry_mtime_is_set(entry)) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
        ::futimens(file.get(), times);
    }
    // release() comes first, so that the destructor does not close the number a second time. The
    // result matters because some file systems, NFS among them, may report a failed write only
    // here.
    if (::close(file.release()) != 0) {
        const int code = errno;
        discard();
        return systemError(code);
    }
    // Without replacement, a file that appeared meanwhile is still not overwritten.
    const int moved =
        overwrite ? ::renameat(folder, temporary.constData(), folder, name.constData())
                  : ::renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_NOREPLACE);
    // The rename stays within one folder, so the place holds either what was there or the finished
    // file, not a part of it.
    if (moved != 0) {
        const int code = errno;
        discard();
        return systemError(code);
    }
    written->size = size;
    written->crc = quint32(crc);
    return {};
}

// A list of names wins over the masks and asks for exact equality; with neither, each entry is
// chosen.
bool chosen(const QString& name, const ExtractOptions& options)
{
    return options.names.isEmpty() ? EntryMatches(name, options.masks) : options.names.contains(name);
}

} // namespace

void PrepareUtf8Names()
{
    // libarchive gives names in the locale's encoding: under a UTF-8 one, the UTF-8 names of an
    // archive come as they are and the bytes of other names untouched.
    const char* codeset = nl_langinfo(CODESET);
    // Only the character type is switched, so number and date formats stay. setlocale acts on the
    // whole process and belongs before other threads start.
    if (!codeset || std::strcmp(codeset, "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool EntryMatches(const QString& name, const QStringList& masks)
{
    if (masks.isEmpty())
        return true;
    const QString path = QString(name).replace(u'\\', u'/');
    const QString base = path.section(u'/', -1);
    const QByteArray wholeName = path.toUtf8();
    const QByteArray baseName = base.toUtf8();
    // "*" also crosses "/", so "docs*" takes a whole folder.
    for (const QString& mask : masks) {
        const QByteArray pattern = mask.toUtf8();
        if (::fnmatch(pattern.constData(), wholeName.constData(), 0) == 0 ||
            (!mask.contains(u'/') && ::fnmatch(pattern.constData(), baseName.constData(), 0) == 0))
            return true;
    }
    return false;
}

// An empty list is also the answer for an archive without entries, so callers test `error`, which
// is not cleared here.
QList<ArchiveEntryInfo> ListZip(const QString& archivePath, const QString& password, QString* error)
{
    QList<ArchiveEntryInfo> entries;
    ZipReader reader;
    if (!reader.open(archivePath, password.toUtf8(), error))
        return {};
    archive_entry* entry = nullptr;
    for (;;) {
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        if (header < ARCHIVE_WARN) {
            *error = archivePath + QStringLiteral(": ") + reader.error();
            return {};
        }
        // A negative size is raised to 0 first: -1 as quint64 would be 18446744073709551615 and
        // spoil the totals.
        entries.append({entryName(entry), quint64(std::max<la_int64_t>(archive_entry_size(entry), 0)),
                        archive_entry_filetype(entry) == AE_IFREG});
        archive_read_data_skip(reader.get());
    }
    return entries;
}

ExtractResult ExtractZip(const QString& archivePath, const QString& folder, const ExtractOptions& options)
{
    ExtractResult result;
    quint64 total = 0;
    const QList<ArchiveEntryInfo> listed = ListZip(archivePath, options.password, &result.error);
    if (!result.error.isEmpty())
        return result;
    // A directory the reader cannot walk (overwritten, cut short) may still end in a sound end
    // record: the entries it promises must all be there.
    if (const std::optional<quint64> declared = ZipDeclaredEntries(archivePath);
        !declared || *declared != quint64(listed.size())) {
        result.error =
            archivePath + (declared ? QStringLiteral(": каталог архива поврежден: записей %1 из %2")
                                          .arg(listed.size())
                                          .arg(*declared)
                                    : QStringLiteral(": не найден конец архива"));
        return result;
    }
    int matching = 0;
    for (const ArchiveEntryInfo& info : listed) {
        if (info.regular && chosen(QString::fromUtf8(info.name), options)) {
            total += info.size;
            ++matching;
        }
    }
    // Finding nothing is an error only when something was asked for by mask or name; an empty
    // archive taken whole passes this test.
    if (matching == 0 && (!options.masks.isEmpty() || !options.names.isEmpty())) {
        result.error = QStringLiteral("в архиве нет файлов, подходящих под маски ") +
                       options.masks.join(QStringLiteral(", "));
        return result;
    }
    const QByteArray root = QFile::encodeName(folder);
    if (!options.readOnly && !QDir().mkpath(folder)) {
        result.error = folder + QStringLiteral(": не удалось создать каталог");
        return result;
    }
    const Fd rootFd(::open(options.readOnly ? "/" : root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) {
        result.error = folder + QStringLiteral(": ") + systemError(errno);
        return result;
    }
    // Files whose names were not UTF-8 come back under the bytes they had.
    const QHash<QByteArray, QByteArray> originals = ReadOriginalNames(archivePath);
    ZipReader reader;
    if (!reader.open(archivePath, options.password.toUtf8(), &result.error))
        return result;
    archive* a = reader.get();
    quint64 done = 0;
    QSet<QPair<dev_t, ino_t>> visited;
    if (options.progress)
        options.progress(0, total);
    archive_entry* entry = nullptr;
    for (;;) {
        const int header = archive_read_next_header(a, &entry);
        if (header == ARCHIVE_EOF)
            break;
        if (header < ARCHIVE_WARN) {
            result.error = archivePath + QStringLiteral(": ") + reader.error();
            return result;
        }
        const QByteArray name = entryName(entry);
        const QString shown = QString::fromUtf8(name);
        if (!chosen(shown, options))
            continue;
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR) {
            result.refused << shown + QStringLiteral(": ссылка или особый файл не восстанавливается");
            continue;
        }
        QString why;
        // The check runs on the original bytes when there are any, since those name the file on
        // disk; messages and masks go by the UTF-8 name.
        const std::optional<QByteArrayList> parts = safeParts(originals.value(name, name), &why);
        if (!parts) {
            result.refused << shown + QStringLiteral(": ") + why;
            continue;
        }
        const bool isFolder = type == AE_IFDIR;
        if (options.readOnly && isFolder)
            continue;
        const Fd parent =
            openFolder(rootFd.get(), *parts, isFolder ? parts->size() : parts->size() - 1, &why);
        if (parent.get() < 0) {
            (why.contains(QStringLiteral("ссылка")) ? result.refused : result.failed)
                << shown + QStringLiteral(": ") + why;
            continue;
        }
        if (isFolder)
            continue;
        if (options.readOnly) {
            ExtractedEntry read{name, 0, 0};
            const QString problem = readEntry(a, options, &done, total, &read, &result.cancelled);
            if (result.cancelled)
                return result;
            if (!problem.isEmpty()) {
                result.error = shown + QStringLiteral(": ") + problem;
                return result;
            }
            // Entries that were only read are listed in `written` too, which lets drillFiles
            // compare sizes and counts in the same way for both modes.
            result.bytes += read.size;
            result.written << read;
            continue;
        }
        removeStaleTemporaries(parent.get(), &visited);
        const QByteArray& leaf = parts->last();
        struct stat existing
        {
        };
        // A link at this place is looked at itself and not followed: it counts as an existing
        // file, to be kept or replaced.
        if (::fstatat(parent.get(), leaf.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                result.failed << shown + QStringLiteral(": на этом месте каталог");
                continue;
            }
            if (!options.overwrite) {
                result.kept << shown;
                // A kept file was counted in `total`, so its size is added here or the progress
                // would stop short of the end.
                done += quint64(std::max<la_int64_t>(archive_entry_size(entry), 0));
                continue;
            }
        }
        ExtractedEntry written{name, 0, 0};
        bool readFailed = false;
        const QString problem = writeEntry(a, parent.get(), leaf, entry, options.overwrite, options, &done,
                                           total, &written, &result.cancelled, &readFailed);
        // Tested first, since writeEntry also returns a text when cancelled and the entry would be
        // listed as failed.
        if (result.cancelled)
            return result;
        if (!problem.isEmpty()) {
            // After a read fault the rest of the archive cannot be relied on, so the run ends; a
            // write fault concerns this one file, and the others may still succeed.
            if (readFailed) {
                result.error = shown + QStringLiteral(": ") + problem;
                return result;
            }
            result.failed << shown + QStringLiteral(": ") + problem;
            continue;
        }
        result.bytes += written.size;
        result.written << written;
    }
    // Files kept because they existed do not count against ok; reaching this line means the
    // archive was read to its end.
    result.ok = result.refused.isEmpty() && result.failed.isEmpty();
    return result;
}
