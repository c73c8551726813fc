// mstmonitor: the tray icon that shows whether the Agent runs and whether tasks run. One runs per
// data folder; it never writes task data, only its row in clientsmslot.

#include <cstdio>

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include "gui/MessageBoxes.h"
#include "gui/QtRussian.h"
#include "monitor/MonitorState.h"
#include "monitor/TrayIcons.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/InstanceRegistry.h"
#include "shared/Log.h"
#include "shared/MailSlot.h"
#include "shared/Paths.h"
#include "shared/ServiceManager.h"
#include "shared/SlotMessages.h"
#include "shared/Store.h"
#include "shared/StoreError.h"
#include "shared/UnixSignalWatcher.h"

namespace {

// The store for the Monitor's one row in clientsmslot; null, with the reason said, when it cannot
// be opened.
std::unique_ptr<Store> openStore()
{
    if (const std::optional<QString> absent = StoreAbsenceText(DatabaseFile())) {
        const QString text = *absent;
        std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        WriteLog(text);
        ShowError(nullptr, text);
        return nullptr;
    }
    try {
        return std::make_unique<Store>(DatabaseFile());
    } catch (const StoreError& error) {
        const QString text = OpenFailureBoxText(error.text());
        WriteLog(text);
        ShowError(nullptr, text);
        return nullptr;
    }
}

// True when the session's tray is a StatusNotifierItem host, which Qt then uses.
bool statusNotifierTray()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Marvoss stowly 3"));
    InstallQtRussian(app);
    QApplication::setQuitOnLastWindowClosed(false);
    UnixSignalWatcher signalWatcher;
    // exit, not quit: a close request must also end the start while an error box waits.
    QObject::connect(&signalWatcher, &UnixSignalWatcher::closeRequested, &app,
                     [] { QCoreApplication::exit(0); });

    // A second Monitor ends silently.
    if (CheckFirstInstance(1, false))
        return 0;
    const std::unique_ptr<Store> store = openStore();
    if (!store)
        return 1;
    TmdMailSlot slot;
    if (!OpenOwnSlot(slot, ClientMonitor))
        return 1;
    RegisterClient(*store, ClientMonitor);

    const std::unique_ptr<ServiceBackend> services = CreateServiceBackend();
    MonitorState state([&services] { return IsAgentRunning(*services); });
    QSystemTrayIcon tray;
    tray.setToolTip(QStringLiteral("Marvoss stowly 3"));
    QMenu menu;
    const auto openManager = [] {
        // A running Manager brings itself forward instead of starting twice.
        QProcess::startDetached(ProgramDir() + QString::fromLatin1(ManagerExecutableName), {});
    };
    menu.addAction(QStringLiteral("Открыть менеджер"), openManager);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Закрыть монитор"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    QObject::connect(&tray, &QSystemTrayIcon::activated, [&](QSystemTrayIcon::ActivationReason reason) {
        // Trays of the StatusNotifierItem kind have no double click: they report the activation
        // as a single one. Other trays report each click, and a double click after the first.
        if (reason == QSystemTrayIcon::DoubleClick ||
            (reason == QSystemTrayIcon::Trigger && statusNotifierTray()))
            openManager();
    });
    QObject::connect(&state, &MonitorState::IconChanged, &tray,
                     [&tray](const QString& name) { tray.setIcon(TrayIcon(name)); });

    SlotMessageReceiver receiver({msgTaskStarted, msgNoTasksRunning});
    QObject::connect(&slot, &TmdMailSlot::OnMessageAvail, &state, [&](const QString& message) {
        const SlotMessage received = receiver.receive(message);
        if (received.code != 0)
            state.HandleMessage(received.code);
    });
    state.Start();
    tray.show();

    // Where the desktop has no tray yet, say so once and show the icon when one appears.
    QTimer trayWatch;
    bool told = false;
    const auto watchTray = [&] {
        KeepRegistered(*store, ClientMonitor);
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            if (!tray.isVisible())
                tray.show();
        } else if (!told) {
            told = true;
            WriteLog(QStringLiteral("Области уведомлений нет: значок появится, когда она появится"));
        }
    };
    QObject::connect(&trayWatch, &QTimer::timeout, watchTray);
    trayWatch.start(MonitorState::PollMs);
    watchTray();

    const int code = app.exec();
    try {
        UnregisterClient(*store);
    } catch (const StoreError&) {
        // The row goes with the next cleaning of the table.
    }
    return code;
}
