#include "gui/WindowPlace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QWidget>

#include "shared/Paths.h"

void FitToScreen(QWidget* window, QSize wanted)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(wanted);
        return;
    }
    const QRect free = screen->availableGeometry();
    const QSize size = wanted.boundedTo(free.size() * 9 / 10);
    window->resize(size);
    window->move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, free).topLeft());
}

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
