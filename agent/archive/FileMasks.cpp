/*
 * Masks become anchored regular expressions that serve two kinds of selection. Exclude masks are
 * compiled once and tested against whole paths. An include mask is split at its last slash: the
 * folder part is resolved from "/" one part at a time, and the rest is tested against the names
 * met while walking the folders found. Names travel in pairs, decoded text for matching and
 * messages and raw bytes for system calls, so a name that is not UTF-8 can still be opened. The
 * last functions turn a found path into the name stored in the archive and cut it to length.
 */
#include "agent/archive/FileMasks.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "shared/Cp1251.h"
#include "shared/Paths.h"

namespace {

// A mask as a regular expression over the whole text. A final ".*" also matches no extension at
// all, so "*.*" is every name.
QString globToRegex(QString mask, bool slashInStar)
{
    // Only file-name patterns get this: "report.*" is cut to "report" here and gets an optional
    // extension at the end, so it matches both "report" and "report.txt". In an exclude mask ".*"
    // still needs a real dot.
    const bool anyExtension = !slashInStar && mask.endsWith(QStringLiteral(".*"));
    if (anyExtension)
        mask.chop(2);
    QString regex;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == QLatin1Char('*')) {
            regex += slashInStar ? QStringLiteral(".*") : QStringLiteral("[^/]*");
        } else if (c == QLatin1Char('?')) {
            regex += slashInStar ? QStringLiteral(".") : QStringLiteral("[^/]");
        } else if (c == QLatin1Char('[')) {
            // The search starts two characters on, so a "]" right after the "[" belongs to the
            // set: "[]x]" is the set of "]" and "x".
            const qsizetype close = mask.indexOf(QLatin1Char(']'), i + 2);
            // A "[" that is never closed stands for itself, and the scan goes on with the next
            // character.
            if (close < 0) {
                regex += QStringLiteral("\\[");
                continue;
            }
            QString set = mask.mid(i + 1, close - i - 1);
            const bool negated = set.startsWith(QLatin1Char('!'));
            if (negated)
                set.remove(0, 1);
            QString body;
            // The "-" stays bare so that "a-z" remains a range; the other characters are escaped,
            // so a "^" or "\" in the set has no special meaning.
            for (const QChar s : set)
                body += s == QLatin1Char('-') ? QStringLiteral("-") : QRegularExpression::escape(QString(s));
            regex += QLatin1Char('[') + (negated ? QStringLiteral("^") : QString()) + body + QLatin1Char(']');
            // Continues from the closing bracket; the loop's own step then moves past it.
            i = close;
        } else {
            regex += QRegularExpression::escape(QString(c));
        }
    }
    if (anyExtension)
        regex += QStringLiteral("(\\.[^/]*)?");
    // "\z" matches at the very end only, while "$" would also accept a name that has a line feed
    // after the matched part.
    return QStringLiteral("\\A") + regex + QStringLiteral("\\z");
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A folder as the file system and as text have it; both end with "/".
struct Folder
{
    QString path;
    QByteArray localPath;
};

// One name in a folder. `localName` holds the bytes as read and is the one to build paths for
// system calls from; `name` is its decoded text, used for matching and sorting.
struct Entry
{
    QString name;
    QByteArray localName;
    bool converted = false;
    bool isFolder = false; // a real folder, not a link to one
    bool isLinkToFolder = false;
};

// The entries of a folder sorted by name (so that archives of the same files come out alike);
// false with errno set when the folder cannot be read.
bool readFolder(const QByteArray& localPath, QList<Entry>& entries)
{
    DIR* dir = ::opendir(localPath.constData());
    if (!dir)
        return false;
    // The descriptor belongs to `dir` and is closed with it. Looking entries up relative to it
    // spares building a full path for each one.
    const int fd = ::dirfd(dir);
    // readdir returns null both at the end and on an error, and only errno tells them apart. It
    // must be zero before each call, so it is cleared again below after fstatat may have set it.
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        Entry entry;
        entry.localName = name;
        entry.name = DecodeOutsideText(name, &entry.converted);
        struct stat info
        {
        };
        // The type from the entry itself: nothing is opened to find it out.
        if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(info.st_mode)) {
                entry.isFolder = true;
            } else if (S_ISLNK(info.st_mode)) {
                struct stat target
                {
                };
                // Flags of 0 follow the link. A broken link fails here and stays an ordinary
                // entry, which SelectFiles treats like a file.
                entry.isLinkToFolder =
                    ::fstatat(fd, item->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
            }
        }
        // An entry whose type could not be read is kept with both folder flags false, so it is
        // still offered as a file instead of vanishing silently.
        entries.append(entry);
        errno = 0;
    }
    // Saved at once, because closedir and the sort may change errno, and callers read it after a
    // false result.
    const int code = errno;
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    errno = code;
    return code == 0;
}

// Follows links, unlike the walk in SelectFiles: a folder named in the mask may itself be a link.
bool isFolder(const QByteArray& localPath)
{
    struct stat info
    {
    };
    return ::stat(localPath.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folders that `parts` name below `start`, each part matched without regard to case (a part
// that exists as written is taken as it is).
QList<Folder> matchingFolders(const Folder& start, const QStringList& parts, const SelectionReport& report)
{
    // Each pass replaces the list with the matches one level deeper. With "Docs" and "DOCS" on
    // disk, the part "docs" yields both; if "docs" exists too, it alone is taken. A part without a
    // match empties the list, and it stays empty.
    QList<Folder> current{start};
    for (const QString& part : parts) {
        QList<Folder> next;
        for (const Folder& folder : current) {
            const QByteArray exact = folder.localPath + QFile::encodeName(part);
            if (isFolder(exact)) {
                next.append({folder.path + part + QLatin1Char('/'), exact + '/'});
                continue;
            }
            QList<Entry> entries;
            // The result is not checked: a folder that cannot be opened simply adds no match.
            readFolder(folder.localPath, entries);
            for (const Entry& entry : entries) {
                if (entry.name.compare(part, Qt::CaseInsensitive) != 0 ||
                    !isFolder(folder.localPath + entry.localName))
                    continue;
                if (entry.converted && report.convertedName)
                    report.convertedName(folder.path + entry.name);
                next.append(
                    {folder.path + entry.name + QLatin1Char('/'), folder.localPath + entry.localName + '/'});
            }
        }
        current = next;
    }
    return current;
}

} // namespace

ExcludeMasks::ExcludeMasks(const QStringList& masks)
{
    for (QString mask : masks) {
        mask.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // The pattern must cover the whole path: "*.bak" matches "/srv/a/old.BAK", since "*"
        // crosses slashes and case is ignored, but "old.bak" alone does not.
        m_patterns.append(
            QRegularExpression(globToRegex(mask, true), QRegularExpression::CaseInsensitiveOption));
    }
}

bool ExcludeMasks::excludes(const QString& path) const
{
    for (const QRegularExpression& pattern : m_patterns)
        if (pattern.match(path).hasMatch())
            return true;
    return false;
}

bool SelectFiles(const QString& baseFolder, const QString& mask, bool recursive,
                 const std::function<bool(const FoundFile& file)>& visit, const SelectionReport& report,
                 QString* error)
{
    QString relative = mask;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // For "docs\*.doc" the slash is at 4, giving the pattern "*.doc" and the folder "docs/".
    // Without a slash the index is -1, so the whole mask is the pattern and the folder part is
    // empty.
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    QString pattern = relative.mid(slash + 1);
    // A mask that ends in a slash names just a folder and selects every file name in it.
    if (pattern.isEmpty())
        pattern = QStringLiteral("*");
    const QRegularExpression name(globToRegex(pattern, false), QRegularExpression::CaseInsensitiveOption);

    QString folder = relative.left(slash + 1);
    if (!folder.startsWith(QLatin1Char('/')))
        folder = WithTrailingSlash(baseFolder) + folder;
    // "." and ".." are resolved in the text, before the disk is looked at, so the parts below are
    // plain names.
    folder = WithTrailingSlash(QDir::cleanPath(folder));
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QList<Folder> roots = matchingFolders({QStringLiteral("/"), QByteArray("/")}, parts, report);
    if (roots.isEmpty()) {
        if (error)
            *error = QStringLiteral("Каталог ") + folder + QStringLiteral(" не найден");
        return false;
    }

    for (const Folder& root : roots) {
        QList<Folder> pending{root};
        while (!pending.isEmpty()) {
            const Folder current = pending.takeFirst();
            QList<Entry> entries;
            if (!readFolder(current.localPath, entries)) {
                const QString message = QStringLiteral("Ошибка чтения каталога ") + current.path +
                                        QStringLiteral(": ") + systemError(errno);
                if (current.localPath == root.localPath) {
                    if (error)
                        *error = message;
                    return false; // the mask's own folder: nothing of it can be archived
                }
                // A lower folder that cannot be read costs only its own files; the walk goes on
                // with the rest.
                if (report.failure)
                    report.failure(message);
                continue;
            }
            QList<Folder> subfolders;
            for (const Entry& entry : entries) {
                // The pattern is not applied to folder names: "*.doc" with `recursive` still
                // enters a folder called "reports".
                if (entry.isFolder) {
                    if (recursive) {
                        if (entry.converted && report.convertedName)
                            report.convertedName(current.path + entry.name);
                        subfolders.append({current.path + entry.name + QLatin1Char('/'),
                                           current.localPath + entry.localName + '/'});
                    }
                    continue;
                }
                if (entry.isLinkToFolder)
                    continue; // a link to a folder is not followed
                if (!name.match(entry.name).hasMatch())
                    continue;
                // A stop asked for by `visit` is not a failure, so the result is true and `error`
                // stays untouched. It ends the walk of all roots.
                if (!visit({current.path + entry.name, current.localPath + entry.localName, entry.converted}))
                    return true;
            }
            // Putting the subfolders in front makes the walk depth-first: with folders "a" and "b"
            // in the root and "a1" in "a", the order is root, a, a1, b.
            pending = subfolders + pending;
        }
    }
    return true;
}

QString StoredName(const QString& baseFolder, const QString& path)
{
    // The trailing slash keeps "/srv/database/x" from counting as inside "/srv/data". With that
    // base "/srv/data/docs/a.doc" becomes "docs/a.doc", and "/etc/hosts" becomes "etc/hosts".
    const QString base = WithTrailingSlash(QDir::cleanPath(baseFolder));
    if (!base.isEmpty() && path.startsWith(base))
        return path.mid(base.size());
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

QByteArray OriginalStoredName(const QString& baseFolder, const QByteArray& localPath, const QString& stored)
{
    // The same cut as in StoredName, made on bytes, so that names which are not UTF-8 come through
    // unchanged.
    const QByteArray base = QFile::encodeName(WithTrailingSlash(QDir::cleanPath(baseFolder)));
    QByteArray relative = localPath;
    if (!base.isEmpty() && localPath.startsWith(base))
        relative = localPath.mid(base.size());
    else if (localPath.startsWith('/'))
        relative = localPath.mid(1);
    return relative == stored.toUtf8() ? QByteArray() : relative;
}

namespace {

constexpr qsizetype MaxNameBytes = 255;
// Longer "extensions" are a part of the name, not a kind of file.
constexpr qsizetype MaxExtensionLength = 16;

// The longest start of `text` within `bytes` bytes of UTF-8, never splitting a character.
QString cutToBytes(const QString& text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is taken as one character, since half of it has no valid UTF-8 form.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype size = text.mid(i, length).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        i += length;
    }
    return text.left(i);
}

} // namespace

QString FittedStoredName(const QString& stored, const QString& suffix)
{
    QStringList parts = stored.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        QString stem = parts[i];
        QString extension;
        const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
        // A leading dot starts no extension, so ".profile" is all stem. The length compared
        // includes the dot, which leaves at most 15 characters after it.
        if (last && dot > 0 && stem.size() - dot <= MaxExtensionLength) {
            extension = stem.mid(dot);
            stem.truncate(dot);
        }
        const QString tail = (last ? suffix : QString()) + extension;
        // Only the stem gives way. 200 Cyrillic letters take 400 bytes; with the tail " (2).doc"
        // of 8 bytes, 247 remain, which hold 123 letters (246 bytes), 254 in all.
        if ((stem + tail).toUtf8().size() > MaxNameBytes)
            stem = cutToBytes(stem, MaxNameBytes - tail.toUtf8().size());
        parts[i] = stem + tail;
    }
    return parts.join(QLatin1Char('/'));
}
