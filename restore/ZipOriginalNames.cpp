/*
 * Finds a ZIP archive's central directory from the records at the end of the file and reads it
 * directly, using zlib only for a CRC. findDirectory gives both public functions the directory's
 * position and size: ZipDeclaredEntries wants only the entry count beside them, while
 * ReadOriginalNames loads the directory and walks its headers for the extra field with a name's
 * own bytes. The u16, u32 and u64 helpers read little-endian numbers without a bounds check, so
 * the length must be checked before each call.
 */
#include "restore/ZipOriginalNames.h"

#include <zlib.h>

#include <QFile>
#include <QtEndian>

#include "agent/zip/ZipRecords.h"

namespace {

constexpr qint64 EndRecordSize = 22;
// The comment's length is a 16-bit field, so the end record starts within the last 22 + 65535
// bytes.
constexpr qint64 LargestComment = 0xFFFF;
// A directory larger than this is not read for names: that many files of other locales' names
// are not what a backup holds.
constexpr quint64 LargestDirectory = quint64(1) << 30;

quint16 u16(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}
quint32 u32(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
quint64 u64(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint64>(bytes.constData() + at);
}

// Where the central directory lies, how large it is and how many entries it holds; false when the
// end records cannot be read.
bool findDirectory(QFile& file, quint64* offset, quint64* size, quint64* entries = nullptr)
{
    const qint64 length = file.size();
    if (length < EndRecordSize)
        return false;
    // For a file of 100000 bytes the tail starts at 34443; a file shorter than 65557 bytes is read
    // whole.
    const qint64 tailStart = std::max<qint64>(0, length - EndRecordSize - LargestComment);
    if (!file.seek(tailStart))
        return false;
    const QByteArray tail = file.read(length - tailStart);
    const qsizetype end = tail.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || tail.size() - end < EndRecordSize)
        return false;
    *size = u32(tail, end + 12);
    *offset = u32(tail, end + 16);
    if (entries)
        *entries = u16(tail, end + 10);
    // All ones in a field means the number did not fit and stands in the Zip64 record instead.
    if (*size != 0xFFFFFFFFu && *offset != 0xFFFFFFFFu && u16(tail, end + 10) != 0xFFFF)
        return true;
    // Zip64: the locator just before the end record gives the Zip64 end record.
    const qint64 locator = tailStart + end - 20;
    // The locator takes 20 bytes; a negative position means there is no room for one before the
    // end record.
    if (locator < 0 || !file.seek(locator))
        return false;
    const QByteArray located = file.read(20);
    if (located.size() != 20 || !located.startsWith(QByteArray("PK\x06\x07", 4)))
        return false;
    if (!file.seek(qint64(u64(located, 8))))
        return false;
    const QByteArray record = file.read(56);
    if (record.size() != 56 || !record.startsWith(QByteArray("PK\x06\x06", 4)))
        return false;
    *size = u64(record, 40);
    *offset = u64(record, 48);
    if (entries)
        *entries = u64(record, 32);
    return true;
}

} // namespace

std::optional<quint64> ZipDeclaredEntries(const QString& archive)
{
    QFile file(archive);
    quint64 offset = 0;
    quint64 size = 0;
    quint64 entries = 0;
    if (!file.open(QIODevice::ReadOnly) || !findDirectory(file, &offset, &size, &entries))
        return std::nullopt;
    return entries;
}

QHash<QByteArray, QByteArray> ReadOriginalNames(const QString& archive)
{
    QHash<QByteArray, QByteArray> names;
    QFile file(archive);
    quint64 offset = 0;
    quint64 size = 0;
    // The bounds are checked before the read, as the whole directory goes into memory.
    if (!file.open(QIODevice::ReadOnly) || !findDirectory(file, &offset, &size) || size > LargestDirectory ||
        offset + size > quint64(file.size()) || !file.seek(qint64(offset)))
        return names;
    const QByteArray directory = file.read(qint64(size));
    qint64 at = 0;
    // Stops at the first bytes that are not a whole entry header; names found before that are
    // still returned.
    while (at + 46 <= directory.size() && u32(directory, at) == 0x02014b50u) {
        const qint64 nameLength = u16(directory, at + 28);
        const qint64 extraLength = u16(directory, at + 30);
        const qint64 commentLength = u16(directory, at + 32);
        const qint64 next = at + 46 + nameLength + extraLength + commentLength;
        if (next > directory.size())
            break;
        const QByteArray name = directory.mid(at + 46, nameLength);
        const QByteArray extra = directory.mid(at + 46 + nameLength, extraLength);
        for (qint64 field = 0; field + 4 <= extra.size();) {
            const quint16 id = u16(extra, field);
            const qint64 length = u16(extra, field + 2);
            if (field + 4 + length > extra.size())
                break;
            // The data is a version byte (1), a CRC of four bytes, then the name: a length of 12
            // leaves 7 name bytes from field + 9.
            if (id == OriginalNameFieldId && length > 5 && extra[field + 4] == 1) {
                const quint32 nameCrc =
                    quint32(crc32(0, reinterpret_cast<const Bytef*>(name.constData()), uInt(name.size())));
                // The CRC ties the field to the stored name; if the entry was renamed since, the
                // old bytes no longer apply.
                if (u32(extra, field + 5) == nameCrc)
                    names.insert(name, extra.mid(field + 9, length - 5));
            }
            field += 4 + length;
        }
        at = next;
    }
    return names;
}
