#pragma once

#include <QByteArray>
#include <QString>

// The reversible encoding under which the store keeps every secret. The stored form is fixed:
// changing the algorithm or the key makes every stored password unreadable.
//
// An encoded text holds only characters of a 64-character set (digits, Latin letters, "+", "/").
// The characters of a 16-character key carry the data, two per byte; the other 48 are noise
// scattered between them.

// The character set every key and every encoded text is made of.
inline constexpr const char* PasswordCharacterSet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

// What decoding returns for an unusable input or key: one character of code 1.
QString DecodeFailureValue();

// True when the key has at least 16 characters, all different, all from the character set.
bool IsValidPasswordKey(const QString& key);

// `count` characters drawn from `set` without repetition, in the order drawn.
QString RandomPick(const QString& set, int count);

// Encodes the bytes under the key with fewest..most noise characters between the data characters.
// Empty for a bad key.
QString EncodeText(const QByteArray& plain, const QString& key, int fewestFillers, int mostFillers);

// The bytes encoded in the text; the failure value (as its one byte) for a bad key or an odd
// number of key characters.
QByteArray DecodeText(const QString& encoded, const QString& key);

// The key in force for this process: the contents of the file "key" in the data folder when it
// exists, else the built-in key. A key file that does not hold a valid key makes the key unusable
// rather than falling back: passwords stored under a custom key must never be read or overwritten
// under another one. PasswordKeyError() then says why.
struct PasswordKey
{
    QString key;
    QString error; // empty when the key is usable
};
PasswordKey LoadPasswordKey(const QString& keyFile);
const PasswordKey& ActivePasswordKey();
QString PasswordKeyError();

// Texts are UTF-8 bytes underneath. Blank text (only blanks and control characters) encodes to
// the empty text; blank input decodes to the empty text; a failure value passes through.
QString EncodePassword(const QString& text);
QString DecodePassword(const QString& encoded);
QString EncodePassword(const QString& text, const QString& key);
QString DecodePassword(const QString& encoded, const QString& key);
