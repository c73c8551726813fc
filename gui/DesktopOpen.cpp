#include "gui/DesktopOpen.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "shared/Paths.h"

namespace {

// How long a file manager may take to answer before the folder is opened instead.
constexpr int FileManagerReplyMs = 3000;

bool showItemsOverDBus(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    return bus.call(call, QDBus::Block, FileManagerReplyMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace

void OpenWithDesktop(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ShowInFileManager(const QString& path)
{
    if (!showItemsOverDBus(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QString UserGuideFile()
{
    for (const QString& candidate :
         {ProgramDir() + QStringLiteral("mstowly3.html"),
          ProgramDir() + QStringLiteral("../share/doc/marvoss-stowly-3/mstowly3.html")}) {
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}
