#pragma once

#include <optional>

#include <QString>

// Whether a file 1C:Enterprise reported as its dump holds one: 1C:Enterprise may end with exit
// code 0 and leave nothing, an empty file or a stub behind (a full disk, a killed Designer), and
// such a file must never be registered and rotated in place of a good archive.

// An 8.x infobase dump (.dt): the container 1C:Enterprise 8 writes, which begins with the
// catalog header of its format (the "no free page" mark 0x7FFFFFFF, or its 64-bit form), and at
// least one page long.
// nullopt when it is one, else why not, for the journal.
std::optional<QString> CheckDumpV8(const QString& path);

// A 7.7 unload: a ZIP archive with at least one entry (an empty archive is 22 bytes).
std::optional<QString> CheckUnloadV77(const QString& path);
