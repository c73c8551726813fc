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
#include "monitor/DesktopNotifier.h"
#include "monitor/FailureReporter.h"
#include "monitor/MonitorState.h"
#include "monitor/RunFailures.h"
#include "monitor/TrayIcons.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/DateTexts.h"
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

    // The failed runs since the start, told as desktop notifications.
    std::unique_ptr<RunFailures> failures;
    try {
        failures = std::make_unique<RunFailures>(*store);
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Журнал не прочитан: о сбоях задач монитор не сообщит: ") + error.text());
    }

    const std::unique_ptr<ServiceBackend> services = CreateServiceBackend();
    MonitorState state([&services] { return IsAgentRunning(*services); });
    QSystemTrayIcon tray;
    tray.setToolTip(QStringLiteral("Marvoss stowly 3"));
    QMenu menu;
    const auto openManager = [] {
        // A running Manager brings itself forward instead of starting twice.
        QProcess::startDetached(ProgramDir() + QString::fromLatin1(ManagerExecutableName), {});
    };
    // A failed run's journal: a running Manager is told to show it, else one starts on it.
    const auto openJournalOf = [&store](qint64 taskId) {
        const QString manager = QString::fromLatin1(ManagerExecutableName);
        if (FindInstanceWindow(manager) != 0) {
            SendToClients(*store, msgShowTaskJournal, QString::number(taskId), false, true, false);
            BringInstanceForward(manager);
        } else {
            QProcess::startDetached(ProgramDir() + manager,
                                    {QStringLiteral("--task"), QString::number(taskId)});
        }
    };
    menu.addAction(QStringLiteral("Открыть менеджер"), openManager);
    QMenu* latest = menu.addMenu(QStringLiteral("Последние ошибки"));
    QObject::connect(latest, &QMenu::aboutToShow, latest, [&, latest] {
        latest->clear();
        QList<RunFailure> shown;
        try {
            shown = failures ? failures->Latest(10) : QList<RunFailure>();
        } catch (const StoreError& error) {
            WriteLog(QStringLiteral("Последние ошибки не прочитаны: ") + error.text());
        }
        for (const RunFailure& failure : std::as_const(shown)) {
            // A name as a menu shows it: one line, not wider than a menu should be, "&" as itself.
            QString name = failure.taskName.simplified();
            if (name.size() > 60)
                name = name.left(59) + QChar(0x2026);
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            latest->addAction(DisplayDateTime(failure.at) + QStringLiteral(" — ") + name,
                              [&openJournalOf, id = failure.taskId] { openJournalOf(id); });
        }
        if (shown.isEmpty())
            latest->addAction(QStringLiteral("Ошибок нет"))->setEnabled(false);
    });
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

    DesktopNotifier notifier(&tray);
    QObject::connect(&notifier, &DesktopNotifier::Clicked, &notifier, openJournalOf);
    std::unique_ptr<FailureReporter> reporter;
    if (failures) {
        reporter = std::make_unique<FailureReporter>(*failures, FailureReporter::Pace{});
        QObject::connect(reporter.get(), &FailureReporter::Notice, &notifier, &DesktopNotifier::Notify);
    }

    SlotMessageReceiver receiver({msgTaskStarted, msgNoTasksRunning, msgJournalChanged});
    QObject::connect(&slot, &TmdMailSlot::OnMessageAvail, &state, [&](const QString& message) {
        const SlotMessage received = receiver.receive(message);
        if (received.code == msgJournalChanged) {
            if (reporter)
                reporter->JournalChanged();
        } else if (received.code != 0)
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
