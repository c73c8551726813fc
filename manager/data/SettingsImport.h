#pragma once

#include <QByteArrayView>
#include <QStringList>

class TDM;

// Brings the tasks and groups of the earlier version's settings file ("init.db": the tables
// ARHSETTING, one row per task or group, and GLOBSET, name and value pairs) into the store. The
// old file is only read; its texts are read with DecodeOldText. A task that names a Windows path
// (a drive "C:\…" or a share "\\server\…") in a path its kind uses comes in inactive, with a
// line in the import's log and in the program's log, so that it does not fail at its first run.
// Returns the lines of the import's log, from "Начало импорта." to "Конец импорта.".
QStringList ImportOldSettings(TDM& dm, const QString& file);

// A text of the earlier version, which wrote CP1251 and, in later builds, UTF-8. Short CP1251
// texts can be well-formed UTF-8 by accident ("Сё" is the bytes of "Ѹ"), so the bytes are taken as
// UTF-8 only when they are well-formed and every character is one a Russian text is made of:
// ASCII, the Cyrillic letters of today's alphabets, Latin letters with marks and the usual
// typographic signs. Anything else is CP1251; bytes CP1251 has no character for leave UTF-8.
QString DecodeOldText(QByteArrayView bytes);
