/*
 * Keeps this process's slot name and its row in clientsmslot, and sends messages by walking that
 * table. OpenOwnSlot must succeed first: it sets the name that registering, unregistering and the
 * skip of one's own row in SendToClients rely on. RegisterClient cleans out dead rows before it
 * adds its own, and KeepRegistered goes through it again when the row has gone. The name is shared
 * by the whole process under a mutex.
 */
#include "shared/ClientRegistry.h"

#include <mutex>

#include "shared/Codes.h"
#include "shared/Log.h"
#include "shared/MailSlot.h"
#include "shared/MailSlotEndpoint.h"
#include "shared/SlotMessages.h"
#include "shared/Store.h"
#include "shared/SystemInfo.h"

namespace {

std::mutex ownSlotMutex;
QString ownSlotName;

void setOwnSlotName(const QString& name)
{
    const std::lock_guard lock(ownSlotMutex);
    ownSlotName = name;
}

const QString Table = QStringLiteral("clientsmslot");

} // namespace

QString OwnSlotName()
{
    const std::lock_guard lock(ownSlotMutex);
    return ownSlotName;
}

bool OpenOwnSlot(TmdMailSlot& slot, int kind)
{
    QString name;
    switch (kind) {
    case ClientAgent:
        name = QString::fromLatin1(AgentSlotName);
        break;
    case ClientManager:
        name = QStringLiteral("Manager_") + NewGuidString();
        break;
    case ClientMonitor:
        name = QStringLiteral("Monitor_") + NewGuidString();
        break;
    default:
        return false;
    }
    // The name is set before the slot becomes active and taken back on failure, so OwnSlotName()
    // may briefly name a slot that is still being opened.
    setOwnSlotName(name);
    try {
        slot.setSlot(name);
        slot.setActive(true);
        return true;
    } catch (const EmdMailSlot& error) {
        setOwnSlotName({});
        WriteLog(QStringLiteral("Ошибка.") + error.text());
        return false;
    }
}

void CleanClients(Store& store)
{
    try {
        const QList<StoreRow> rows =
            store.query(QStringLiteral("SELECT Slot, client FROM clientsmslot ORDER BY rowid DESC"));
        for (const StoreRow& row : rows) {
            // Serving the name ourselves succeeds only when nobody else serves it; while we hold it,
            // nobody can open it and register anew.
            MailSlotServerEndpoint probe;
            // Any other result, a failure to open included, keeps the row: only a name this
            // process could take over counts as abandoned.
            if (probe.open(row.text(QStringLiteral("Slot"))) != MailSlotServerEndpoint::OpenResult::Opened)
                continue;
            // By the row's values: a compacted store gives rows other numbers.
            store.execute(QStringLiteral("DELETE FROM clientsmslot WHERE Slot = :slot AND client = :client"),
                          {{QStringLiteral("slot"), row.text(QStringLiteral("Slot"))},
                           {QStringLiteral("client"), row.integer(QStringLiteral("client"))}});
            probe.close();
        }
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка чистки таблицы clientsmslot:  ") + error.text());
    }
}

void RegisterClient(Store& store, int kind)
{
    CleanClients(store);
    const QString own = OwnSlotName();
    try {
        // The Agent's name is the same in each run, so a row from an earlier run can serve again;
        // the other kinds get a name with a new GUID and are inserted without this check.
        if (kind == ClientAgent &&
            store.queryOne(QStringLiteral("SELECT 1 AS found FROM clientsmslot WHERE Slot = :slot"),
                           {{QStringLiteral("slot"), own}}))
            return;
        store.insert(Table, {{QStringLiteral("client"), kind}, {QStringLiteral("Slot"), own}});
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка записи в таблицу clientsmslot:  ") + error.text());
    }
}

void KeepRegistered(Store& store, int kind)
{
    try {
        if (store.queryOne(QStringLiteral("SELECT 1 AS found FROM clientsmslot WHERE Slot = :slot"),
                           {{QStringLiteral("slot"), OwnSlotName()}}))
            return;
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка чтения таблицы clientsmslot:  ") + error.text());
        // An unreadable table does not tell whether the row is there; registering now could add a
        // second one.
        return;
    }
    RegisterClient(store, kind);
}

void UnregisterClient(Store& store)
{
    const QString own = OwnSlotName();
    // An empty name means that no slot was opened, so there is no row to remove.
    if (own.trimmed().isEmpty())
        return;
    try {
        store.execute(QStringLiteral("DELETE FROM clientsmslot WHERE Slot = :slot"),
                      {{QStringLiteral("slot"), own}});
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка удаления строки таблицы clientsmslot:  ") + error.text());
    }
}

void SendToClients(Store& store, int code, const QString& data, bool toAgent, bool toManagers,
                   bool toMonitors)
{
    QList<StoreRow> rows;
    try {
        rows = store.query(QStringLiteral("SELECT Slot, client FROM clientsmslot ORDER BY rowid"));
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Ошибка чтения таблицы clientsmslot:  ") + error.text());
        return;
    }
    const QString own = OwnSlotName();
    for (const StoreRow& row : rows) {
        const QString slot = row.text(QStringLiteral("Slot"));
        if (slot == own)
            continue;
        const qint64 kind = row.integer(QStringLiteral("client"));
        // With only toManagers set, a row with client 1 gets the message and rows with 0 or 2 are
        // passed over. The result is ignored, so one slot that cannot be written does not keep the
        // message from the rest.
        if ((kind == ClientAgent && toAgent) || (kind == ClientManager && toManagers) ||
            (kind == ClientMonitor && toMonitors))
            SendSlotMessage(slot, code, data);
    }
}

bool SendSlotMessage(const QString& slot, int code, const QString& data)
{
    return WriteMailSlotText(ComputerNameStr(), slot, ComposeSlotMessage(code, data));
}
