#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Takes files out of a ZIP archive into a folder, safely whatever the archive holds: an entry that
// would land outside the folder (an absolute name, "..", a drive letter, a link in the archive or
// a link already in the folder on the way) is refused and reported, never followed. Each file is
// written under a temporary name beside its place and renamed into it once complete, so a failure
// never leaves a half-written file in place of one that was there. Plain, traditional and
// WinZip AES archives are read (libarchive), with the password given. A file whose name was not
// UTF-8 when archived comes back under the bytes it had (ZipOriginalNames.h).

struct ExtractOptions
{
    QString password;
    // Shell-like masks ("*.dt", "docs/*"): an entry is taken when one matches its whole path, or,
    // for a mask without "/", its name. Empty: every entry.
    QStringList masks;
    QStringList names;      // exact entry names to take instead of masks, when given
    bool overwrite = false; // replace files that exist; otherwise they are kept as they are
    // Every chosen entry is read to its end (and so checked) without being written anywhere.
    bool readOnly = false;
    // Bytes of the chosen entries written so far and in all; called now and then.
    std::function<void(quint64 done, quint64 total)> progress;
    // Asked between blocks: true abandons the extraction (the file in hand is not left behind).
    std::function<bool()> cancel;
};

struct ExtractedEntry
{
    QByteArray name; // as the archive gives it (bytes)
    quint64 size = 0;
    quint32 crc = 0; // CRC-32 of what was written
};

struct ExtractResult
{
    bool ok = false; // every chosen entry was written or kept, and nothing was refused
    bool cancelled = false;
    QString error; // why the archive could not be read to the end; empty otherwise
    QList<ExtractedEntry> written;
    QStringList kept;    // entries whose file exists and was left as it is
    QStringList refused; // entries that would leave the folder, or are links or devices, with why
    QStringList failed;  // entries that could not be written, with the system's reason
    quint64 bytes = 0;   // bytes written
};

// Extracts into `folder`, made (with the folders above it) when missing.
ExtractResult ExtractZip(const QString& archive, const QString& folder, const ExtractOptions& options);

// Sets a UTF-8 character type for the process when its locale has another, so that archive names
// come through as they are. Called by each program's main before it starts threads.
void PrepareUtf8Names();

// Whether a name matches one of the masks (all names when there are none).
bool EntryMatches(const QString& name, const QStringList& masks);

// The entries of an archive, as ExtractZip would see them: name and uncompressed size. An empty
// list with `error` set when the archive cannot be read.
struct ArchiveEntryInfo
{
    QByteArray name;
    quint64 size = 0;
    bool regular = true; // a file (not a folder, link or device)
};
QList<ArchiveEntryInfo> ListZip(const QString& archive, const QString& password, QString* error);
