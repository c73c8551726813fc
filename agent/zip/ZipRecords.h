#pragma once

#include <QByteArray>
#include <QtGlobal>

// The records of a ZIP file as the archiver writes them: each entry's local header (sizes and
// CRC-32 left for the data descriptor that follows the data, so an entry streams out), the central
// directory, and the end records, with Zip64 fields only where a value needs them.
struct ZipEntryRecord
{
    QByteArray name; // UTF-8, flagged so
    // The name's own bytes when they are not UTF-8 (a file named under another locale): kept in an
    // extra field of the central directory that other readers pass over, so that a restore by this
    // system gives the file back under the very name it had.
    QByteArray originalName;
    quint16 method = 8; // of the data: 0 stored, 8 deflated
    quint16 flags = 0;  // general purpose bits besides "sizes follow" and "UTF-8"
    quint16 dosTime = 0;
    quint16 dosDate = 0;
    qint64 modified = 0; // Unix seconds
    quint32 mode = 0100644;
    bool zip64 = false;  // large enough to need 64-bit sizes: decided before the data is written
    int aesStrength = 0; // WinZip AES: 1 (128 bits) or 3 (256 bits); 0 none
    int aesVersion = 0;  // 1: the CRC-32 is kept, 2: it is not (small entries)
    bool pkware = false; // the traditional encryption
    quint32 crc = 0;
    quint64 compressedSize = 0; // with the encryption's header and trailer
    quint64 size = 0;
    quint64 offset = 0; // of the local header
};

// Entries at least this large get 64-bit sizes: the deflated size may pass 4 GiB a little later
// than the data does.
inline constexpr quint64 Zip64EntryThreshold = 0xF0000000ull;

QByteArray LocalHeader(const ZipEntryRecord& entry);
QByteArray DataDescriptor(const ZipEntryRecord& entry);
QByteArray CentralHeader(const ZipEntryRecord& entry);
QByteArray EndRecords(quint64 entries, quint64 directoryOffset, quint64 directorySize);

// The extra field of an original name: its id, then version 1, the CRC-32 of the entry's UTF-8
// name (a field copied to another entry does not count) and the bytes.
inline constexpr quint16 OriginalNameFieldId = 0x6D73;

// The DOS date and time of a moment in local time, within the years DOS can hold.
void DosDateTime(qint64 unixSeconds, quint16* date, quint16* time);
