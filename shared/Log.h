#pragma once

#include <QString>

// The program's log (LogFile), written only while the marker file DebugFlagFile exists, so that an
// administrator switches logging on and off at run time by creating or deleting that file.
// Each line is "dd.MM.yyyy H:mm:ss;" followed by the text; a new file starts with ";Create log".

// Writes the text to standard error (journald keeps it for a service).
void DebugOut(const QString& text);

// Creates LogFile with its first line when it does not exist; false only when that failed.
bool CreateLog();

// Appends one line to the log when logging is on. Safe from any thread: calls are serialised,
// so no line is lost between threads. Never throws; a line that cannot be written is lost.
void WriteLog(const QString& text) noexcept;
