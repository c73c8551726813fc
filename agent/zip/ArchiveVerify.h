#pragma once

#include <functional>

#include <QList>
#include <QString>

#include "agent/zip/ZipWriter.h"

// Reads a ZIP archive back with an independent reader (libarchive) and checks that it holds
// exactly the entries written, in order, each with its size and CRC-32, decrypting with the
// password; and that the archive's records (`records`: headers, descriptors, the central
// directory) hold what was written there. Entries are read on `threads` readers side by side.
// Empty when the archive is good; else what is wrong, naming the entry. `stop` is asked while the
// readers work; a stop gives `stopped`.
struct ArchiveCheck
{
    bool stopped = false;
    QString problem;
};
ArchiveCheck VerifyZipArchive(const QString& path, const QList<ZipWriter::Entry>& expected,
                              const QList<ZipWriter::Region>& records, const QString& password,
                              const std::function<bool()>& stop, int threads = 0);
