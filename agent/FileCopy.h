#pragma once

#include <QString>

// Copies `source` to `target`, a name that must not exist yet. The copy is written beside the
// target under the name `partialPrefix` + a unique ending and takes the target's name only when
// complete, and never in place of a file that appeared there meanwhile (another server writing
// into the same folder, say): that copy fails with "File exists". So a failure (a full disk, say)
// leaves no partial file behind and nothing that was there is replaced; a copy cut short by a
// kill keeps the name the caller can recognise and clear. False with the system's reason
// otherwise. With `verify`, the copy is read back from the disk once written (its cached pages
// dropped first) and must match the source's size and CRC-32, or the copy fails.
bool CopyFileNew(const QString& source, const QString& target, const QString& partialPrefix, QString* error,
                 bool verify = true);

// The reason a copy failed that did not match its source.
inline constexpr const char* CopyMismatchText = "копия не совпадает с исходным файлом";
