#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

// Tells the desktop user of a failed run: through the session's notification service
// (org.freedesktop.Notifications), or the tray icon's own message where there is none. A click
// on the notice, or its "Открыть журнал", is told with the task it named.
class DesktopNotifier final : public QObject
{
    Q_OBJECT

public:
    // `tray` shows the message when the desktop has no notification service; may be null.
    explicit DesktopNotifier(QSystemTrayIcon* tray, QObject* parent = nullptr);

    void Notify(qint64 taskId, const QString& title, const QString& body);

signals:
    void Clicked(qint64 taskId);

private slots:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    void NotifyThroughTray(qint64 taskId, const QString& title, const QString& body);

    QSystemTrayIcon* m_tray;
    QHash<uint, qint64> m_shown; // notification id -> task
    qint64 m_trayTask = 0;       // the task of the tray's last message
};
