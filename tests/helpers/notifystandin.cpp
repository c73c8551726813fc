// Stands in for a desktop's notification service on a session bus the test starts:
//   notifystandin [click]
// Owns org.freedesktop.Notifications, prints "ready", then "notify SUMMARY|BODY|ACTIONS" for every
// notification (line breaks of the body as "\n"). With "click" it answers each one, a moment
// later, as a click on the notice (ActionInvoked with "default") and prints "clicked ID".

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>
#include <QVariantMap>

#include "PeerOutput.h"

class Notifications final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit Notifications(bool click)
        : m_click(click)
    {
    }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(appName);
        Q_UNUSED(replacesId);
        Q_UNUSED(icon);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        const uint id = ++m_last;
        say(QStringLiteral("notify ") + summary + QLatin1Char('|') +
            QString(body).replace(QLatin1Char('\n'), QStringLiteral("\\n")) + QLatin1Char('|') +
            actions.join(QLatin1Char(',')));
        if (m_click)
            QTimer::singleShot(200, this, [id] {
                QDBusMessage signal = QDBusMessage::createSignal(
                    QStringLiteral("/org/freedesktop/Notifications"),
                    QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
                signal << id << QStringLiteral("default");
                QDBusConnection::sessionBus().send(signal);
                say(QStringLiteral("clicked ") + QString::number(id));
            });
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}

private:
    bool m_click;
    uint m_last = 0;
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Notifications service(app.arguments().contains(QStringLiteral("click")));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        say(QStringLiteral("failed ") + bus.lastError().message());
        return 1;
    }
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "notifystandin.moc"
