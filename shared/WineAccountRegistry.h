#pragma once

#include <chrono>
#include <functional>

#include "shared/AccountRegistry.h"
#include "shared/WinePaths.h"
#include "shared/WineRegistryText.h"

// The account's own keys (HKEY_CURRENT_USER) in a Wine prefix: the prefix's user.reg, which the
// Windows programs the Agent starts through Wine read. A change is written at once, whole or not at
// all (a new file beside it, then renamed over it), under a lock on the prefix folder that other
// changes through this class respect. A user.reg that is a link, is another account's or does not
// read as a registry file is neither read nor written; a prefix without one reads as empty, and
// the first change lays down a minimal file.
//
// Wine's server keeps the registry in memory while any program of the prefix runs and writes it
// back when it ends, so a change waits (up to `serverWait`) for that server to end and fails
// if it does not: written under a running server it would be lost, and unseen by the programs.
class WineAccountRegistry final : public AccountRegistry
{
public:
    explicit WineAccountRegistry(QString prefix = DefaultWinePrefix(),
                                 std::chrono::milliseconds serverWait = std::chrono::seconds(10));

    const QString& prefix() const { return m_prefix; }
    QString file() const;

    bool openKey(const QString& key) override;
    bool createKey(const QString& key) override;
    QStringList valueNames(const QString& key) override;
    QStringList subKeys(const QString& key) override;
    std::optional<QVariant> value(const QString& key, const QString& name) override;
    bool setValue(const QString& key, const QString& name, const QVariant& value) override;

    // Whether Wine's server of the prefix runs (it holds a lock on a file of its own folder under
    // /tmp, named after the prefix folder's device and inode).
    bool serverRunning() const;

private:
    // The registry text (an empty one when there is no file yet); nullopt when it cannot be
    // read or is not to be read.
    std::optional<WineRegistryText> load() const;
    bool change(const std::function<bool(WineRegistryText&)>& edit);
    bool save(const QByteArray& text) const;

    QString m_prefix;
    std::chrono::milliseconds m_serverWait;
};
