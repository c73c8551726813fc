#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QVariant>

// The registry of one account, as the Windows programs the system works with (1C:Enterprise 7.7,
// which runs under Wine here) keep their settings: keys named by paths with "\", each holding
// named string and integer values. Key and value names match without regard to case. The one the
// programs read is WineAccountRegistry; tests stand their own in.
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
