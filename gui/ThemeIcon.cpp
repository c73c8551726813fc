/*
 * Picks an icon by its theme name; needs a QApplication for the style's fallback.
 */
#include "gui/ThemeIcon.h"

#include <QApplication>

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}
