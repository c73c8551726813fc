/*
 * Reads, queries and edits the registry text while keeping the original bytes. Parse cuts the text
 * into a head and sections of raw lines, and text() joins them again, so whatever was not edited
 * comes out as it went in. Only the section keys are decoded up front; value lines are decoded by
 * parseValue each time a lookup or a change walks them. A change swaps or inserts raw lines in one
 * section and then calls touch, which rebuilds that section's first line and its time. Keys pass
 * through cleanKey before they are compared, so both sides have the same form.
 */
#include "shared/WineRegistryText.h"

#include <cstring>

namespace {

const QByteArray Signature = "WINE REGISTRY Version 2";
// Seconds from 1601 (Windows file times) to 1970.
constexpr qint64 EpochDifference = 11644473600LL;

// The lines of the text, each with its line break; a line that ends in "\" goes on in the next
// (the long data of a binary value).
QList<QByteArray> logicalLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype end = text.indexOf('\n', at);
        // A last line without a line break is taken to the end of the text and stays without one.
        const QByteArray line = text.mid(at, end < 0 ? -1 : end - at + 1);
        at = end < 0 ? text.size() : end + 1;
        if (!lines.isEmpty() && lines.last().trimmed().endsWith('\\') && !lines.last().startsWith('['))
            lines.last() += line;
        else
            lines << line;
    }
    return lines;
}

bool isSectionLine(const QByteArray& line)
{
    return line.trimmed().startsWith('[');
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QByteArray WineRegistryText::Escape(const QString& text, const char* special)
{
    // Indexed by the character code: 10 finds "n" and is written \n. A dot means there is no
    // letter, and the code goes out as three octal digits, so 1 becomes \001.
    static const char letters[33] = ".......abtnvfr.............e....";
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Works on UTF-16 units, so a character outside the basic plane becomes two escapes. The
        // padding to four digits matters because Unescape takes up to four: an unpadded \xe9
        // followed by the text "a" would be read as one longer code.
        if (u > 127) {
            out += QStringLiteral("\\x%1").arg(unsigned(u), 4, 16, QLatin1Char('0')).toLatin1();
        } else if (u < 32) {
            if (letters[u] != '.')
                out += QByteArray("\\") + letters[u];
            else
                out += QStringLiteral("\\%1").arg(unsigned(u), 3, 8, QLatin1Char('0')).toLatin1();
        } else {
            // The code is at least 32 here, so strchr cannot match the zero that ends `special`.
            if (u == u'\\' || std::strchr(special, char(u)) != nullptr)
                out += '\\';
            out += char(u);
        }
    }
    return out;
}

// Undoes Escape and also takes shorter forms: one to four hex digits after \x, one to three octal
// digits. With \x41 it gives "A". A backslash that is the last character of the line stands for
// itself.
QString WineRegistryText::Unescape(const QString& line, qsizetype& at, QChar end)
{
    QString out;
    while (at < line.size() && line[at] != end && line[at] != u'\n') {
        if (line[at] == u'\\' && at + 1 < line.size()) {
            const QChar c = line[++at];
            // Zero means that the character is not one of the letter escapes.
            const char16_t letter = c.unicode() == u'a'   ? 7
                                    : c.unicode() == u'b' ? 8
                                    : c.unicode() == u't' ? 9
                                    : c.unicode() == u'n' ? 10
                                    : c.unicode() == u'v' ? 11
                                    : c.unicode() == u'f' ? 12
                                    : c.unicode() == u'r' ? 13
                                    : c.unicode() == u'e' ? 27
                                                          : 0;
            if (letter != 0) {
                out += QChar(letter);
                ++at;
                continue;
            }
            // An "x" with no hex digit after it falls through to the end of the loop and is kept
            // as a plain "x".
            if (c == u'x' && at + 1 < line.size() && isHex(line[at + 1])) {
                ++at;
                char16_t code = 0;
                for (int digits = 0; digits < 4 && at < line.size() && isHex(line[at]); ++digits)
                    code = char16_t(code * 16 + QString(line[at++]).toUInt(nullptr, 16));
                out += QChar(code);
                continue;
            }
            if (c >= u'0' && c <= u'7') {
                char16_t code = 0;
                for (int digits = 0; digits < 3 && at < line.size() && line[at] >= u'0' && line[at] <= u'7';
                     ++digits)
                    code = char16_t(code * 8 + (line[at++].unicode() - u'0'));
                out += QChar(code);
                continue;
            }
            // Any other escaped character stands for itself.
        }
        out += line[at++];
    }
    // Steps over the delimiter only when there is one; a text cut off by the end of the line
    // leaves `at` there.
    if (at < line.size() && line[at] == end)
        ++at;
    return out;
}

std::optional<WineRegistryText> WineRegistryText::Parse(const QByteArray& text)
{
    const QList<QByteArray> lines = logicalLines(text);
    // The first line must equal the signature apart from spaces around it, so an empty text or
    // another format version is refused.
    if (lines.isEmpty() || lines.first().trimmed() != Signature)
        return std::nullopt;
    WineRegistryText parsed;
    for (const QByteArray& line : lines) {
        if (!isSectionLine(line)) {
            // The signature line takes this way too, so the head holds everything text() must put
            // before the first key.
            if (parsed.m_sections.isEmpty())
                parsed.m_head += line;
            else
                parsed.m_sections.last().lines << line;
            continue;
        }
        const QString decoded = QString::fromUtf8(line);
        qsizetype at = decoded.indexOf(QLatin1Char('[')) + 1;
        Section section;
        section.key = cleanKey(Unescape(decoded, at, QLatin1Char(']')));
        // Unescape has left `at` past the closing "]", so this cuts off the time that follows and
        // keeps the key's spelling for touch to reuse.
        section.header = decoded.left(at).toUtf8();
        section.first = line;
        parsed.m_sections << section;
    }
    return parsed;
}

WineRegistryText WineRegistryText::Empty()
{
    WineRegistryText empty;
    empty.m_head = Signature + "\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n";
    return empty;
}

QByteArray WineRegistryText::text() const
{
    QByteArray out = m_head;
    for (const Section& section : m_sections) {
        // Sections read from a file carry their blank lines among their raw lines, so only new
        // ones need a separator. After a text with no final line break two are added, after one
        // that ends a line one, after a blank line none.
        if (section.added) {
            // Wine leaves a blank line before each key.
            if (!out.endsWith('\n'))
                out += '\n';
            if (!out.endsWith("\n\n"))
                out += '\n';
        }
        out += section.first;
        for (const QByteArray& line : section.lines)
            out += line;
    }
    return out;
}

// Drops empty parts, so "\Software\\1C\" and "Software\1C" are the same key. The case is kept; the
// comparisons ignore it.
QString WineRegistryText::cleanKey(const QString& key)
{
    return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

// Expects a key from cleanKey. If a file repeats a key, the first section is used for reading and
// for writing alike.
qsizetype WineRegistryText::sectionOf(const QString& clean) const
{
    for (qsizetype i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].key.compare(clean, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Gives nullopt for lines that hold no value: blank ones, comments and "#time=". The default
// value, written "@", gets an empty name.
std::optional<WineRegistryText::Value> WineRegistryText::parseValue(const QByteArray& line)
{
    const QString decoded = QString::fromUtf8(line).trimmed();
    Value value;
    // Past the opening quote or the "@", both one character long.
    qsizetype at = 1;
    if (decoded.startsWith(QLatin1Char('"')))
        value.name = Unescape(decoded, at, QLatin1Char('"'));
    else if (!decoded.startsWith(QLatin1Char('@')))
        return std::nullopt;
    while (at < decoded.size() && decoded[at].isSpace())
        ++at;
    if (at >= decoded.size() || decoded[at] != u'=')
        return std::nullopt;
    value.data = decoded.mid(at + 1).trimmed();
    return value;
}

bool WineRegistryText::hasKey(const QString& key) const
{
    const QString clean = cleanKey(key);
    if (clean.isEmpty())
        return false;
    if (sectionOf(clean) >= 0)
        return true;
    // The closing backslash keeps "Soft" from matching "Software".
    const QString below = clean + QLatin1Char('\\');
    for (const Section& section : m_sections)
        if (section.key.startsWith(below, Qt::CaseInsensitive))
            return true;
    return false;
}

QStringList WineRegistryText::valueNames(const QString& key) const
{
    QStringList names;
    const qsizetype found = sectionOf(cleanKey(key));
    if (found < 0)
        return names;
    for (const QByteArray& line : m_sections[found].lines)
        if (const std::optional<Value> value = parseValue(line))
            names << value->name;
    return names;
}

QStringList WineRegistryText::subKeys(const QString& key) const
{
    const QString clean = cleanKey(key);
    // An empty key stands for the file's root, so the names at the top level are listed.
    const QString below = clean.isEmpty() ? QString() : clean + QLatin1Char('\\');
    QStringList names;
    for (const Section& section : m_sections) {
        // Equal lengths can only mean a section with an empty name compared with the root, which
        // has no name to list.
        if (!section.key.startsWith(below, Qt::CaseInsensitive) || section.key.size() == below.size())
            continue;
        // Takes the next part only: below "Software", the section "Software\1C\1Cv7" gives "1C".
        // Deeper sections repeat that name, hence the check before it is added.
        const QString name = section.key.mid(below.size()).section(QLatin1Char('\\'), 0, 0);
        if (!names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    return names;
}

std::optional<QVariant> WineRegistryText::value(const QString& key, const QString& name) const
{
    const qsizetype found = sectionOf(cleanKey(key));
    if (found < 0)
        return std::nullopt;
    // The first line with this name decides: if its type is not handled the answer is nullopt, and
    // later lines are not tried.
    for (const QByteArray& line : m_sections[found].lines) {
        const std::optional<Value> value = parseValue(line);
        if (!value || value->name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString& data = value->data;
        // An expandable text is returned as stored, its variables not replaced.
        for (const QString& start : {QStringLiteral("\""), QStringLiteral("str(2):\"")})
            if (data.startsWith(start)) {
                qsizetype at = start.size();
                return QVariant(Unescape(data, at, QLatin1Char('"')));
            }
        if (data.startsWith(QLatin1String("dword:"))) {
            bool ok = false;
            // Read as unsigned, so ffffffff gives 4294967295 and not -1.
            const uint number = data.mid(6).toUInt(&ok, 16);
            if (ok)
                return QVariant(qlonglong(number));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QByteArray WineRegistryText::timeLine(qint64 secondsSinceEpoch)
{
    // Counts steps of 100 nanoseconds from 1601, in hex: second 0 of 1970 gives 19db1ded53e8000.
    return "#time=" + QByteArray::number((secondsSinceEpoch + EpochDifference) * 10000000LL, 16) + "\n";
}

// Updates both places that hold the time. A section without a "#time=" line does not get one.
void WineRegistryText::touch(Section& section, qint64 secondsSinceEpoch)
{
    section.first = section.header + ' ' + QByteArray::number(secondsSinceEpoch) + '\n';
    for (QByteArray& line : section.lines)
        if (line.startsWith("#time="))
            line = timeLine(secondsSinceEpoch);
}

bool WineRegistryText::createKey(const QString& key, qint64 secondsSinceEpoch)
{
    const QString clean = cleanKey(key);
    if (clean.isEmpty())
        return false;
    // A key that exists only through the keys below it counts as present: it gets no section and
    // no new time.
    if (hasKey(clean))
        return true;
    Section section;
    section.key = clean;
    section.header = '[' + Escape(clean, "[]") + ']';
    section.lines << timeLine(secondsSinceEpoch);
    section.added = true;
    // Also fills `first`, still empty here, without which text() would write the section with no
    // key line.
    touch(section, secondsSinceEpoch);
    m_sections << section;
    return true;
}

bool WineRegistryText::setValue(const QString& key, const QString& name, const QVariant& value,
                                qint64 secondsSinceEpoch)
{
    const QString clean = cleanKey(key);
    if (clean.isEmpty())
        return false;
    if (sectionOf(clean) < 0) {
        // A key implied by the keys below it gets its own section now that it holds a value.
        Section section;
        section.key = clean;
        section.header = '[' + Escape(clean, "[]") + ']';
        section.lines << timeLine(secondsSinceEpoch);
        section.added = true;
        m_sections << section;
    }
    // Looked up after the possible append, which may move the list's elements; no section is added
    // while the reference is in use.
    Section& section = m_sections[sectionOf(clean)];
    const int type = value.typeId();
    const bool number = type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
                        type == QMetaType::ULongLong || type == QMetaType::Bool;
    // Numbers are stored as 32 bits in eight hex digits: 10 becomes 0000000a, and -1 becomes
    // ffffffff, which value() reads back as 4294967295.
    const QByteArray data =
        number ? "dword:" + QByteArray::number(quint32(value.toLongLong()), 16).rightJustified(8, '0')
               : '"' + Escape(value.toString(), "\"") + '"';
    qsizetype last = -1; // the last line that is not blank
    for (qsizetype i = 0; i < section.lines.size(); ++i) {
        const std::optional<Value> existing = parseValue(section.lines[i]);
        if (existing && existing->name.compare(name, Qt::CaseInsensitive) == 0) {
            // The name keeps the spelling it was first written with.
            section.lines[i] =
                (existing->name.isEmpty() ? QByteArray("@") : '"' + Escape(existing->name, "\"") + '"') +
                '=' + data + '\n';
            touch(section, secondsSinceEpoch);
            return true;
        }
        if (!section.lines[i].trimmed().isEmpty())
            last = i;
    }
    // The file's last line may lack its break, and the new value would otherwise run on in the
    // same line.
    if (last >= 0 && !section.lines[last].endsWith('\n'))
        section.lines[last] += '\n';
    // Goes before the blank lines that separate this key from the next. With a time line, one
    // value and a blank line, `last` is 1 and the value is inserted at 2. With no lines at all it
    // is inserted at 0.
    section.lines.insert(last + 1, (name.isEmpty() ? QByteArray("@") : '"' + Escape(name, "\"") + '"') + '=' +
                                       data + '\n');
    touch(section, secondsSinceEpoch);
    return true;
}
