/*
 * Finds the title under which an infobase folder is registered, or registers a new one, then makes
 * the keys below that title and sets ShowInStart to 0 there. The title has to be settled first,
 * because the configuration keys are named after it. The first key or value that cannot be made is
 * reported and ends the work, and what was already written stays.
 */
#include "agent/onec/RegistryV77.h"

#include "agent/onec/LaunchCommandLines.h"
#include "agent/onec/UpperLatin.h"
#include "shared/AccountRegistry.h"

namespace {

// Used in messages only; the paths given to the registry start after it.
const QString Root = QStringLiteral("HKEY_CURRENT_USER");
const QString Base = QStringLiteral("\\Software\\1C\\1Cv7\\7.7\\");
const QString Titles = Base + QStringLiteral("Titles");

// "/srv/base" gets a slash; a path with a backslash, or with neither delimiter, gets a backslash.
QString withDelimiter(const QString& folder)
{
    // The folder is a Windows path for the program under Wine, or a path of this system.
    const QChar delimiter = folder.contains(QLatin1Char('/')) && !folder.contains(QLatin1Char('\\'))
                                ? QLatin1Char('/')
                                : QLatin1Char('\\');
    return folder.endsWith(delimiter) ? folder : folder + delimiter;
}

bool openOrCreate(AccountRegistry& registry, const QString& key)
{
    return registry.openKey(key) || registry.createKey(key);
}

} // namespace

bool PrepareRegistryV77(AccountRegistry& registry, const QString& infobaseFolder,
                        const std::function<void(const QString& message)>& report)
{
    if (!openOrCreate(registry, Titles)) {
        report(QStringLiteral("Не удалось создать ключ реестра ") + Root + Titles);
        return false;
    }
    const QString folder = UpperLatin(withDelimiter(infobaseFolder));
    QStringList titles;
    QString title;
    for (const QString& name : registry.valueNames(Titles)) {
        const QString normalised = UpperLatin(withDelimiter(name.trimmed()));
        // Read by the normalised name: only a name that ends with the delimiter already has data.
        const QString read = registry.value(Titles, normalised).value_or(QVariant()).toString();
        titles << read;
        if (normalised == folder) {
            title = read;
            break;
        }
    }
    // Empty when no name matched, and also when the matching name gave no data.
    if (title.isEmpty()) {
        title = NewInfobaseTitle(titles);
        if (!registry.setValue(Titles, withDelimiter(infobaseFolder), title)) {
            report(QStringLiteral("Не удалось открыть на запись ключ реестра ") + Root + Titles);
            return false;
        }
    }
    const QString tipKey = Base + title + QStringLiteral("\\Config\\TipOfTheDay");
    // From the top down, so that each parent key exists before its child.
    for (const QString& suffix :
         {QString(), QStringLiteral("\\Config"), QStringLiteral("\\Config\\TipOfTheDay")}) {
        if (!openOrCreate(registry, Base + title + suffix)) {
            report(QStringLiteral("Не удалось создать ключ реестра ") + Root + Base + title + suffix);
            return false;
        }
    }
    bool ok = false;
    const int shown = registry.value(tipKey, QStringLiteral("ShowInStart")).value_or(QVariant()).toInt(&ok);
    // A missing or unreadable value leaves ok false and is written below; only a stored 0 needs no
    // write.
    if (ok && shown == 0)
        return true;
    if (!registry.setValue(tipKey, QStringLiteral("ShowInStart"), 0)) {
        report(QStringLiteral("Не удалось открыть на запись ключ реестра ") + Root + tipKey);
        return false;
    }
    return true;
}
