#pragma once

#include <archive.h>

#include <QFile>
#include <QString>

// A libarchive reader of one ZIP file, freed with the object. The seeking reader finds the entries
// through the central directory, as most readers do and as the archive's writers mean them to be
// found.
class ZipReader final
{
public:
    ZipReader() { m_archive = archive_read_new(); }
    ~ZipReader() { archive_read_free(m_archive); }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    archive* get() const { return m_archive; }
    // The reader's last error, or a general text when it has none.
    QString error() const
    {
        const char* text = archive_error_string(m_archive);
        return text ? QString::fromUtf8(text) : QStringLiteral("ошибка чтения архива");
    }
    // False, with the reason after the path in `error`, when the file cannot be opened as a ZIP.
    bool open(const QString& path, const QByteArray& password, QString* error)
    {
        archive_read_support_format_zip_seekable(m_archive);
        if (!password.isEmpty())
            archive_read_add_passphrase(m_archive, password.constData());
        if (archive_read_open_filename(m_archive, QFile::encodeName(path).constData(), 1 << 20) !=
            ARCHIVE_OK) {
            *error = path + QStringLiteral(": ") + this->error();
            return false;
        }
        return true;
    }

private:
    archive* m_archive;
};
