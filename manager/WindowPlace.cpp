/*
 * Keeps a window's geometry in defpos.ini between runs; saving and restoring must use the same
 * name, since it forms the key.
 */
#include "manager/WindowPlace.h"

#include <QSettings>
#include <QWidget>

#include "shared/Paths.h"

void RestoreWindowPlace(QWidget* window, const QString& name)
{
    QSettings layout(DataDir() + QStringLiteral("defpos.ini"), QSettings::IniFormat);
    const QByteArray geometry = layout.value(name + QStringLiteral("/geometry")).toByteArray();
    // With nothing saved yet, the window keeps its current geometry.
    if (!geometry.isEmpty())
        window->restoreGeometry(geometry);
}

void SaveWindowPlace(const QWidget* window, const QString& name)
{
    QSettings layout(DataDir() + QStringLiteral("defpos.ini"), QSettings::IniFormat);
    // The saved bytes also hold the maximized and full-screen states.
    layout.setValue(name + QStringLiteral("/geometry"), window->saveGeometry());
}
