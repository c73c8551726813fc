#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

// The registry of one account, as the Windows programs the system works with (1C:Enterprise 7.7,
// which runs under Wine here) keep their settings: keys named by paths with "\", each holding
// named string and integer values. Key and value names match without regard to case.
class AccountRegistry
{
public:
    virtual ~AccountRegistry() = default;

    // True when the key exists (opening it to read).
    virtual bool openKey(const QString& key) = 0;
    // Creates the key with the keys above it; true when it exists afterwards.
    virtual bool createKey(const QString& key) = 0;
    // The value names of an existing key, in the order they were written.
    virtual QStringList valueNames(const QString& key) = 0;
    // The names of the keys directly below a key.
    virtual QStringList subKeys(const QString& key) = 0;
    // A value of an existing key; nullopt when there is none.
    virtual std::optional<QVariant> value(const QString& key, const QString& name) = 0;
    // Writes a string or integer value into the key, creating the key; false when it cannot be
    // written.
    virtual bool setValue(const QString& key, const QString& name, const QVariant& value) = 0;
};

// The registry kept in a JSON file of the account (by default in its data folder). Every change
// is written to the file at once, whole or not at all, under a lock that other processes
// changing it respect. A file that is a link, is another account's or does not read as a
// registry is neither read nor written.
class FileAccountRegistry final : public AccountRegistry
{
public:
    explicit FileAccountRegistry(const QString& file = DefaultFile());

    // "$XDG_DATA_HOME/marvoss-stowly-3/registry.json" (~/.local/share/... by default, the
    // account's home folder from the password database when HOME is not set).
    static QString DefaultFile();

    bool openKey(const QString& key) override;
    bool createKey(const QString& key) override;
    QStringList valueNames(const QString& key) override;
    QStringList subKeys(const QString& key) override;
    std::optional<QVariant> value(const QString& key, const QString& name) override;
    bool setValue(const QString& key, const QString& name, const QVariant& value) override;

private:
    // The keys of the file (none when there is no file yet); nullopt when it cannot be read or
    // is not a registry file.
    std::optional<QJsonObject> load() const;
    bool save(const QJsonObject& keys) const;
    bool createKeyLocked(const QString& key);
    // The stored spelling of a key, matched without regard to case; empty when there is none.
    static QString storedKey(const QJsonObject& keys, const QString& key);

    QString m_file;
};
