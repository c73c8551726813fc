// A program the messaging tests start as a real peer process. It prints what it receives, one
// line each, and obeys commands on standard input, one per line:
//   slotpeer serve NAME       serves the slot NAME and prints "msg:TEXT" / "bin:SIZE" per datagram
//   slotpeer client KIND      OpenOwnSlot + RegisterClient in the store of $MSTOWLY_DATA_DIR, prints
//                             "slot:NAME", then "code:CODE data:DATA" for every message it handles;
//                             "error:store TEXT" when the store cannot be opened
//   slotpeer write NAME TEXT  writes one datagram to the slot NAME, prints "written" or "failed", ends
// Commands: "send CODE DATA TOAGENT TOMANAGERS TOMONITORS" (flags 0/1; DATA "-" for empty),
// "unregister", "quit". End of input quits too.

#include <cstdio>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "PeerOutput.h"
#include "shared/ClientRegistry.h"
#include "shared/MailSlot.h"
#include "shared/Paths.h"
#include "shared/SlotMessages.h"
#include "shared/Store.h"
#include "shared/StoreError.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args[1];

    TmdMailSlot slot;
    std::unique_ptr<Store> store;
    SlotMessageReceiver receiver({msgRunTaskNow, msgStopTask, msgTasksChanged, msgNextTasksChanged,
                                  msgJournalChanged, msgArchivesChanged, msgTaskStarted, msgNoTasksRunning,
                                  msgSysvarsChanged});

    if (mode == QLatin1String("serve")) {
        QObject::connect(&slot, &TmdMailSlot::OnMessageAvail,
                         [](const QString& text) { say(QStringLiteral("msg:") + text); });
        QObject::connect(&slot, &TmdMailSlot::OnBinMessageAvail, [](const QByteArray& data) {
            say(QStringLiteral("bin:") + QString::number(data.size()));
        });
        try {
            slot.setSlot(args[2]);
            slot.setActive(true);
        } catch (const EmdMailSlot& error) {
            say(QStringLiteral("error:") + error.text());
            return 1;
        }
        say(QStringLiteral("ready"));
    } else if (mode == QLatin1String("write") && args.size() == 4) {
        say(WriteMailSlotText(QStringLiteral("."), args[2], args[3]) ? QStringLiteral("written")
                                                                     : QStringLiteral("failed"));
        return 0;
    } else if (mode == QLatin1String("client")) {
        try {
            store = std::make_unique<Store>(DatabaseFile());
        } catch (const StoreError& error) {
            say(QStringLiteral("error:store ") + error.text());
            return 1;
        }
        const int kind = args[2].toInt();
        QObject::connect(&slot, &TmdMailSlot::OnMessageAvail, [&receiver](const QString& text) {
            const SlotMessage message = receiver.receive(text);
            if (message.code != 0)
                say(QStringLiteral("code:%1 data:%2").arg(message.code).arg(message.data));
        });
        if (!OpenOwnSlot(slot, kind)) {
            say(QStringLiteral("error:open"));
            return 1;
        }
        RegisterClient(*store, kind);
        say(QStringLiteral("slot:") + OwnSlotName());
    } else {
        return 2;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        if (!std::fgets(buffer, sizeof buffer, stdin)) {
            app.quit();
            return;
        }
        const QStringList command = QString::fromUtf8(buffer).trimmed().split(QLatin1Char(' '));
        if (command[0] == QLatin1String("quit")) {
            app.quit();
        } else if (command[0] == QLatin1String("unregister") && store) {
            UnregisterClient(*store);
            say(QStringLiteral("unregistered"));
        } else if (command[0] == QLatin1String("send") && store && command.size() == 6) {
            const QString data = command[2] == QLatin1String("-") ? QString() : command[2];
            SendToClients(*store, command[1].toInt(), data, command[3] == QLatin1String("1"),
                          command[4] == QLatin1String("1"), command[5] == QLatin1String("1"));
            say(QStringLiteral("sent"));
        }
    });
    // fgets reads buffered input; a line already buffered must not wait for the next notification.
    setvbuf(stdin, nullptr, _IONBF, 0);
    return app.exec();
}
