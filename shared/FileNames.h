#pragma once

#include <QString>

// The text without any of the characters \ / : * . ? " < > | (the rest keep their order).
// Derives archive name prefixes from task names.
QString CleanFileName(const QString& text);

// "file:///some/folder%20name" -> "/some/folder name/": the path of a file URL with "%20" read as
// a blank and a trailing "/". Any other text comes back unchanged.
QString FileUrlToPath(const QString& text);

// False when the file does not exist. Otherwise true, with the reason appended to `errorText`,
// when the file cannot be opened for reading and writing or another process holds a lock on it.
bool IsFileLocked(const QString& path, QString& errorText);

// The version our own programs carry (every executable built from this project); the empty text
// for any other file or one that cannot be read.
QString FileVersionStr(const QString& path);
