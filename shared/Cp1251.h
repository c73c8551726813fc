#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The Cyrillic Windows code page (CP1251), which files of the earlier Windows programs and names
// written by servers that once ran with a CP1251 locale are in. Our own texts are UTF-8.

// The text of CP1251 bytes; nullopt when a byte has no character in the code page (0x98).
std::optional<QString> DecodeCp1251(QByteArrayView bytes);

// CP1251 bytes of the text; a character the code page lacks becomes "?".
QByteArray EncodeCp1251(const QString& text);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(QByteArrayView bytes);

// The text of bytes from outside that should be UTF-8: UTF-8 as is; otherwise CP1251 where every
// byte decodes, else UTF-8 with each invalid sequence replaced. `converted` tells whether the
// bytes were anything but valid UTF-8.
QString DecodeOutsideText(QByteArrayView bytes, bool* converted = nullptr);
