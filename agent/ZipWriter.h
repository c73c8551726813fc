#pragma once

#include <functional>

#include <QString>

struct archive;

// Writes one ZIP archive entry by entry, streaming each file in blocks (memory stays flat whatever
// the file sizes), with deflate at a chosen level or stored, optionally encrypted with the
// traditional PKWARE method or WinZip AES-128/256. Zip64 is used only where sizes need it.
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
    };

    enum class Added
    {
        Yes,
        Skipped, // the file could not be read: left out, `message` says why
        Stopped, // `stop` answered yes: the archive is abandoned
        Failed,  // the archive itself could not be written: `message` says why
    };

    ZipWriter() = default;
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Creates the archive file, replacing one of that name, readable by the owner alone.
    bool open(const QString& path, const Options& options, QString* error);
    bool isOpen() const { return m_archive != nullptr; }

    // Adds the file under `storedName`; `stop` is asked between blocks. Only a regular file is
    // opened (a device or a pipe is left out without being touched); a link to a regular file is
    // followed. `localPath` is the path as the file system has it, `path` the same as text.
    Added addFile(const QByteArray& localPath, const QString& path, const QString& storedName,
                  const std::function<bool()>& stop, QString* message);
    Added addFile(const QString& path, const QString& storedName, const std::function<bool()>& stop,
                  QString* message);

    // Writes the central directory and closes the file.
    bool close(QString* error);
    // Closes without finishing: what was written is not a valid archive.
    void abandon();

    static constexpr qint64 BlockSize = 1 << 20;

private:
    QString archiveError() const;

    archive* m_archive = nullptr;
    int m_fd = -1;
};
