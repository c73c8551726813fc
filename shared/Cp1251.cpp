/*
 * Converts between QString and windows-1251 through one table for the upper 128 bytes, and decodes
 * text of unknown encoding by trying UTF-8 first, then windows-1251. Bytes below 0x80 bypass the
 * table.
 */
#include "shared/Cp1251.h"

#include <array>

#include <QStringDecoder>

namespace {

// Bytes 0x80 to 0xFF; 0xFFFD marks the one byte without a character.
constexpr std::array<char16_t, 128> UpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

} // namespace

std::optional<QString> DecodeCp1251(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        // Byte 0xC0 reads index 0x40 and gives U+0410; byte 0x98 reads the entry without a
        // character, which fails the whole text.
        const char16_t c = value < 0x80 ? char16_t(value) : UpperHalf[value - 0x80];
        if (c == 0xFFFD)
            return std::nullopt;
        text += QChar(c);
    }
    return text;
}

QByteArray EncodeCp1251(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            bytes += char(c.unicode());
            continue;
        }
        const auto found = std::find(UpperHalf.cbegin(), UpperHalf.cend(), c.unicode());
        // The position found gives the byte back: U+0410 at index 64 becomes 0xC0. U+FFFD needs
        // its own test, since it stands in the table as a filler and would come out as 0x98.
        bytes += found == UpperHalf.cend() || c.unicode() == 0xFFFD
                     ? '?'
                     : char(0x80 + (found - UpperHalf.cbegin()));
    }
    return bytes;
}

bool IsValidUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when the result is turned into a QString, so hasError() has an answer only
    // after this line. Stateless makes a sequence cut off at the end an error too.
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

QString DecodeOutsideText(QByteArrayView bytes, bool* converted)
{
    // UTF-8 goes first as the stricter test: windows-1251 refuses just the byte 0x98 and could
    // turn UTF-8 Russian into wrong letters.
    const bool utf8 = IsValidUtf8(bytes);
    if (converted)
        *converted = !utf8;
    if (utf8)
        return QString::fromUtf8(bytes);
    if (std::optional<QString> text = DecodeCp1251(bytes))
        return *text;
    // Neither fits, as with 0x98 alone: bad bytes become U+FFFD, and converted stays true.
    return QString::fromUtf8(bytes);
}
