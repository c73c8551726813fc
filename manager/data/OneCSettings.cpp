/*
 * Answers three lookups for the 1C:Enterprise settings: the 7.7 programs in the Wine registry, the
 * platform that suits an infobase's version, and the user names of a 7.7 infobase. Platforms
 * travel as "name=path" strings, and PlatformForVersion gives back the part after the first equals
 * sign. The user list is cut out of the container's text by plain string replacement rather than
 * by a real parser, so the order of the replacements matters.
 */
#include "manager/data/OneCSettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "manager/data/OneCBases.h"
#include "shared/Cp1251.h"
#include "shared/OneCPlatforms.h"
#include "shared/WineAccountRegistry.h"
#include "shared/WinePaths.h"

namespace {

const QString V77Key = QStringLiteral("\\SOFTWARE\\1C\\1Cv7\\7.7");

// The version a platform entry's path names ("8.3.24.1467", "8.2"); empty when it names none.
QString entryVersion(const QString& entry)
{
    // Without an equals sign indexOf gives -1, so mid starts at 0 and the whole entry is taken as
    // the path.
    return OneCPlatformVersion(entry.mid(entry.indexOf(QLatin1Char('=')) + 1));
}

} // namespace

QStringList List1Cv77Platforms(WineAccountRegistry& registry)
{
    QStringList platforms;
    if (!registry.openKey(V77Key))
        return platforms;
    for (const QString& name : registry.subKeys(V77Key)) {
        // The two patterns look alike but differ in one letter: the first has the Cyrillic С, the
        // second the Latin C.
        if (!name.contains(QStringLiteral("1С:")) && !name.contains(QStringLiteral("1C:")))
            continue;
        const QString path = registry.value(V77Key + QLatin1Char('\\') + name, QStringLiteral("1CPath"))
                                 .value_or(QVariant())
                                 .toString();
        if (!path.isEmpty())
            platforms << name + QLatin1Char('=') + UnixPathOf(path, registry.prefix());
    }
    return platforms;
}

QString PlatformForVersion(const QString& version, const QStringList& platforms)
{
    for (const QString& entry : platforms) {
        const QString platform = entryVersion(entry);
        // The first fit wins, so the order of the list decides. With 8.3.24.1467 before 8.1.15,
        // version "8.2" gets the former and "8.1" the latter. An entry whose path names no version
        // fits neither, but does fit "8.0".
        const bool fits = version == u"8.1" ? platform.startsWith(QStringLiteral("8.1"))
                          : version == u"8.2"
                              ? !platform.isEmpty() && !platform.startsWith(QStringLiteral("8.0")) &&
                                    !platform.startsWith(QStringLiteral("8.1"))
                              : true;
        if (fits)
            return entry.mid(entry.indexOf(QLatin1Char('=')) + 1);
    }
    return {};
}

QStringList V77UsersOf(const QByteArray& usersFile)
{
    // The file is a 1C:Enterprise 7.7 container; its contents list is
    // {"Container.Contents",{"Type","name","name",""},{...},...}.
    const QString text = DecodeCp1251(usersFile).value_or(QString::fromLatin1(usersFile));
    const QString marker = QStringLiteral("{\"Container.Contents\",");
    const qsizetype found = text.indexOf(marker);
    if (found < 0)
        return {};
    // The extra character skipped is the brace that opens the first entry.
    QString rest = text.mid(found + marker.size() + 1);
    // Line breaks inside the text must become blanks first, since the next replacement uses the
    // same pair of characters to separate entries.
    rest.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    rest.replace(QStringLiteral("},{"), QStringLiteral("\r\n"));
    QStringList users;
    for (QString line : rest.split(QStringLiteral("\r\n"))) {
        line.remove(QLatin1Char('"')).remove(QLatin1Char('}')).remove(QLatin1Char('{'));
        // The first 18 characters are dropped unread; the name is then what stands between the
        // first comma left and the next one. A shorter line becomes empty and is skipped for want
        // of a comma.
        line = line.mid(18);
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        if (comma < 0)
            continue;
        line = line.mid(comma + 1);
        const QString name = line.left(line.indexOf(QLatin1Char(',')));
        if (!name.trimmed().isEmpty())
            users << name;
    }
    return users;
}

QStringList ReadV77Users(const QString& folder)
{
    const QString base = folder.trimmed();
    if (base.isEmpty())
        return {};
    QString path = QString(base).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    const std::optional<QByteArray> users = ReadSmallFile(path + QStringLiteral("usrdef/users.usr"));
    return users ? V77UsersOf(*users) : QStringList();
}
