/*
 * Gathers 1C:Enterprise infobases from two kinds of sources into one list of OneCBase records. The
 * 7.7 ones come from a registry key of the Wine prefix, the 8 ones from list files in the given
 * homes. ListOneCBases picks the sources by mode; Read8Bases walks the homes with one ListReader,
 * which reads files through ReadSmallFile, parses them with ReadBaseList and drops repeats. A
 * source that is missing or can't be read adds nothing and raises no error, so an empty result
 * doesn't tell why it is empty.
 */
#include "manager/data/OneCBases.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringConverter>

#include "shared/WineAccountRegistry.h"
#include "shared/WinePaths.h"

namespace {

const QString TitlesKey = QStringLiteral("\\Software\\1C\\1Cv7\\7.7\\Titles");

QString typeName(int type)
{
    return type == 0 ? QStringLiteral("Файловая") : QStringLiteral("Клиент-серверная");
}

// The parts of a connection line: Key="value"; pairs, a doubled quote inside a value standing
// for one quote. Keys without regard to case.
QHash<QString, QString> connectionParts(const QString& text)
{
    // At the top of each turn `at` stands where a key begins. For Srvr="s1";Ref="b""x"; the first
    // turn stores srvr as s1 and moves past the semicolon, the second stores ref as b"x.
    QHash<QString, QString> parts;
    int at = 0;
    while (at < text.size()) {
        const int equals = text.indexOf(QLatin1Char('='), at);
        if (equals < 0)
            break;
        const QString key = text.mid(at, equals - at).trimmed().toLower();
        at = equals + 1;
        QString value;
        if (at < text.size() && text[at] == u'"') {
            ++at;
            while (at < text.size()) {
                // A quote followed by another quote is one literal quote and the value goes on; a
                // quote alone closes the value. A value whose closing quote is missing runs to the
                // end of the text.
                if (text[at] == u'"') {
                    if (at + 1 < text.size() && text[at + 1] == u'"') {
                        value += QLatin1Char('"');
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                value += text[at++];
            }
            // Whatever stands between the closing quote and the next semicolon is skipped.
            // Semicolons inside the quotes were consumed above, so they don't split the value.
            const int semicolon = text.indexOf(QLatin1Char(';'), at);
            at = semicolon < 0 ? int(text.size()) : semicolon + 1;
        } else {
            const int semicolon = text.indexOf(QLatin1Char(';'), at);
            value = text.mid(at, semicolon < 0 ? -1 : semicolon - at).trimmed();
            at = semicolon < 0 ? int(text.size()) : semicolon + 1;
        }
        // The first of two equal keys wins, and a pair without a key is dropped.
        if (!key.isEmpty() && !parts.contains(key))
            parts.insert(key, value);
    }
    return parts;
}

// The size check keeps a lone "/" as the root folder, while "/srv/base//" becomes "/srv/base".
QString withoutTrailingDelimiter(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))))
        folder.chop(1);
    return folder;
}

// The lists read so far and what they gave, each list file and each infobase once.
class ListReader
{
public:
    void readFile(const QString& path, int step)
    {
        // The canonical path resolves links, so a list reached by two routes counts as one file.
        // It is empty for a file that doesn't exist.
        const QString file = QFileInfo(path).canonicalFilePath();
        if (file.isEmpty() || m_files.contains(file))
            return;
        // Noted before the read, so a file that can't be read isn't tried again either.
        m_files.insert(file);
        const std::optional<QByteArray> text = ReadSmallFile(file);
        if (!text)
            return;
        for (const OneCBase& base : ReadBaseList(*text, step)) {
            // A newline can't occur in any of the three parts, because the lists are split at
            // newlines; the joined text is therefore unambiguous.
            const QString identity =
                base.version + QLatin1Char('\n') + base.name + QLatin1Char('\n') + base.connection;
            if (!m_bases.contains(identity)) {
                m_bases.insert(identity);
                bases << base;
            }
        }
    }
    void readFolder(const QString& folder, const QStringList& patterns, int step)
    {
        const QDir dir(folder);
        if (!dir.exists())
            return;
        // Sorting by name makes the order of the infobases, and which of two equal ones is kept,
        // the same on every read.
        for (const QFileInfo& file : dir.entryInfoList(patterns, QDir::Files | QDir::Readable, QDir::Name))
            readFile(file.filePath(), step);
    }

    QList<OneCBase> bases;

private:
    QSet<QString> m_files;
    QSet<QString> m_bases;
};

} // namespace

std::optional<QByteArray> ReadSmallFile(const QString& path)
{
    // Only a regular file, wherever a link points: a device never ends, a pipe never opens.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asking for one byte more than the limit tells a file of exactly the limit, which passes,
    // from a longer one, without relying on the size reported beforehand.
    QByteArray text = file.read(SmallFileLimit + 1);
    if (text.size() > SmallFileLimit)
        return std::nullopt; // far larger than any list 1C:Enterprise writes
    return text;
}

QList<OneCBase> ReadBaseList(const QByteArray& file, int step)
{
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(file);
    // A byte-order mark left in place would stand before the first "[" and hide that section's
    // title.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<OneCBase> bases;
    QString title;
    bool inSection = false;
    int sectionBase = -1;   // the infobase of the current section, once its Connect line was read
    QString sectionVersion; // a launcher's "Version=8.0" or "=8.1", before or after the Connect line
    const auto versionOf = [step] {
        return step == 1 ? QStringLiteral("8.0") : step == 2 ? QStringLiteral("8.1") : QStringLiteral("8.2");
    };
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of a file with Windows line ends.
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')) && line.size() >= 2) {
            title = line.mid(1, line.size() - 2);
            inSection = true;
            // Each title starts afresh; otherwise a Version line of this section would change the
            // infobase of the one before.
            sectionBase = -1;
            sectionVersion.clear();
            continue;
        }
        if (!inSection)
            continue; // nothing belongs to a section yet
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        // Values other than these two are ignored, so a launcher's entry saying "8.3" keeps
        // version "8.2" and picture 3.
        if (key == u"version" && step == 3) {
            // A launcher's entry may be for an older platform.
            if (value == u"8.0" || value == u"8.1") {
                sectionVersion = value;
                // The Version line came after Connect, so the record already in the list is
                // changed in place. When it comes first, sectionVersion carries it to the Connect
                // line.
                if (sectionBase >= 0) {
                    bases[sectionBase].version = value;
                    bases[sectionBase].picture = value == u"8.0" ? 1 : 2;
                }
            }
            continue;
        }
        if (key != u"connect" || sectionBase >= 0)
            continue; // one infobase per section
        const QHash<QString, QString> parts = connectionParts(value);
        OneCBase base;
        base.name = title;
        base.version = sectionVersion.isEmpty() ? versionOf() : sectionVersion;
        base.picture = sectionVersion.isEmpty() ? step : sectionVersion == u"8.0" ? 1 : 2;
        base.connection = value;
        // An infobase without its place names nothing a task can work on.
        if (!parts.value(QStringLiteral("file")).trimmed().isEmpty()) {
            // File is looked at before Srvr and Ref, so a line that names both kinds gives a file
            // infobase.
            base.type = 0;
            base.path = withoutTrailingDelimiter(parts.value(QStringLiteral("file")));
        } else if (!parts.value(QStringLiteral("srvr")).trimmed().isEmpty() &&
                   !parts.value(QStringLiteral("ref")).trimmed().isEmpty()) {
            base.type = 1;
            base.cluster = parts.value(QStringLiteral("srvr"));
            base.baseInCluster = parts.value(QStringLiteral("ref"));
        } else {
            continue; // a web infobase or a damaged line: nothing a task can work on
        }
        base.typeName = typeName(base.type);
        // Set only once a usable infobase was found: a Connect line rejected above leaves it at
        // -1, and a later Connect line of the same section still gets its turn.
        sectionBase = int(bases.size());
        bases << base;
    }
    return bases;
}

QList<OneCBase> Read77Bases(WineAccountRegistry& registry)
{
    QList<OneCBase> bases;
    if (!registry.openKey(TitlesKey))
        return bases;
    for (const QString& name : registry.valueNames(TitlesKey)) {
        // In this key the value's name holds the folder and its data holds the title, the reverse
        // of what one might expect.
        QString folder = UnixPathOf(name.trimmed(), registry.prefix());
        if (folder.isEmpty())
            continue;
        // The delimiter follows the folder's own style: "/home/u/db" gets a slash, while a folder
        // with backslashes, with both or with neither gets a backslash.
        const QChar delimiter = folder.contains(QLatin1Char('/')) && !folder.contains(QLatin1Char('\\'))
                                    ? QLatin1Char('/')
                                    : QLatin1Char('\\');
        if (!folder.endsWith(delimiter))
            folder += delimiter;
        OneCBase base;
        base.picture = 0;
        base.version = QStringLiteral("7.7");
        base.name = registry.value(TitlesKey, name).value_or(QVariant()).toString();
        // The file is looked for under a copy with forward slashes, because replace changes the
        // string it is called on and `folder` must keep its own form for the record.
        base.type = QFileInfo::exists(QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/')) +
                                      QStringLiteral("1Cv7.DBA"))
                        ? 1
                        : 0;
        base.typeName = typeName(base.type);
        base.connection = folder;
        base.path = folder;
        bases << base;
    }
    return bases;
}

QStringList CommonListsOf(const QByteArray& settingsFile, const QString& folder)
{
    // 1C:Enterprise writes the file in UTF-16LE on Windows; on Linux it may be either.
    QString text;
    if (settingsFile.startsWith("\xFF\xFE")) {
        auto decode = QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        // The two bytes of the mark are cut off first, so they can't become part of the first key.
        text = decode(settingsFile.mid(2));
    } else {
        auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decode(settingsFile);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    }
    QStringList lists;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 ||
            line.left(equals).trimmed().compare(QLatin1String("CommonInfoBases"), Qt::CaseInsensitive) != 0)
            continue;
        const QString path = line.mid(equals + 1).trimmed();
        // An absolute path passes through absoluteFilePath unchanged, so only relative ones depend
        // on `folder`.
        if (!path.isEmpty())
            lists << QDir(folder).absoluteFilePath(path);
    }
    return lists;
}

QList<OneCBase> Read8Bases(const QStringList& homes)
{
    // One reader serves all homes, so an infobase listed in two of them appears once, at the place
    // where it was found first.
    ListReader reader;
    for (const QString& home : homes) {
        const QDir oneC(home + QStringLiteral("/.1C"));
        reader.readFolder(oneC.filePath(QStringLiteral("1cv8")), {QStringLiteral("v8ib.lst")}, 1);
        reader.readFolder(oneC.filePath(QStringLiteral("1cv81")), {QStringLiteral("*.v8i")}, 2);
        const QString launcher = oneC.filePath(QStringLiteral("1cestart"));
        reader.readFolder(launcher, {QStringLiteral("*.v8i")}, 3);
        if (const std::optional<QByteArray> settings =
                ReadSmallFile(launcher + QStringLiteral("/1cestart.cfg")))
            for (const QString& list : CommonListsOf(*settings, launcher))
                reader.readFile(list, 3);
    }
    return reader.bases;
}

QStringList BaseListHomes(const QString& ownHome)
{
    QStringList homes{ownHome};
    // For root itself the second home would normally repeat the first. getpwuid returns null when
    // there is no such account, and its record lies in static storage, so the folder is copied out
    // at once.
    if (::geteuid() != 0)
        if (const passwd* root = ::getpwuid(0))
            homes << QFile::decodeName(root->pw_dir);
    return homes;
}

QList<OneCBase> ListOneCBases(int mode, WineAccountRegistry& registry, const QStringList& homes)
{
    QList<OneCBase> bases;
    // Mode 3 takes both branches, 7.7 first; a mode outside 1 to 3 takes neither and gives an
    // empty list.
    if (mode == 1 || mode == 3)
        bases += Read77Bases(registry);
    if (mode == 2 || mode == 3)
        bases += Read8Bases(homes);
    return bases;
}
