/*
 * Keeps one account's registry in a JSON file: an object whose members are full key paths, each
 * with an array of [name, value] pairs. Nothing is cached, so each call reads the file anew
 * through load(). Changes run under ChangeLock as load, modify, save, while readers take no lock
 * and rely on save() replacing the file whole. load() tells a missing file (an empty registry)
 * from an unusable one (nullopt): the reading methods find nothing in either, but the changing
 * ones refuse the second so as not to overwrite it.
 */
#include "shared/AccountRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// "\Software\1C\" and "Software\1C" name the same key.
QString cleanKey(const QString& key)
{
    // Empty parts are dropped, so "/Software//1C/" also becomes "Software\1C".
    QStringList parts = QString(key)
                            .replace(QLatin1Char('/'), QLatin1Char('\\'))
                            .split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('\\'));
}

// A key's values are kept as a list of [name, value] pairs, so that their order stays.
qsizetype findValue(const QJsonArray& values, const QString& name)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        if (values[i].toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Holds the registry's lock file for one change, so that two processes changing the registry at
// once each keep the other's values.
class ChangeLock
{
public:
    explicit ChangeLock(const QString& file)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        // The lock is on a file of its own because save() renames a new file over the registry,
        // and a lock on the registry would stay with the replaced one. O_CLOEXEC keeps a started
        // program from inheriting the descriptor and holding the lock on.
        m_fd = ::open(QFile::encodeName(file + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Waits while another holder has the lock. If locking fails, held() turns false and the
        // callers give up before reading or writing.
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~ChangeLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // frees the lock
    }
    // A copy would close the same descriptor a second time.
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace

FileAccountRegistry::FileAccountRegistry(const QString& file)
    : m_file(file)
{
}

// XDG_DATA_HOME comes first, then HOME, then the password database; with only HOME=/home/user the
// base is /home/user/.local/share.
QString FileAccountRegistry::DefaultFile()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty()) {
        // A service may run without HOME: the account's home folder is the password database's.
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            if (const passwd* account = ::getpwuid(::geteuid()))
                home = QFile::decodeName(account->pw_dir);
        base = home + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/marvoss-stowly-3/registry.json");
}

std::optional<QJsonObject> FileAccountRegistry::load() const
{
    const QFileInfo info(m_file);
    if (info.isSymLink())
        return std::nullopt; // never another file than the account's own
    QFile file(m_file);
    // No file yet counts as an empty registry, which lets the first change create it.
    if (!file.exists())
        return QJsonObject();
    if (info.ownerId() != ::geteuid())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A file that does not read as the registry is left as it is, never written over.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// QSaveFile writes a temporary file and puts it in place only at commit(). If an earlier step
// fails, commit() is not reached and the old registry stays. The permissions are narrowed before
// any content is written.
bool FileAccountRegistry::save(const QJsonObject& keys) const
{
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile file(m_file);
    return file.open(QIODevice::WriteOnly) &&
           file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           file.write(QJsonDocument(keys).toJson()) >= 0 && file.commit();
}

// Gives the key's path as spelled in the file, or an empty string when there is none. JSON member
// names are case-sensitive, so lookups must use this spelling; hence the scan instead of a direct
// lookup.
QString FileAccountRegistry::storedKey(const QJsonObject& keys, const QString& key)
{
    const QString clean = cleanKey(key);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (it.key().compare(clean, Qt::CaseInsensitive) == 0)
            return it.key();
    return {};
}

bool FileAccountRegistry::openKey(const QString& key)
{
    const std::optional<QJsonObject> keys = load();
    return keys && !storedKey(*keys, key).isEmpty();
}

bool FileAccountRegistry::createKey(const QString& key)
{
    const ChangeLock lock(m_file);
    return lock.held() && createKeyLocked(key);
}

// The caller must hold the ChangeLock. It is not taken here because setValue already has it, and a
// second flock through another descriptor would wait for the first forever, even within one
// process.
bool FileAccountRegistry::createKeyLocked(const QString& key)
{
    const std::optional<QJsonObject> loaded = load();
    if (!loaded)
        return false;
    QJsonObject keys = *loaded;
    const QStringList parts = cleanKey(key).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    bool changed = false;
    // For "Software\1C\Keys" this adds "Software", "Software\1C" and the full path where missing,
    // so that each level has an entry of its own for openKey and subKeys to find.
    for (qsizetype depth = 1; depth <= parts.size(); ++depth) {
        const QString path = parts.mid(0, depth).join(QLatin1Char('\\'));
        if (storedKey(keys, path).isEmpty()) {
            keys.insert(path, QJsonArray());
            changed = true;
        }
    }
    // When every level was there already, the file is not rewritten.
    return !changed || save(keys);
}

QStringList FileAccountRegistry::valueNames(const QString& key)
{
    const QJsonObject keys = load().value_or(QJsonObject());
    QStringList names;
    const QString stored = storedKey(keys, key);
    if (stored.isEmpty())
        return names;
    for (const QJsonValue& pair : keys.value(stored).toArray())
        names << pair.toArray().at(0).toString();
    return names;
}

QStringList FileAccountRegistry::subKeys(const QString& key)
{
    const QJsonObject keys = load().value_or(QJsonObject());
    // The closing separator keeps "Software\1CX" from passing as a key below "Software\1C".
    const QString prefix = cleanKey(key) + QLatin1Char('\\');
    QStringList names;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (!it.key().startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString rest = it.key().mid(prefix.size());
        // Only direct children: below "Software", "Software\1C" gives "1C", while
        // "Software\1C\Keys" leaves a rest with a separator and is skipped.
        if (!rest.isEmpty() && !rest.contains(QLatin1Char('\\')))
            names << rest;
    }
    return names;
}

std::optional<QVariant> FileAccountRegistry::value(const QString& key, const QString& name)
{
    const QJsonObject keys = load().value_or(QJsonObject());
    const QString stored = storedKey(keys, key);
    if (stored.isEmpty())
        return std::nullopt;
    const QJsonArray values = keys.value(stored).toArray();
    const qsizetype found = findValue(values, name);
    if (found < 0)
        return std::nullopt;
    return values[found].toArray().at(1).toVariant();
}

bool FileAccountRegistry::setValue(const QString& key, const QString& name, const QVariant& value)
{
    const ChangeLock lock(m_file);
    if (!lock.held() || !createKeyLocked(key))
        return false;
    // createKeyLocked may have just saved new keys, so the file is read again; the lock, still
    // held, keeps other changers out between the two steps. If the last save fails, the new key
    // stays without the value.
    const std::optional<QJsonObject> loaded = load();
    if (!loaded)
        return false;
    QJsonObject keys = *loaded;
    const QString stored = storedKey(keys, key);
    QJsonArray values = keys.value(stored).toArray();
    const qsizetype found = findValue(values, name);
    // A new name goes to the end and a known one is replaced in its place, which keeps the order
    // valueNames promises.
    if (found < 0)
        values.append(QJsonArray{name, QJsonValue::fromVariant(value)});
    else // the name keeps the spelling it was first written with
        values[found] = QJsonArray{values[found].toArray().at(0), QJsonValue::fromVariant(value)};
    // The array taken out above is a copy, so it must be put back under the stored spelling;
    // another spelling would add a second key.
    keys.insert(stored, values);
    return save(keys);
}
