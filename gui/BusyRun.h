#pragma once

#include <atomic>
#include <functional>

#include <QString>

class QWidget;

// Runs slow work (a connection test, a command, a test e-mail) off the window's thread, so the
// window keeps painting, with the busy cursor and, after a moment, a box with "Отмена". The work
// is told to stop through the flag; work that cannot stop at once is left to end on its own and
// its result is dropped. True when the work ended without being cancelled.
bool RunBusy(QWidget* parent, const QString& label, std::function<void(const std::atomic_bool& stop)> work);
