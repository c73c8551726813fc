#pragma once

#include <QString>

class Store;
class TmdMailSlot;

// How the programs find each other's slots: each registers its own slot in the table
// `clientsmslot` with its kind (ClientKind of Codes.h); a sender walks the table and writes one
// message to every registered slot of the wanted kinds but its own. Store failures are logged and
// swallowed: messaging never stops a program.

// The fixed slot name of the Agent (one per computer).
inline constexpr const char* AgentSlotName = "MarvossStowly3AgentMailSlot";

// The name of the slot this process opened; empty before OpenOwnSlot succeeded.
QString OwnSlotName();

// Names the slot for the kind ("MarvossStowly3AgentMailSlot", "Manager_" or "Monitor_" + a new
// GUID) and opens it. False, with a log line, when it cannot be opened; false at once for an
// unknown kind.
bool OpenOwnSlot(TmdMailSlot& slot, int kind);

// Cleans the table, then adds this process's row (the Agent only when its fixed name is not
// registered yet).
void RegisterClient(Store& store, int kind);

// Registers this process's slot again when its row is missing: a registration the store refused
// (locked, say) is made up later, and a row another program cleaned away comes back.
void KeepRegistered(Store& store, int kind);

// Removes the rows of slots nobody serves any longer (their owners ended without unregistering).
void CleanClients(Store& store);

// Removes this process's row.
void UnregisterClient(Store& store);

// Sends the message to every registered slot of the selected kinds except this process's own.
void SendToClients(Store& store, int code, const QString& data, bool toAgent, bool toManagers,
                   bool toMonitors);

// Sends one message, with a GUID of its own, to the named slot on this computer.
bool SendSlotMessage(const QString& slot, int code, const QString& data);
