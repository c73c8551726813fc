#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The text of a Wine registry file (a prefix's user.reg): the line "WINE REGISTRY Version 2" and
// comments, then one section per key, "[Software\\1C\\1Cv7] 1700000000", holding values
// "name"="text" and "name"=dword:0000000a. Names and texts are escaped as Wine escapes them
// ("\\", "\"", "\x0431" for a character past ASCII). Key names are relative to the file's root
// and match without regard to case; a key exists when it has a section or a key below it has one.
// A change rewrites only the lines of the section it touches: every other byte stays as it was.
class WineRegistryText final
{
public:
    // nullopt when the text is not a Wine registry file.
    static std::optional<WineRegistryText> Parse(const QByteArray& text);
    // The smallest file Wine reads: its header, no keys.
    static WineRegistryText Empty();

    QByteArray text() const;

    bool hasKey(const QString& key) const;
    QStringList valueNames(const QString& key) const;
    QStringList subKeys(const QString& key) const;
    // A text (also an expandable one) or dword value; nullopt when there is none or it is of
    // another type.
    std::optional<QVariant> value(const QString& key, const QString& name) const;

    // Both mark the section changed at `secondsSinceEpoch`, as Wine does. False when the key name
    // is empty.
    bool createKey(const QString& key, qint64 secondsSinceEpoch);
    bool setValue(const QString& key, const QString& name, const QVariant& value, qint64 secondsSinceEpoch);

    // Wine's escaping of a name or text; `special` are the delimiters escaped besides "\".
    static QByteArray Escape(const QString& text, const char* special);
    // Reads an escaped text from `at` up to the unescaped `end` (or the end of the line) and leaves
    // `at` after it.
    static QString Unescape(const QString& line, qsizetype& at, QChar end);

private:
    struct Section
    {
        QString key;             // as it reads, "\" between the names
        QByteArray header;       // the "[...]" part of the section's first line, as written
        QByteArray first;        // the section's first line: the header and the time of change
        QList<QByteArray> lines; // the lines after it, each with its line break
        bool added = false;      // new in this text: a blank line goes before it
    };
    struct Value
    {
        QString name;
        QString data; // the text after "="
    };

    static QString cleanKey(const QString& key);
    static std::optional<Value> parseValue(const QByteArray& line);
    qsizetype sectionOf(const QString& cleanKey) const;
    static void touch(Section& section, qint64 secondsSinceEpoch);
    static QByteArray timeLine(qint64 secondsSinceEpoch);

    QByteArray m_head; // the lines before the first section
    QList<Section> m_sections;
};
