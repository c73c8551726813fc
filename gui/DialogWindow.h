#pragma once

#include <Qt>

// The window of every dialog, Qt's boxes included: a title bar with the system menu and a close
// button, nothing to minimise or maximise, whichever window manager draws it. Whether it may be
// resized is left to its layout.
inline constexpr Qt::WindowFlags DialogFlags =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
