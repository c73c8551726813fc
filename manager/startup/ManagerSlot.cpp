/*
 * Links the mail slot to the window: messages arriving in the slot pass through one receiver, and
 * those it lets through go to the window's handler.
 */
#include "manager/startup/ManagerSlot.h"

#include <memory>

#include "manager/window/MainWindow.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/MailSlot.h"
#include "shared/SlotMessages.h"

bool StartManagerSlot(Store& store, TmdMailSlot& slot, MainWindow& window)
{
    if (!OpenOwnSlot(slot, ClientManager))
        return false;
    // Registered only after the slot is open, so a failed start adds no client to the store.
    RegisterClient(store, ClientManager);
    auto receiver = std::make_shared<SlotMessageReceiver>(QSet<int>{msgTasksChanged, msgNextTasksChanged,
                                                                    msgJournalChanged, msgArchivesChanged,
                                                                    msgSysvarsChanged, msgShowTaskJournal});
    // The captured shared pointer keeps the receiver alive between messages; the connection ends
    // with the window.
    QObject::connect(&slot, &TmdMailSlot::OnMessageAvail, &window,
                     [receiver, &window](const QString& message) {
                         const SlotMessage received = receiver->receive(message);
                         if (received.code != 0)
                             window.HandleSlotMessage(received.code, received.data);
                     });
    return true;
}
