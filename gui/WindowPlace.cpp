/*
 * Sizes and places windows, and keeps their geometry in one ini file under a key for each window.
 * SaveWindowPlace writes the key that RestoreWindowPlace reads, then gives the file its shared
 * rights. FitToScreen uses nothing stored: it works from the screen and the owner window alone.
 */
#include "gui/WindowPlace.h"

#include <algorithm>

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
    // On a free area of 1920 by 1040 the limit is 1728 by 936, so a wanted 2000 by 800 becomes
    // 1728 by 800.
    const QSize size = wanted.boundedTo(free.size() * 9 / 10);
    window->resize(size);
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const bool onOwner = owner && owner->isVisible();
    // The window manager's frame is not known before the window shows; the owner's is the best guess.
    const QSize frame = onOwner ? owner->frameGeometry().size() - owner->size() : QSize(0, 0);
    // Centred first, then pushed back inside the free area. std::max keeps the clamp's upper bound
    // from falling below the lower one when window and frame are larger than the area; the left or
    // top edge then wins.
    const QRect place = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size + frame,
                                            onOwner ? owner->frameGeometry() : free);
    // move() places the frame.
    window->move(
        std::clamp(place.left(), free.left(), std::max(free.left(), free.right() + 1 - place.width())),
        std::clamp(place.top(), free.top(), std::max(free.top(), free.bottom() + 1 - place.height())));
}

bool RestoreWindowPlace(QWidget* window, const QString& name)
{
    QSettings layout(WindowPlaceFile(), QSettings::IniFormat);
    const QByteArray geometry = layout.value(name + QStringLiteral("/geometry")).toByteArray();
    return !geometry.isEmpty() && window->restoreGeometry(geometry);
}

void SaveWindowPlace(const QWidget* window, const QString& name)
{
    QSettings layout(WindowPlaceFile(), QSettings::IniFormat);
    layout.setValue(name + QStringLiteral("/geometry"), window->saveGeometry());
    // Written out now, so that the rights are set on a file that already exists.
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
    // A file's mode is its owner's to change, so for another member of the group this step is
    // skipped.
    if (::stat(file.constData(), &status) == 0 && status.st_uid == ::geteuid())
        ::chmod(file.constData(), SharedFileMode);
}
