// mstmanager: the desktop window where tasks are defined and journals read. One runs per
// account; a second start brings the first one's window forward and ends.

#include <cstdio>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include "gui/MessageBoxes.h"
#include "gui/QtRussian.h"
#include "manager/data/DataModule.h"
#include "manager/dialogs/ParametersDialog.h"
#include "manager/dialogs/SmallDialogs.h"
#include "manager/data/ManagerPassword.h"
#include "manager/startup/ManagerSlot.h"
#include "manager/startup/UninstallCommand.h"
#include "manager/window/MainWindow.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/AgentState.h"
#include "shared/InstanceRegistry.h"
#include "shared/MailSlot.h"
#include "shared/Paths.h"
#include "shared/ServiceManager.h"
#include "shared/SlotMessages.h"
#include "shared/UnixSignalWatcher.h"
#include "restore/ZipExtract.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    PrepareUtf8Names(); // before any thread: archive names pass as they are
    QApplication::setApplicationName(QStringLiteral("Marvoss stowly 3"));
    InstallQtRussian(app);
    UnixSignalWatcher signalWatcher;
    // Until the window is there, a close request (a shutdown, the removal of the system) ends the
    // start, also while a message or the password prompt waits for an answer.
    bool closeRequested = false;
    QMetaObject::Connection early = QObject::connect(&signalWatcher, &UnixSignalWatcher::closeRequested, [&] {
        closeRequested = true;
        QCoreApplication::exit(0);
    });

    // The removal of the system: the other programs are closed and the service removed; nothing
    // else runs, and no store is needed for it.
    if (HasDeleteCommand(QApplication::arguments().mid(1))) {
        const std::unique_ptr<ServiceBackend> services = CreateServiceBackend();
        ProcessDeleteCommand({*services, [](const QString& text) { ShowError(nullptr, text); },
                              [](int ms) { QThread::msleep(ulong(ms)); }});
        return 0;
    }

    // Another Manager of this account is brought forward instead.
    if (CheckFirstInstance(1, true))
        return 0;

    TDM dm;
    QString error;
    if (!dm.Open(DatabaseFile(), &error)) {
        // Said where a terminal sees it too: the box may not show on a desktop without the store.
        std::fputs((error + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        ShowError(nullptr, error);
        return 1;
    }
    if (!dm.RootError().isEmpty())
        ShowError(nullptr, dm.RootError());
    if (closeRequested ||
        !CheckManagerPassword(dm,
                              [] {
                                  return InputPassword(nullptr, QString(),
                                                       QStringLiteral("Введите пароль (Marvoss stowly 3)"));
                              }) ||
        closeRequested)
        return 0;
    dm.SetBroadcast([&dm](int code) { SendToClients(dm.store(), code, QString(), true, true, false); });

    const std::unique_ptr<ServiceBackend> services = CreateServiceBackend();
    const auto showParameters = [&](QWidget* owner) {
        ParametersDialog dialog(
            dm,
            {*services,
             [](const QString& program, QString* reason) {
                 QProcess process;
                 process.setProgram(program);
                 if (process.startDetached())
                     return true;
                 *reason = QStringLiteral("не удалось запустить ") + program + QStringLiteral(": ") +
                           process.errorString();
                 return false;
             },
             [&dm](int code) { SendToClients(dm.store(), code, QString(), true, true, false); },
             // The window keeps painting while the Agent ends or the service comes up.
             [](int ms) {
                 QEventLoop loop;
                 QTimer::singleShot(ms, &loop, &QEventLoop::quit);
                 loop.exec(QEventLoop::ExcludeUserInputEvents);
             }},
            owner);
        dialog.exec();
    };
    MainWindow window(dm, {[&services] { return IsAgentRunning(*services); },
                           [&dm](int code, const QString& data) {
                               SendToClients(dm.store(), code, data, true, false, false);
                           },
                           showParameters, ReadAgentState});

    TmdMailSlot slot;
    if (!StartManagerSlot(dm.store(), slot, window)) {
        ShowError(nullptr, QStringLiteral("Ошибка запуска MailSlot"));
        return 1;
    }
    QObject::disconnect(early);
    QObject::connect(&signalWatcher, &UnixSignalWatcher::closeRequested, &window, &QWidget::close);
    QObject::connect(&signalWatcher, &UnixSignalWatcher::raiseRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });

    window.show();
    // "--task ID": the Monitor opens the Manager on the journal of a task whose run failed.
    if (const QStringList args = QApplication::arguments(); args.contains(QStringLiteral("--task")))
        if (const qint64 id = args.value(args.indexOf(QStringLiteral("--task")) + 1).toLongLong(); id > 0)
            window.ShowTaskJournal(id);
    const int code = app.exec();
    try {
        UnregisterClient(dm.store());
    } catch (const StoreError&) {
        // The row goes with the next cleaning of the table.
    }
    return code;
}
