/*
 * Turns a ZipEntryRecord into the byte records around an entry's data, and the archive's totals
 * into the closing records. Nothing is written to disk here: each function chains fields on a
 * Record and returns the bytes. LocalHeader uses the entry before its data is written,
 * DataDescriptor and CentralHeader once CRC and sizes are known. Name, method, encryption and
 * `zip64` must not change in between, or the records contradict each other.
 */
#include "agent/zip/ZipRecords.h"

#include <ctime>

#include <QtEndian>

#include <zlib.h>

namespace {

constexpr quint32 Max32 = 0xFFFFFFFFu;
constexpr quint16 SizesFollow = 1u << 3;
constexpr quint16 Utf8Names = 1u << 11;
constexpr quint16 Encrypted = 1u << 0;
constexpr quint16 AesMethod = 99;
// The high byte 3 means Unix, so readers take the upper half of the external attributes as a file
// mode.
constexpr quint16 MadeByUnix = (3u << 8) | 63u;

// Little-endian fields appended to a record.
class Record
{
public:
    // Keeps the low 16 bits: 0x12345 is stored as 0x2345, so a caller puts the 0xFFFF marker in
    // for larger values itself.
    Record& u16(quint64 value)
    {
        char bytes[2];
        qToLittleEndian<quint16>(quint16(value), bytes);
        m_bytes.append(bytes, 2);
        return *this;
    }
    Record& u32(quint64 value)
    {
        char bytes[4];
        qToLittleEndian<quint32>(quint32(value), bytes);
        m_bytes.append(bytes, 4);
        return *this;
    }
    Record& u64(quint64 value)
    {
        char bytes[8];
        qToLittleEndian<quint64>(value, bytes);
        m_bytes.append(bytes, 8);
        return *this;
    }
    Record& bytes(const QByteArray& data)
    {
        m_bytes.append(data);
        return *this;
    }
    const QByteArray& data() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// AES is tested first because its 51 already covers Zip64's 45.
quint16 versionNeeded(const ZipEntryRecord& entry, bool zip64)
{
    if (entry.aesStrength)
        return 51;
    return zip64 ? 45 : 20;
}

quint16 flagsOf(const ZipEntryRecord& entry)
{
    return entry.flags | SizesFollow | Utf8Names | (entry.aesStrength || entry.pkware ? Encrypted : 0);
}

quint16 methodOf(const ZipEntryRecord& entry)
{
    return entry.aesStrength ? AesMethod : entry.method;
}

quint32 storedCrc(const ZipEntryRecord& entry)
{
    return entry.aesVersion == 2 ? 0 : entry.crc;
}

// WinZip's AES field: its version, the vendor, the strength and the method of the data.
QByteArray aesField(const ZipEntryRecord& entry)
{
    if (!entry.aesStrength)
        return {};
    // The length 7 leaves out the id and itself: version 2, vendor 2, strength 1, method 2. The
    // real method stands here because the headers say 99.
    return Record()
        .u16(0x9901)
        .u16(7)
        .u16(quint16(entry.aesVersion))
        .bytes("AE")
        .bytes(QByteArray(1, char(entry.aesStrength)))
        .u16(entry.method)
        .data();
}

// The modification time in Unix seconds, as Info-ZIP and libarchive read it.
QByteArray timeField(const ZipEntryRecord& entry)
{
    // Times before 1970 become 0 and times past the 32-bit range its maximum, instead of wrapping
    // round.
    const quint32 seconds = quint32(std::clamp<qint64>(entry.modified, 0, Max32));
    return Record().u16(0x5455).u16(5).bytes(QByteArray(1, '\x01')).u32(seconds).data();
}

QByteArray originalNameField(const ZipEntryRecord& entry)
{
    if (entry.originalName.isEmpty())
        return {};
    const quint32 nameCrc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(entry.name.constData()), uInt(entry.name.size())));
    return Record()
        .u16(OriginalNameFieldId)
        .u16(quint16(5 + entry.originalName.size()))
        .bytes(QByteArray(1, '\x01'))
        .u32(nameCrc)
        .bytes(entry.originalName)
        .data();
}

} // namespace

void DosDateTime(qint64 unixSeconds, quint16* date, quint16* time)
{
    const time_t moment = time_t(unixSeconds);
    tm local{};
    // `tm_year` counts from 1900, so 80 is 1980. A failed conversion gets the same earliest date.
    if (!localtime_r(&moment, &local) || local.tm_year < 80) {
        *date = (0 << 9) | (1 << 5) | 1; // 1980-01-01
        *time = 0;
        return;
    }
    // The year has seven bits: 1980 + 127 = 2107, which is `tm_year` 207. Seconds are stored
    // halved, so 29 stands for 58.
    if (local.tm_year > 207) {
        *date = quint16((127 << 9) | (12 << 5) | 31);
        *time = quint16((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = quint16(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    *time = quint16((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

QByteArray LocalHeader(const ZipEntryRecord& entry)
{
    // The sizes follow the data; a large entry says here that they come in 64 bits.
    QByteArray extra = timeField(entry) + aesField(entry);
    // Both sizes are zero here, and the 0xFFFFFFFF in the 32-bit fields sends the reader to this
    // field.
    if (entry.zip64)
        extra.prepend(Record().u16(0x0001).u16(16).u64(0).u64(0).data());
    return Record()
        .u32(0x04034b50)
        .u16(versionNeeded(entry, entry.zip64))
        .u16(flagsOf(entry))
        .u16(methodOf(entry))
        .u16(entry.dosTime)
        .u16(entry.dosDate)
        .u32(0)
        .u32(entry.zip64 ? Max32 : 0)
        .u32(entry.zip64 ? Max32 : 0)
        .u16(quint16(entry.name.size()))
        .u16(quint16(extra.size()))
        .bytes(entry.name)
        .bytes(extra)
        .data();
}

QByteArray DataDescriptor(const ZipEntryRecord& entry)
{
    Record record;
    record.u32(0x08074b50).u32(storedCrc(entry));
    // The width must match the local header's Zip64 field, by which readers tell a 24-byte
    // descriptor from a 16-byte one.
    if (entry.zip64)
        record.u64(entry.compressedSize).u64(entry.size);
    else
        record.u32(entry.compressedSize).u32(entry.size);
    return record.data();
}

QByteArray CentralHeader(const ZipEntryRecord& entry)
{
    // A size of exactly 0xFFFFFFFF is written as it is when nothing else of the entry needs the
    // Zip64 field, as Info-ZIP's zip does: unzip misreads the archive's later entries otherwise.
    // Once the field is there, every such value goes into it, as the format says. An offset of
    // exactly 0xFFFFFFFF always goes there: some readers take no other meaning for it.
    const bool bigOffset = entry.offset >= Max32;
    // A size of 0xFFFFFFFF with a small offset gives no field; with an offset of 5 GiB the field
    // holds size and offset, 16 bytes.
    const bool zip64Field = entry.size > Max32 || entry.compressedSize > Max32 || bigOffset;
    const bool bigSize = zip64Field && entry.size >= Max32;
    const bool bigCompressed = zip64Field && entry.compressedSize >= Max32;
    Record zip64;
    // The order is fixed: size, compressed size, offset. Absent values leave no gap, as the reader
    // expects just those whose 32-bit field is 0xFFFFFFFF.
    if (bigSize)
        zip64.u64(entry.size);
    if (bigCompressed)
        zip64.u64(entry.compressedSize);
    if (bigOffset)
        zip64.u64(entry.offset);
    QByteArray extra = timeField(entry) + aesField(entry) + originalNameField(entry);
    if (!zip64.data().isEmpty())
        extra.prepend(Record().u16(0x0001).u16(quint16(zip64.data().size())).bytes(zip64.data()).data());
    // `entry.zip64` raises the version even without a Zip64 field here, matching the local header.
    // Mode 0100644 becomes attributes 0x81A40000.
    return Record()
        .u32(0x02014b50)
        .u16(MadeByUnix)
        .u16(versionNeeded(entry, entry.zip64 || !zip64.data().isEmpty()))
        .u16(flagsOf(entry))
        .u16(methodOf(entry))
        .u16(entry.dosTime)
        .u16(entry.dosDate)
        .u32(storedCrc(entry))
        .u32(bigCompressed ? Max32 : entry.compressedSize)
        .u32(bigSize ? Max32 : entry.size)
        .u16(quint16(entry.name.size()))
        .u16(quint16(extra.size()))
        .u16(0) // comment
        .u16(0) // disk
        .u16(0) // internal attributes
        .u32(quint32(entry.mode) << 16)
        .u32(bigOffset ? Max32 : entry.offset)
        .bytes(entry.name)
        .bytes(extra)
        .data();
}

QByteArray EndRecords(quint64 entries, quint64 directoryOffset, quint64 directorySize)
{
    Record record;
    // The limits themselves count as too large, being the markers: 65534 entries fit, 65535 do
    // not.
    const bool zip64 = entries >= 0xFFFF || directoryOffset >= Max32 || directorySize >= Max32;
    if (zip64) {
        // Holds only if these records directly follow the central directory.
        const quint64 recordOffset = directoryOffset + directorySize;
        // 44 is the record's length after its signature and this size field: 56 - 12.
        record.u32(0x06064b50)
            .u64(44)
            .u16(MadeByUnix)
            .u16(45)
            .u32(0)
            .u32(0)
            .u64(entries)
            .u64(entries)
            .u64(directorySize)
            .u64(directoryOffset);
        record.u32(0x07064b50).u32(0).u64(recordOffset).u32(1);
    }
    record.u32(0x06054b50)
        .u16(0)
        .u16(0)
        .u16(zip64 ? 0xFFFF : entries)
        .u16(zip64 ? 0xFFFF : entries)
        .u32(zip64 ? Max32 : directorySize)
        .u32(zip64 ? Max32 : directoryOffset)
        .u16(0);
    return record.data();
}
