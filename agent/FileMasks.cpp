/*
 * Turns file masks into regular expressions and uses them in two ways: ExcludeMasks tests whole
 * paths, while SelectFiles walks folders and tests bare file names. Both convert "\" to "/" first
 * and ignore case; they differ in whether "*" and "?" may match a "/". StoredName then derives the
 * archive name from a path that the walk has found.
 */
#include "agent/FileMasks.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "shared/Paths.h"

namespace {

// A mask as a regular expression over the whole text.
QString globToRegex(const QString& mask, bool slashInStar)
{
    // With slashInStar, "*.tmp" becomes ".*" plus an escaped ".tmp" and matches /a/b/x.tmp as a
    // whole; without it, the star stops at a "/".
    QString regex;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == QLatin1Char('*')) {
            regex += slashInStar ? QStringLiteral(".*") : QStringLiteral("[^/]*");
        } else if (c == QLatin1Char('?')) {
            regex += slashInStar ? QStringLiteral(".") : QStringLiteral("[^/]");
        } else if (c == QLatin1Char('[')) {
            // The search starts two places on, so a "]" directly after the "[" belongs to the set:
            // "[]a]" matches either "]" or "a".
            const qsizetype close = mask.indexOf(QLatin1Char(']'), i + 2);
            if (close < 0) {
                // Without a closing bracket the "[" is an ordinary character, and the rest of the
                // mask is translated as usual.
                regex += QStringLiteral("\\[");
                continue;
            }
            QString set = mask.mid(i + 1, close - i - 1);
            const bool negated = set.startsWith(QLatin1Char('!'));
            if (negated)
                set.remove(0, 1);
            QString body;
            // The hyphen stays unescaped so that "a-z" remains a range; other characters are
            // escaped to lose any special meaning within the set.
            for (const QChar s : set)
                body += s == QLatin1Char('-') ? QStringLiteral("-") : QRegularExpression::escape(QString(s));
            regex += QLatin1Char('[') + (negated ? QStringLiteral("^") : QString()) + body + QLatin1Char(']');
            i = close;
        } else {
            regex += QRegularExpression::escape(QString(c));
        }
    }
    // The anchors force a match of the whole text. Unlike "$", "\z" does not accept a trailing
    // line break, which a file name may contain.
    return QStringLiteral("\\A") + regex + QStringLiteral("\\z");
}

} // namespace

ExcludeMasks::ExcludeMasks(const QStringList& masks)
{
    for (QString mask : masks) {
        mask.replace(QLatin1Char('\\'), QLatin1Char('/'));
        m_patterns.append(
            QRegularExpression(globToRegex(mask, true), QRegularExpression::CaseInsensitiveOption));
    }
}

bool ExcludeMasks::excludes(const QString& path) const
{
    // One matching mask is enough, and an empty list excludes nothing.
    for (const QRegularExpression& pattern : m_patterns)
        if (pattern.match(path).hasMatch())
            return true;
    return false;
}

void SelectFiles(const QString& baseFolder, const QString& mask, bool recursive,
                 const std::function<bool(const QString& path)>& visit,
                 const std::function<void(const QString& message)>& failure)
{
    QString full = mask;
    full.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!full.startsWith(QLatin1Char('/')))
        full = WithTrailingSlash(baseFolder) + full;
    const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
    const QString folder = full.left(slash + 1);
    QString pattern = full.mid(slash + 1);
    if (pattern.isEmpty())
        pattern = QStringLiteral("*");
    const QRegularExpression name(globToRegex(pattern, false), QRegularExpression::CaseInsensitiveOption);

    if (!QFileInfo(folder).isDir()) {
        failure(QStringLiteral("Каталог ") + folder + QStringLiteral(" не найден"));
        return;
    }
    // Folders in sorted order, so that archives of the same files come out alike.
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QString current = pending.takeFirst();
        const QDir dir(current);
        const QFileInfoList entries = dir.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        QStringList subfolders;
        for (const QFileInfo& entry : entries) {
            // isDir follows links, so a link to a folder also answers true; the isSymLink test
            // keeps such links out of the walk, which could otherwise run in circles.
            if (entry.isDir() && !entry.isSymLink()) {
                if (recursive)
                    subfolders << entry.absoluteFilePath() + QLatin1Char('/');
                continue;
            }
            if (entry.isDir())
                continue; // a link to a folder is not followed
            if (!name.match(entry.fileName()).hasMatch())
                continue;
            // A false from visit ends the whole walk, including the folders still pending.
            if (!visit(entry.absoluteFilePath()))
                return;
        }
        // Subfolders go to the front, which makes the walk depth-first: with A and B pending and A
        // holding A1 and A2, the order becomes A1, A2, B.
        pending = subfolders + pending;
    }
}

QString StoredName(const QString& baseFolder, const QString& path)
{
    // The trailing slash keeps /data2/x from counting as inside /data; it is stored as data2/x,
    // while /data/a/b.txt becomes a/b.txt. Only the base is cleaned here, so `path` must already
    // be free of "..".
    const QString base = WithTrailingSlash(QDir::cleanPath(baseFolder));
    if (!base.isEmpty() && path.startsWith(base))
        return path.mid(base.size());
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}
