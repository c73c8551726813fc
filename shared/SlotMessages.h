#pragma once

#include <QSet>
#include <QString>

// The short text messages the programs send each other through their slots:
// decimal code + "<:>" + data + "<:>" + a GUID made for that one message, so that two sends of the
// same code differ and only a repeated delivery of one datagram looks like a duplicate.
enum SlotMessageCode
{
    msgRunTaskNow = 101,       // Manager -> Agent: data is the task id
    msgStopTask = 102,         // Manager -> Agent: data is the run's guid_task
    msgTasksChanged = 103,     // Manager -> Agent, Managers
    msgNextTasksChanged = 104, // Agent -> Managers
    msgJournalChanged = 105,   // Agent -> Managers, Monitors (which tell of failed runs)
    msgArchivesChanged = 106,  // Agent -> Managers
    msgTaskStarted = 107,      // Agent -> Monitors
    msgNoTasksRunning = 108,   // Agent -> Monitors
    msgSysvarsChanged = 111,   // Manager -> Agent, Managers
    msgShowTaskJournal = 112,  // Monitor -> Managers: data is the task id whose journal to show
};

inline constexpr const char* SlotMessageSeparator = "<:>";

struct SlotMessage
{
    int code = 0;
    QString data;
};

QString ComposeSlotMessage(int code, const QString& data);

// Code 0 when the first field is not a decimal number; empty data when there is no second field.
SlotMessage ParseSlotMessage(const QString& text);

// The receiving side of one program (its main thread): drops a repeated delivery of the message
// just processed and every code the program does not handle.
class SlotMessageReceiver final
{
public:
    explicit SlotMessageReceiver(QSet<int> handledCodes)
        : m_handledCodes(std::move(handledCodes))
    {
    }

    // The message to act on, or code 0 when there is nothing to do.
    SlotMessage receive(const QString& text);

    const QString& lastSlotMessage() const { return m_lastSlotMessage; }

private:
    QSet<int> m_handledCodes;
    QString m_lastSlotMessage;
};
