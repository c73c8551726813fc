#pragma once

#include <functional>

#include <QString>

class AccountRegistry;

// Registers a 1C:Enterprise 7.7 infobase folder under a title in the account's registry (keeping
// the title it has), and switches the tip of the day off for it, so that a batch run of 7.7
// finds its infobase and never waits on a window. False, after `report` has the reason, when a
// key cannot be made or written.
bool PrepareRegistryV77(AccountRegistry& registry, const QString& infobaseFolder,
                        const std::function<void(const QString& message)>& report);
