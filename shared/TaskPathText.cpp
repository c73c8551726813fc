/*
 * Converts between a path and its names; joining escapes what splitting unescapes.
 */
#include "shared/TaskPathText.h"

QStringList SplitTaskPath(const QString& path)
{
    QStringList names{QString()};
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        // A lone backslash at the very end is kept as a character.
        if (c == u'\\' && i + 1 < path.size())
            names.last() += path[++i];
        else if (c == u'/')
            names << QString();
        else
            names.last() += c;
    }
    return names;
}

QString JoinTaskPath(const QStringList& names)
{
    QStringList escaped;
    // Backslashes go first, or those added before "/" would be doubled.
    for (QString name : names)
        escaped << name.replace(u'\\', QStringLiteral("\\\\")).replace(u'/', QStringLiteral("\\/"));
    return escaped.join(u'/');
}
