#pragma once

#include <QObject>
#include <QTimer>

#include "agent/schedule/LocalZone.h"
#include "shared/MailSlot.h"
#include "shared/SlotMessages.h"

class Clock;
class TDMA;
class TTimerTaskList;
class TWorkTaskList;

// The Agent's service module (TMarvossStowly): its mail slot, and the two timers that drive the
// schedule (every second) and the allowed-time check (every minute). The same in service and in
// application mode.
class TMarvossStowly final : public QObject
{
    Q_OBJECT

public:
    TMarvossStowly(TDMA& store, TTimerTaskList& schedule, TWorkTaskList& work, bool runningAsService,
                   QObject* parent = nullptr);
    // Stops the timers and tells the Monitors that nothing runs any longer (108).
    ~TMarvossStowly() override;
    Q_DISABLE_COPY_MOVE(TMarvossStowly)

    // False when an Agent in application mode must end (no store, or another Agent holds the slot).
    bool ServiceCreate();
    // Service mode: the first schedule build, before the first tick.
    void ServiceExecute();

private:
    // Every second: a rebuild after changed tasks, due entries, the next waiting run.
    void TimerCheckTaskListTimer();
    // Every minute: runs past their allowed time.
    void TimerCheckTerminateTimer();
    void mdMailSlotMessageAvail(const QString& message);
    void handleMessage(const SlotMessage& received);
    void RunTaskNow(const QString& data);

    TDMA& m_store;
    TTimerTaskList& m_schedule;
    TWorkTaskList& m_work;
    bool m_runningAsService;
    // Registers the Agent's slot again when its row is missing (a start while another program held
    // the store, a row cleaned away), without waiting for a held store.
    void keepRegistered();

    bool m_tasksChanged = false;
    int m_ticksToRegistrationCheck = 0;
    LocalZonePin m_localZone;
    QTimer m_timerCheckTaskList;
    QTimer m_timerCheckTerminate;
    TmdMailSlot m_mailSlot;
    SlotMessageReceiver m_receiver;
};
