#pragma once

#include <atomic>

#include <QStringList>

#include "shared/OdbcScript.h"

// One entry of a command list run at once from its editor, as the Agent would run it, for the
// person to see what it does.

// Runs each non-empty line of `text` as a command line of its own, one after the other; the
// report has one line per command with its exit code or why it did not run. A stop kills the
// running command and starts no further one.
QStringList RunSystemCommandLines(const QString& text, const std::atomic_bool& stop);

// Sends the script to the server as one batch (login time-out 10 s): "Выполнено", or
// "Ошибка выполнения: " with the driver's messages.
QString RunSqlScriptNow(const OdbcLogin& login, const QString& script);
