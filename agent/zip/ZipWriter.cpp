#include "agent/zip/ZipWriter.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <zlib.h>

#include <QFile>

#include "agent/zip/ZipCiphers.h"
#include "agent/zip/ZipRecords.h"

namespace {

constexpr qint64 Window = 32 * 1024; // what deflate may refer back to
constexpr qint64 WriteBuffer = 1 << 20;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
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

// One file on its way into the archive.
struct EntryJob
{
    ZipEntryRecord record;
    QString storedName;
    std::optional<AesCipher::Keys> keys; // made by the worker of the first chunk
};

// A piece of a file, read in order by the one adding it; the workers compress pieces side by
// side, and the writer takes them in the order they were read.
struct Chunk
{
    std::shared_ptr<EntryJob> entry;
    int index = 0;
    bool last = false;
    QByteArray dictionary; // the 32 KiB read before this piece: deflate may refer back into them
    QByteArray data;       // read; then the compressed bytes
    qint64 length = 0;     // of the data as read
    quint32 crc = 0;
    bool done = false;
};

} // namespace

class ZipWriter::Pipeline
{
public:
    Pipeline(int fd, QString path, const Options& options)
        : m_fd(fd)
        , m_path(std::move(path))
        , m_level(std::clamp(options.deflateLevel, 0, 9))
        , m_encryption(options.encryption)
        , m_password(options.password.toUtf8())
    {
        const int threads = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());
        // A system out of threads leaves fewer workers; without the writer or any worker the
        // archive fails with the reason instead of ending the program.
        m_workers.reserve(size_t(std::max(threads, 1)));
        try {
            m_writer = std::thread([this] { write(); });
            for (int i = 0; i < std::max(threads, 1); ++i)
                m_workers.emplace_back([this] { work(); });
        } catch (const std::system_error& error) {
            if (m_workers.empty())
                fail(QStringLiteral("не удалось запустить поток архивации: ") +
                     QString::fromStdString(error.code().message()));
        }
        m_maxInFlight = 2 * std::max<size_t>(m_workers.size(), 1) + 2;
    }

    ~Pipeline() { stopThreads(true); }

    // Queues a piece; false when the archive failed or `stop` said yes meanwhile.
    bool queue(std::shared_ptr<Chunk> chunk, const std::function<bool()>& stop, bool* stopped)
    {
        std::unique_lock lock(m_mutex);
        while (m_order.size() >= m_maxInFlight && m_failure.isEmpty()) {
            lock.unlock();
            if (stop()) {
                *stopped = true;
                return false;
            }
            lock.lock();
            m_spaceFree.wait_for(lock, std::chrono::milliseconds(100),
                                 [this] { return m_order.size() < m_maxInFlight || !m_failure.isEmpty(); });
        }
        if (!m_failure.isEmpty())
            return false;
        m_order.push_back(chunk);
        m_pending.push_back(std::move(chunk));
        lock.unlock();
        m_workReady.notify_one();
        return true;
    }

    QString failure() const
    {
        const std::lock_guard lock(m_mutex);
        return m_failure;
    }

    // Waits for every piece, then writes the central directory. False with the reason when the
    // archive could not be written.
    bool finish(QString* error)
    {
        stopThreads(false);
        if (m_failure.isEmpty()) {
            m_inDirectory = true;
            QByteArray directory;
            for (const ZipEntryRecord& record : std::as_const(m_central)) {
                directory += CentralHeader(record);
                if (directory.size() >= WriteBuffer && !putRecord(std::exchange(directory, {})))
                    break;
            }
            const quint64 directoryStart = m_directoryStart;
            if (m_failure.isEmpty() && putRecord(directory) &&
                putRecord(EndRecords(quint64(m_central.size()), directoryStart, m_position - directoryStart)))
                flush();
        }
        if (!m_failure.isEmpty())
            *error = m_failure;
        return m_failure.isEmpty();
    }

    const QList<Entry>& entries() const { return m_entries; }
    const QList<Region>& records() const { return m_records; }
    Encryption encryption() const { return m_encryption; }
    int level() const { return m_level; }
    const QString& path() const { return m_path; }
    int fd() const { return m_fd; }

private:
    void stopThreads(bool abort)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
            m_aborting = m_aborting || abort;
        }
        m_workReady.notify_all();
        m_chunkDone.notify_all();
        m_spaceFree.notify_all();
        for (std::thread& worker : m_workers)
            if (worker.joinable())
                worker.join();
        if (m_writer.joinable())
            m_writer.join();
    }

    void work()
    {
        z_stream stream{};
        bool deflating = m_level > 0;
        // A worker without its compressor still takes pieces (marked done, never written), so the
        // writer and the run see the failure instead of waiting for pieces nobody takes.
        bool broken = false;
        if (deflating && deflateInit2(&stream, m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            fail(QStringLiteral("zlib: deflateInit2"));
            broken = true;
            deflating = false;
        }
        for (;;) {
            std::shared_ptr<Chunk> chunk;
            {
                std::unique_lock lock(m_mutex);
                m_workReady.wait(lock, [this] { return m_aborting || !m_pending.empty() || m_closing; });
                if (m_aborting || m_pending.empty())
                    break;
                chunk = std::move(m_pending.front());
                m_pending.pop_front();
            }
            if (!broken)
                compress(*chunk, deflating ? &stream : nullptr);
            {
                const std::lock_guard lock(m_mutex);
                chunk->done = true;
            }
            m_chunkDone.notify_all();
        }
        if (deflating)
            deflateEnd(&stream);
    }

    void compress(Chunk& chunk, z_stream* stream)
    {
        EntryJob& entry = *chunk.entry;
        if (chunk.index == 0 && entry.record.aesStrength)
            entry.keys = AesCipher::derive(m_password, entry.record.aesStrength);
        chunk.crc =
            quint32(crc32_z(0, reinterpret_cast<const Bytef*>(chunk.data.constData()), size_t(chunk.length)));
        if (!stream)
            return; // stored as read
        deflateReset(stream);
        if (!chunk.dictionary.isEmpty())
            deflateSetDictionary(stream, reinterpret_cast<const Bytef*>(chunk.dictionary.constData()),
                                 uInt(chunk.dictionary.size()));
        QByteArray out(qsizetype(deflateBound(stream, uLong(chunk.length))) + 64, Qt::Uninitialized);
        stream->next_in = reinterpret_cast<Bytef*>(chunk.data.data());
        stream->avail_in = uInt(chunk.length);
        stream->next_out = reinterpret_cast<Bytef*>(out.data());
        stream->avail_out = uInt(out.size());
        // The pieces of one file join into one stream: each but the last ends on a byte boundary
        // with the stream left open.
        const int flush = chunk.last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            const int rc = deflate(stream, flush);
            const bool complete =
                chunk.last ? rc == Z_STREAM_END : stream->avail_in == 0 && stream->avail_out > 0;
            if (complete)
                break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                fail(QStringLiteral("zlib: deflate ") + QString::number(rc));
                break;
            }
            const qsizetype used = out.size() - qsizetype(stream->avail_out);
            out.resize(out.size() * 2);
            stream->next_out = reinterpret_cast<Bytef*>(out.data() + used);
            stream->avail_out = uInt(out.size() - used);
        }
        out.resize(out.size() - qsizetype(stream->avail_out));
        chunk.data = std::move(out);
        chunk.dictionary = QByteArray();
    }

    void write()
    {
        for (;;) {
            std::shared_ptr<Chunk> chunk;
            {
                std::unique_lock lock(m_mutex);
                m_chunkDone.wait(lock, [this] {
                    return m_aborting || (!m_order.empty() && m_order.front()->done) ||
                           (m_order.empty() && m_closing);
                });
                if (m_aborting || m_order.empty())
                    break;
                chunk = std::move(m_order.front());
                m_order.pop_front();
            }
            m_spaceFree.notify_all();
            if (failure().isEmpty())
                writeChunk(*chunk);
        }
        if (failure().isEmpty())
            flush();
        m_directoryStart = m_position;
    }

    void writeChunk(Chunk& chunk)
    {
        EntryJob& entry = *chunk.entry;
        ZipEntryRecord& record = entry.record;
        if (chunk.index == 0) {
            record.offset = m_position;
            putRecord(LocalHeader(record));
            m_crc = chunk.crc;
            QByteArray header;
            if (record.aesStrength) {
                m_aes = std::make_unique<AesCipher>(*entry.keys);
                header = m_aes->header();
            } else if (record.pkware) {
                m_pkware = std::make_unique<PkwareCipher>(m_password);
                // With the sizes after the data, the check byte is the time's high byte.
                header = m_pkware->header(quint8(record.dosTime >> 8));
            }
            record.compressedSize = quint64(header.size());
            putRecord(header);
        } else {
            m_crc = quint32(crc32_combine(m_crc, chunk.crc, z_off_t(chunk.length)));
        }
        if (m_aes && !m_aes->encrypt(chunk.data.data(), chunk.data.size())) {
            fail(QStringLiteral("AES: шифрование не удалось"));
            return; // nothing of it reaches the file
        }
        if (m_pkware)
            m_pkware->encrypt(chunk.data.data(), chunk.data.size());
        record.compressedSize += quint64(chunk.data.size());
        put(chunk.data);
        if (!chunk.last)
            return;
        if (m_aes) {
            const QByteArray code = m_aes->finish();
            record.compressedSize += quint64(code.size());
            put(code);
        }
        m_aes.reset();
        m_pkware.reset();
        record.crc = m_crc;
        putRecord(DataDescriptor(record));
        m_central.append(record);
        m_entries.append({entry.storedName, record.size, record.crc});
    }

    // Writes bytes of the archive's records, noted for the read-back check: the central
    // directory's for the directory, others for the entry being written.
    bool putRecord(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return true;
        const int entry = m_inDirectory ? -1 : int(m_entries.size());
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
        if (!m_records.isEmpty() && m_records.last().offset + m_records.last().length == m_position &&
            m_records.last().entry == entry) {
            Region& last = m_records.last();
            last.crc = quint32(crc32_combine(last.crc, crc, z_off_t(bytes.size())));
            last.length += quint64(bytes.size());
        } else {
            m_records.append({m_position, quint64(bytes.size()), crc, entry});
        }
        return put(bytes);
    }

    bool put(const QByteArray& bytes)
    {
        m_buffer += bytes;
        m_position += quint64(bytes.size());
        return m_buffer.size() < WriteBuffer || flush();
    }

    bool flush()
    {
        qsizetype done = 0;
        while (done < m_buffer.size()) {
            const ssize_t written =
                ::write(m_fd, m_buffer.constData() + done, size_t(m_buffer.size() - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                fail(m_path + QStringLiteral(": ") + systemError(written < 0 ? errno : ENOSPC));
                m_buffer.clear();
                return false;
            }
            done += written;
        }
        m_buffer.clear();
        return true;
    }

    void fail(const QString& reason)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_failure.isEmpty())
                m_failure = reason;
        }
        m_spaceFree.notify_all();
    }

    const int m_fd;
    const QString m_path;
    const int m_level;
    const Encryption m_encryption;
    const QByteArray m_password;
    size_t m_maxInFlight = 4;

    mutable std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_chunkDone;
    std::condition_variable m_spaceFree;
    std::deque<std::shared_ptr<Chunk>> m_pending; // for the workers
    std::deque<std::shared_ptr<Chunk>> m_order;   // for the writer, in the order read
    bool m_closing = false;
    bool m_aborting = false;
    QString m_failure;
    std::vector<std::thread> m_workers;
    std::thread m_writer;

    // The writer's own.
    QByteArray m_buffer;
    quint64 m_position = 0;
    quint64 m_directoryStart = 0;
    bool m_inDirectory = false; // the writer has finished the entries: what follows is the directory
    quint32 m_crc = 0;
    std::unique_ptr<AesCipher> m_aes;
    std::unique_ptr<PkwareCipher> m_pkware;
    QList<ZipEntryRecord> m_central;
    QList<Entry> m_entries;
    QList<Region> m_records;
};

ZipWriter::ZipWriter() = default;

ZipWriter::~ZipWriter()
{
    abandon();
}

bool ZipWriter::isOpen() const
{
    return m_pipeline != nullptr;
}

bool ZipWriter::open(const QString& path, const Options& options, QString* error)
{
    abandon();
    m_entries.clear();
    m_records.clear();
    // Created for the owner alone: the archive holds the data of every user it backs up.
    const QByteArray localPath = QFile::encodeName(path);
    ::unlink(localPath.constData());
    const int fd = ::open(localPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = path + QStringLiteral(": ") + systemError(errno);
        return false;
    }
    m_pipeline = std::make_unique<Pipeline>(fd, path, options);
    if (const QString failure = m_pipeline->failure(); !failure.isEmpty()) {
        abandon();
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

namespace {

// Opens the file for reading when the archive may hold it; otherwise the outcome, with its message.
std::optional<ZipWriter::Added> openRegularFile(const QByteArray& localPath, const QString& path,
                                                FileHandle& file, struct stat& opened, QString* message)
{
    // The type is checked before anything is opened: opening a device can arm a watchdog or
    // rewind a tape.
    struct stat link
    {
    };
    struct stat info
    {
    };
    if (::lstat(localPath.constData(), &link) != 0 || ::stat(localPath.constData(), &info) != 0) {
        *message = path + QStringLiteral(": ") + systemError(errno);
        return ZipWriter::Added::Skipped;
    }
    // Programs leave sockets and pipes in the folders they work in (under /var, in home folders):
    // such a file is never opened and holds nothing to restore.
    if (S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode)) {
        *message = (S_ISSOCK(info.st_mode) ? QStringLiteral("Пропущен сокет ")
                                           : QStringLiteral("Пропущен именованный канал ")) +
                   path;
        return ZipWriter::Added::LeftOut;
    }
    if (!S_ISREG(info.st_mode)) {
        *message = path + QStringLiteral(": не является обычным файлом");
        return ZipWriter::Added::Skipped;
    }
    // The Agent reads everything: a link that a user put in a backed-up folder must not carry a
    // file that user could not read (another's, or the system's) into the archive.
    if (S_ISLNK(link.st_mode) && link.st_uid != 0 && link.st_uid != info.st_uid) {
        *message = path + QStringLiteral(": ссылка на файл другого владельца не архивируется");
        return ZipWriter::Added::Skipped;
    }
    // A name that was no link when looked at must not have become one since.
    const int noFollow = S_ISLNK(link.st_mode) ? 0 : O_NOFOLLOW;
    file.fd = ::open(localPath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow);
    if (file.fd < 0) {
        *message = path + QStringLiteral(": ") + systemError(errno);
        return ZipWriter::Added::Skipped;
    }
    if (::fstat(file.fd, &opened) != 0) {
        *message = path + QStringLiteral(": ") + systemError(errno);
        return ZipWriter::Added::Skipped;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        *message = path + QStringLiteral(": файл изменился во время чтения");
        return ZipWriter::Added::Skipped;
    }
    return std::nullopt;
}

// The entry of a file opened for the archive: its record as the file and the archive's settings
// make it.
std::shared_ptr<EntryJob> newEntry(const QString& storedName, const struct stat& opened, int level,
                                   ZipWriter::Encryption encryption)
{
    auto entry = std::make_shared<EntryJob>();
    entry->storedName = storedName;
    ZipEntryRecord& record = entry->record;
    record.name = storedName.toUtf8();
    record.method = level > 0 ? 8 : 0;
    record.modified = opened.st_mtim.tv_sec;
    DosDateTime(record.modified, &record.dosDate, &record.dosTime);
    record.mode = quint32(S_IFREG | (opened.st_mode & 07777));
    record.size = quint64(opened.st_size);
    record.zip64 = record.size >= Zip64EntryThreshold;
    switch (encryption) {
    case ZipWriter::Encryption::None:
        break;
    case ZipWriter::Encryption::ZipCrypto:
        record.pkware = true;
        break;
    case ZipWriter::Encryption::Aes128:
    case ZipWriter::Encryption::Aes256:
        record.aesStrength = encryption == ZipWriter::Encryption::Aes128 ? 1 : 3;
        // Below 20 bytes the CRC-32 would tell too much about the content.
        record.aesVersion = record.size < 20 ? 2 : 1;
        break;
    }
    return entry;
}

} // namespace

ZipWriter::Added ZipWriter::addFile(const QString& path, const QString& storedName,
                                    const std::function<bool()>& stop, QString* message)
{
    return addFile(QFile::encodeName(path), path, storedName, stop, message);
}

ZipWriter::Added ZipWriter::addFile(const QByteArray& localPath, const QString& path,
                                    const QString& storedName, const std::function<bool()>& stop,
                                    QString* message, const QByteArray& originalName)
{
    if (!m_pipeline) {
        *message = storedName + QStringLiteral(": архив не открыт");
        return Added::Failed;
    }
    if (const QString failure = m_pipeline->failure(); !failure.isEmpty()) {
        *message = storedName + QStringLiteral(": ") + failure;
        return Added::Failed;
    }
    FileHandle file;
    struct stat opened
    {
    };
    if (const std::optional<Added> refused = openRegularFile(localPath, path, file, opened, message))
        return *refused;
    ::fcntl(file.fd, F_SETFL, 0);
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::shared_ptr<EntryJob> entry =
        newEntry(storedName, opened, m_pipeline->level(), m_pipeline->encryption());
    entry->record.originalName = originalName;
    // The file is read here, in order, piece by piece: a file that changes while it is read still
    // gives pieces that fit together, as each one is primed with the bytes read before it.
    qint64 left = opened.st_size;
    QString readError;
    QByteArray previous;
    int index = 0;
    do {
        auto chunk = std::make_shared<Chunk>();
        chunk->entry = entry;
        chunk->index = index++;
        chunk->length = std::min<qint64>(left, BlockSize);
        chunk->last = left - chunk->length == 0;
        chunk->data = QByteArray(chunk->length, Qt::Uninitialized);
        qint64 got = 0;
        while (got < chunk->length && readError.isEmpty()) {
            const ssize_t n = ::read(file.fd, chunk->data.data() + got, size_t(chunk->length - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) // shrank while being read, or a read error: the entry keeps its size in zeros
                readError = n < 0 ? systemError(errno) : QStringLiteral("файл изменился во время чтения");
            else
                got += n;
        }
        if (got < chunk->length)
            std::memset(chunk->data.data() + got, 0, size_t(chunk->length - got));
        chunk->dictionary = previous.right(Window);
        if (!chunk->last)
            previous = chunk->data.right(Window);
        left -= chunk->length;
        bool stopped = false;
        const bool queued = m_pipeline->queue(std::move(chunk), stop, &stopped);
        if (stopped || stop()) {
            abandon();
            return Added::Stopped;
        }
        if (!queued) {
            *message = storedName + QStringLiteral(": ") + m_pipeline->failure();
            return Added::Failed;
        }
    } while (left > 0);
    if (!readError.isEmpty()) {
        *message = path + QStringLiteral(": ") + readError +
                   QStringLiteral(" (в архиве записан не полностью, остаток заполнен нулями)");
        return Added::Damaged;
    }
    return Added::Yes;
}

bool ZipWriter::close(QString* error)
{
    if (!m_pipeline)
        return true;
    QString reason;
    bool ok = m_pipeline->finish(&reason);
    m_entries = m_pipeline->entries();
    m_records = m_pipeline->records();
    const int fd = m_pipeline->fd();
    m_pipeline.reset();
    // What the file system still had to write fails here (a full disk, a quota), not earlier.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        reason = systemError(errno);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = systemError(errno);
    }
    if (!ok && error)
        *error = reason;
    return ok;
}

void ZipWriter::abandon()
{
    if (!m_pipeline)
        return;
    const QString path = m_pipeline->path();
    const int fd = m_pipeline->fd();
    m_pipeline.reset(); // stops the workers and the writer
    ::close(fd);
    ::unlink(QFile::encodeName(path).constData());
}

const QList<ZipWriter::Entry>& ZipWriter::entries() const
{
    return m_entries;
}

const QList<ZipWriter::Region>& ZipWriter::records() const
{
    return m_records;
}
