#include "gui/WindowPlace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>
#include <QWidget>

#include "shared/Paths.h"

void RestoreWindowPlace(QWidget* window, const QString& name)
{
    QSettings layout(WindowPlaceFile(), QSettings::IniFormat);
    const QByteArray geometry = layout.value(name + QStringLiteral("/geometry")).toByteArray();
    if (!geometry.isEmpty())
        window->restoreGeometry(geometry);
}

void SaveWindowPlace(const QWidget* window, const QString& name)
{
    QSettings layout(WindowPlaceFile(), QSettings::IniFormat);
    layout.setValue(name + QStringLiteral("/geometry"), window->saveGeometry());
    layout.sync();
    ShareWindowPlaceFile();
}

QString WindowPlaceFile()
{
    return DataDir() + QStringLiteral("defpos.ini");
}

void ShareWindowPlaceFile()
{
    // Every member of the data folder's group keeps its windows' places in the same file.
    const QByteArray file = QFile::encodeName(WindowPlaceFile());
    struct stat status
    {
    };
    if (::stat(file.constData(), &status) == 0 && status.st_uid == ::geteuid())
        ::chmod(file.constData(), SharedFileMode);
}
