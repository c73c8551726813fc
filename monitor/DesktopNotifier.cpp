#include "monitor/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>

#include "shared/Log.h"

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifier::DesktopNotifier(QSystemTrayIcon* tray, QObject* parent)
    : QObject(parent)
    , m_tray(tray)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(ActionInvoked(uint, QString)));
        bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(NotificationClosed(uint, uint)));
    }
    if (m_tray)
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
            if (m_trayTask != 0)
                emit Clicked(m_trayTask);
        });
}

void DesktopNotifier::Notify(qint64 taskId, const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Not asked whether the service is there: many desktops start theirs on the first call.
    if (!bus.isConnected())
        return NotifyThroughTray(taskId, title, body);
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // A failure stays until it is seen: critical notices do not expire by themselves.
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(2))},
                            {QStringLiteral("category"), QStringLiteral("transfer.error")}};
    // Services that understand markup in the body would take "<" and "&" of a task's name for it.
    call << QStringLiteral("Marvoss stowly 3") << uint(0) << QStringLiteral("dialog-error") << title
         << body.toHtmlEscaped() << QStringList{QStringLiteral("default"), QStringLiteral("Открыть журнал")}
         << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, taskId, title, body] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            WriteLog(QStringLiteral("Служба уведомлений не приняла уведомление: ") + reply.error().message());
            return NotifyThroughTray(taskId, title, body);
        }
        m_shown.insert(reply.value(), taskId);
    });
}

void DesktopNotifier::NotifyThroughTray(qint64 taskId, const QString& title, const QString& body)
{
    if (!m_tray)
        return;
    m_trayTask = taskId;
    m_tray->showMessage(title, body, QSystemTrayIcon::Critical, 0);
}

void DesktopNotifier::ActionInvoked(uint id, const QString&)
{
    // Every notification service calls the click on the notice itself "default"; some have only
    // that. Ids of other programs' notices are not in the list.
    if (const auto shown = m_shown.constFind(id); shown != m_shown.cend())
        emit Clicked(*shown);
}

void DesktopNotifier::NotificationClosed(uint id, uint)
{
    m_shown.remove(id);
}
