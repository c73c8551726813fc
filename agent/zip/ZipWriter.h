#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QString>

// Writes one ZIP archive, using every core: a pool of workers reads, checksums and compresses the
// files, and one writer puts them into the archive in the order they were added, encrypted with
// the traditional PKWARE method or WinZip AES-128/256 where asked. A large file is cut into
// chunks compressed side by side into one deflate stream (each chunk primed with the 32 KiB before
// it, ended on a byte boundary), so one big file gains as much as many small ones. Memory stays
// bounded whatever the file sizes: only a few chunks are in flight at a time. Zip64 is used only
// where sizes need it; names are UTF-8 with the flag set.
//
// The writing is our own because no maintained ZIP library writes an archive in parallel; the
// archive is read back with libarchive (see ArchiveVerify).
class ZipWriter final
{
public:
    enum class Encryption
    {
        None,
        ZipCrypto,
        Aes128,
        Aes256
    };

    struct Options
    {
        int deflateLevel = 6; // 0 stores the entries
        Encryption encryption = Encryption::None;
        QString password;
        int threads = 0; // workers; 0: one per core
    };

    enum class Added
    {
        Yes,
        Skipped, // the file could not be opened or read: left out; `message` says why
        LeftOut, // a socket or a named pipe, which hold no data to keep: left out, `message` says so
        Damaged, // read in part (it shrank, or a read failed): in the archive at its size, the rest
                 // zeros; `message` says why
        Stopped, // `stop` answered yes: the archive is abandoned and removed
        Failed,  // the archive itself could not be written: `message` says why
    };

    // What an entry holds, as written: what a reader must find.
    struct Entry
    {
        QString name;
        quint64 size = 0;
        quint32 crc = 0;
    };

    // A stretch of the file that holds the archive's own records (local headers with what the
    // encryption puts before the data, data descriptors, the central directory and the end
    // records) rather than entry data, with the CRC-32 of what was written there. Readers find
    // the entries through these bytes, so the read-back check compares them too.
    struct Region
    {
        quint64 offset = 0;
        quint64 length = 0;
        quint32 crc = 0;
        int entry = -1; // the index of the entry whose records it starts with; -1: the directory
    };

    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Creates the archive file, replacing one of that name, readable by the owner alone.
    bool open(const QString& path, const Options& options, QString* error);
    bool isOpen() const;

    // Adds the file under `storedName`; `stop` is asked while the file is queued. Only a regular
    // file is opened (a device or a pipe is left out without being touched); a link to a regular
    // file is followed. `localPath` is the path as the file system has it, `path` the same as
    // text. The entry keeps the size the file had when it was opened.
    // `originalName`, when given, is the name's own bytes where they are not UTF-8 (see
    // ZipEntryRecord::originalName).
    Added addFile(const QByteArray& localPath, const QString& path, const QString& storedName,
                  const std::function<bool()>& stop, QString* message, const QByteArray& originalName = {});
    Added addFile(const QString& path, const QString& storedName, const std::function<bool()>& stop,
                  QString* message);

    // Waits for every entry, writes the central directory and closes the file.
    bool close(QString* error);
    // Stops the workers and removes what was written.
    void abandon();

    // The entries written, in order; complete once the archive is closed.
    const QList<Entry>& entries() const;
    // The archive's records as written; complete once the archive is closed.
    const QList<Region>& records() const;

    static constexpr qint64 BlockSize = 1 << 20; // the chunk a worker compresses at a time

private:
    class Pipeline;
    std::unique_ptr<Pipeline> m_pipeline;
    QList<Entry> m_entries;
    QList<Region> m_records;
};
