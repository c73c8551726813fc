#include "gui/DesktopOpen.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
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

bool OpenWithDesktop(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool ShowInFileManager(const QString& path)
{
    return showItemsOverDBus(path) ||
           QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QString NoOpenerText(const QString& path)
{
    return QStringLiteral("Не удалось открыть ") + path +
           QStringLiteral(": на рабочем столе нет программы, которая открывает файлы (xdg-open из пакета "
                          "xdg-utils)");
}

QStringList UserGuideCandidates()
{
    // Beside the programs in the build tree; installed, among the package's data (not its
    // documentation folder, which a minimal installation may leave out).
    return {ProgramDir() + QStringLiteral("guide/mstowly3.html"),
            QDir::cleanPath(ProgramDir() + QStringLiteral("../share/marvoss-stowly-3/guide/mstowly3.html"))};
}

QString UserGuideFile()
{
    for (const QString& candidate : UserGuideCandidates()) {
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}
