/*
 * Turns bytes into text and back by writing each byte as two characters of a key, low half first,
 * with random characters from outside the key strewn between them. Both directions turn their own
 * copy of the key by one place after each data character, so decoding has to walk the text from
 * its start. EncodePassword() and DecodePassword() wrap this for UTF-8 text, under a given key or
 * the one ActivePasswordKey() loads on first use.
 */
#include "shared/PasswordCodec.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "shared/Paths.h"

namespace {

// The built-in key, used where the data folder holds no "key" file.
constexpr const char* BuiltInPasswordKey = "Kq6Hb5FlA7bKv6Dp";
// Half a byte has 16 values, and each needs its own position in the key.
constexpr int KeyLength = 16;

QString characterSet()
{
    return QString::fromLatin1(PasswordCharacterSet);
}

QString fillerSet(const QString& key)
{
    // Fillers share no character with the key; that alone lets DecodeText() tell them from data.
    QString fillers;
    for (const QChar c : characterSet())
        if (!key.contains(c))
            fillers += c;
    return fillers;
}

void rotateRight(QString& table)
{
    // "abcd" becomes "dabc".
    table = table.right(1) + table.left(table.size() - 1);
}

int randomBelow(int bound)
{
    return bound <= 0 ? 0 : int(QRandomGenerator::global()->bounded(bound));
}

bool isBlank(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= ' '; });
}

} // namespace

QString DecodeFailureValue()
{
    return QString(QChar(1));
}

bool IsValidPasswordKey(const QString& key)
{
    if (key.size() < KeyLength)
        return false;
    const QString set = characterSet();
    // Looking only past i is enough: a repeated character is caught at its first occurrence.
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (!set.contains(key[i]) || key.indexOf(key[i], i + 1) >= 0)
            return false;
    }
    return true;
}

QString RandomPick(const QString& set, int count)
{
    // Drawn characters leave this copy, so none repeats; a count beyond the set's size yields the
    // whole set in random order.
    QString left = set;
    QString picked;
    for (int i = 0; i < count && !left.isEmpty(); ++i) {
        const int at = randomBelow(int(left.size()));
        picked += left[at];
        left.remove(at, 1);
    }
    return picked;
}

QString EncodeText(const QByteArray& plain, const QString& key, int fewestFillers, int mostFillers)
{
    if (mostFillers < fewestFillers)
        std::swap(mostFillers, fewestFillers);
    fewestFillers = std::max(fewestFillers, 0);
    mostFillers = std::min(mostFillers, 100);
    if (!IsValidPasswordKey(key))
        return {};

    const QString fillers = fillerSet(key);
    QString table = key;
    QString core;
    core.reserve(plain.size() * 2);
    for (const char ch : plain) {
        const auto byte = static_cast<unsigned char>(ch);
        // With the key "0123456789ABCDEF", byte 0x41 gives "1" (position 1), then "3" (position 4
        // after one turn). A second 0x41 gives "F1".
        core += table[byte & 0x0F];
        rotateRight(table);
        core += table[byte >> 4];
        rotateRight(table);
    }

    const int spread = mostFillers - fewestFillers;
    // randomBelow() excludes its bound: limits 0 and 5 give 1 to 5 fillers in front and 0 to 4
    // after each data character.
    QString result = RandomPick(fillers, fewestFillers + randomBelow(spread) + 1);
    for (const QChar c : core) {
        result += c;
        result += RandomPick(fillers, fewestFillers + randomBelow(spread));
    }
    return result;
}

QByteArray DecodeText(const QString& encoded, const QString& key)
{
    const QByteArray failure(1, '\x01');
    if (!IsValidPasswordKey(key))
        return failure;

    QString kept;
    for (const QChar c : encoded)
        if (key.contains(c))
            kept += c;
    if (kept.size() % 2 != 0)
        return failure;

    QString table = key;
    QByteArray bytes;
    bytes.reserve(kept.size() / 2);
    for (qsizetype i = 0; i < kept.size(); i += 2) {
        const auto low = table.indexOf(kept[i]);
        rotateRight(table);
        const auto high = table.indexOf(kept[i + 1]);
        rotateRight(table);
        // Text that encoding did not produce may name positions past 15 under a longer key;
        // only the low 4 bits of each half fit into the byte.
        bytes += char((low & 0x0F) | ((high & 0x0F) << 4));
    }
    return bytes;
}

PasswordKey LoadPasswordKey(const QString& keyFile)
{
    if (!QFileInfo::exists(keyFile))
        return {QString::fromLatin1(BuiltInPasswordKey), {}};
    QFile file(keyFile);
    // A file that exists but cannot be read gives an empty key, which IsValidPasswordKey()
    // rejects, so encoding and decoding both fail.
    if (!file.open(QIODevice::ReadOnly))
        return {{},
                QStringLiteral("Не удалось прочитать файл ключа паролей ") + keyFile + QStringLiteral(": ") +
                    file.errorString()};
    const QString key = QString::fromLatin1(file.read(4096)).trimmed();
    // The length is tested separately, because IsValidPasswordKey() also accepts longer keys.
    if (key.size() != KeyLength || !IsValidPasswordKey(key))
        return {{},
                QStringLiteral("Файл ключа паролей ") + keyFile +
                    QStringLiteral(" должен содержать ровно 16 различных символов из набора 0-9, A-Z, a-z, "
                                   "\"+\", \"/\"")};
    return {key, {}};
}

const PasswordKey& ActivePasswordKey()
{
    // Loaded once per process; a key file changed later takes effect after a restart.
    static const PasswordKey key = LoadPasswordKey(PasswordKeyFile());
    return key;
}

QString PasswordKeyError()
{
    return ActivePasswordKey().error;
}

QString EncodePassword(const QString& text, const QString& key)
{
    // Tested before the key is used, so an empty result for text that is not blank means an
    // unusable key.
    if (isBlank(text))
        return {};
    return EncodeText(text.toUtf8(), key, 0, 5);
}

QString DecodePassword(const QString& encoded, const QString& key)
{
    if (encoded.trimmed().isEmpty())
        return {};
    return QString::fromUtf8(DecodeText(encoded, key));
}

QString EncodePassword(const QString& text)
{
    return EncodePassword(text, ActivePasswordKey().key);
}

QString DecodePassword(const QString& encoded)
{
    return DecodePassword(encoded, ActivePasswordKey().key);
}
