#pragma once

#include <QIcon>
#include <QStyle>

// An icon of the desktop's theme, or the style's own where the theme has none.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback);
