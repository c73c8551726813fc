#pragma once

#include <sys/types.h>

#include <functional>

#include <QList>
#include <QPair>
#include <QString>

// What the programs the Agent starts need from their environment and a system service does not
// give them: 1C:Enterprise keeps its settings and licence data under $HOME (~/.1cv8) and reads
// Cyrillic paths through the locale. Whatever the Agent's own environment already says is kept.

// The variables to set: HOME, when none is set, the account's home folder, or for root (a
// service, whose home would mix the platform's files with the administrator's own) a folder under
// the data folder; LANG=C.UTF-8 when no locale is chosen at all (LC_ALL, LC_CTYPE and LANG unset).
QList<QPair<QString, QString>> MissingChildEnvironment(const std::function<QString(const char*)>& variable,
                                                       uid_t uid, const QString& accountHome,
                                                       const QString& dataDir);

// Sets them in the Agent's own environment, which every program it starts inherits, and makes the
// home folder (0700) when it is the Agent's. Called once at start, before any thread.
void PrepareChildEnvironment();
