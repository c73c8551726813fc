/*
 * Drives the Agent from the event loop: slot messages and two timers end in calls to the schedule,
 * the work list and the store. ServiceCreate opens the slot and starts the timers; the first
 * schedule build is made there in application mode and in ServiceExecute in service mode. Messages
 * do little at once: changed tasks only set a flag for the next one-second tick, and a request to
 * run a task only queues it. The tick keeps a fixed order of rebuild, due entries and start of a
 * waiting run, so an entry that falls due can start in the same tick.
 */
#include "agent/service/AgentService.h"

#include "agent/schedule/NextTaskTexts.h"
#include "agent/schedule/Schedule.h"
#include "agent/schedule/WorkTaskList.h"
#include "agent/service/AgentStore.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/InstanceRegistry.h"
#include "shared/Log.h"
#include "shared/Store.h"
#include "shared/SystemInfo.h"

TMarvossStowly::TMarvossStowly(TDMA& store, TTimerTaskList& schedule, TWorkTaskList& work,
                               bool runningAsService, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_schedule(schedule)
    , m_work(work)
    , m_runningAsService(runningAsService)
    , m_receiver({msgRunTaskNow, msgStopTask, msgTasksChanged, msgSysvarsChanged})
{
    m_mailSlot.setObjectName(QStringLiteral("mdMailSlot"));
    m_timerCheckTaskList.setInterval(1000);
    m_timerCheckTerminate.setInterval(60000);
    connect(&m_timerCheckTaskList, &QTimer::timeout, this, &TMarvossStowly::TimerCheckTaskListTimer);
    connect(&m_timerCheckTerminate, &QTimer::timeout, this, &TMarvossStowly::TimerCheckTerminateTimer);
    connect(&m_mailSlot, &TmdMailSlot::OnMessageAvail, this, &TMarvossStowly::mdMailSlotMessageAvail);
}

TMarvossStowly::~TMarvossStowly()
{
    // The timers stop first so that no tick follows the message that nothing runs.
    m_timerCheckTaskList.stop();
    m_timerCheckTerminate.stop();
    m_store.Broadcast(msgNoTasksRunning, false, true);
}

bool TMarvossStowly::ServiceCreate()
{
    // Without a store the mode decides: a service stays up with its timers not started, an
    // application ends.
    if (m_store.StoreFailed()) {
        WriteLog(QStringLiteral("ServiceCreate, ErrorOpenBase, Exit."));
        return m_runningAsService;
    }
    try {
        if (!m_runningAsService)
            CheckFirstInstance(1, false);
        if (OpenOwnSlot(m_mailSlot, ClientAgent)) {
            keepRegistered();
        } else if (!m_runningAsService) {
            m_store.setKeepNextTasks(true); // the other Agent's next-run list
            return false;
        }
        // A service leaves this build to ServiceExecute; making it here as well would do the work
        // twice.
        if (!m_runningAsService)
            m_schedule.RebuildSchedule();
        m_timerCheckTaskList.start();
        m_timerCheckTerminate.start();
    } catch (const std::exception& error) {
        WriteLog(QStringLiteral("Ошибка ServiceCreate: ") + QString::fromUtf8(error.what()));
    }
    return true;
}

void TMarvossStowly::ServiceExecute()
{
    // On the main thread, before the event loop runs a tick: the build never meets a tick.
    if (!m_store.StoreFailed())
        m_schedule.RebuildSchedule();
}

void TMarvossStowly::TimerCheckTaskListTimer()
{
    // Stopped for the length of the tick, so the next one comes a full second after this one ends,
    // however long it took.
    m_timerCheckTaskList.stop();
    try {
        m_localZone.refresh();
        // RestoreNextTasks has to follow the rebuild, as it puts back the rows of manual runs and
        // the status of running ones. The flag is cleared last: when a step throws, the next tick
        // does all of it again.
        if (m_tasksChanged) {
            m_store.RefreshTasks();
            m_schedule.RebuildSchedule();
            m_work.RestoreNextTasks();
            m_tasksChanged = false;
        }
        m_schedule.CheckDueEntries();
        m_work.CheckWorkTaskList();
        // keepRegistered sets the counter back to 10, so the check comes on about every tenth
        // tick.
        if (--m_ticksToRegistrationCheck <= 0)
            keepRegistered();
    } catch (const std::exception& error) {
        // Each operation handles its own errors; whatever still escapes must not stop the ticks.
        WriteLog(QStringLiteral("Ошибка TimerCheckTaskListTimer: ") + QString::fromUtf8(error.what()));
    }
    m_timerCheckTaskList.start();
}

void TMarvossStowly::TimerCheckTerminateTimer()
{
    // Neither timer runs during the check, and both begin a full interval afterwards. With a
    // minute between checks, a run can pass its deadline by about that much before it is stopped.
    m_timerCheckTaskList.stop();
    m_timerCheckTerminate.stop();
    try {
        m_work.CheckTimeLimits();
    } catch (const std::exception& error) {
        WriteLog(QStringLiteral("Ошибка TimerCheckTerminateTimer: ") + QString::fromUtf8(error.what()));
    }
    m_timerCheckTerminate.start();
    m_timerCheckTaskList.start();
}

void TMarvossStowly::keepRegistered()
{
    constexpr int TicksBetweenChecks = 10;
    // Set before the store is touched, so that after a failure too the next attempt waits ten
    // ticks instead of one.
    m_ticksToRegistrationCheck = TicksBetweenChecks;
    // Shortens the wait for a locked store within this scope only; a long wait here would hold up
    // the ticks.
    const Store::BriefWait brief(*m_store.store(), DeferredWrites::DirectWaitMs);
    KeepRegistered(*m_store.store(), ClientAgent);
}

void TMarvossStowly::mdMailSlotMessageAvail(const QString& message)
{
    // An exception must not leave a Qt slot and reach the event loop, so it ends here in the log.
    try {
        handleMessage(m_receiver.receive(message));
    } catch (const std::exception& error) {
        WriteLog(QStringLiteral("Ошибка mdMailSlotMessageAvail: ") + QString::fromUtf8(error.what()));
    }
}

void TMarvossStowly::handleMessage(const SlotMessage& received)
{
    switch (received.code) {
    case msgRunTaskNow:
        RunTaskNow(received.data);
        break;
    case msgStopTask:
        if (!received.data.isEmpty())
            m_work.StopTask(received.data);
        break;
    case msgTasksChanged:
        // Several such messages before the next tick cost a single rebuild.
        m_tasksChanged = true;
        break;
    case msgSysvarsChanged:
        m_store.RefreshSysvars();
        break;
    default:
        break;
    }
}

void TMarvossStowly::RunTaskNow(const QString& data)
{
    bool ok = false;
    // Blanks around the number are allowed; other text, 0 and negative numbers are dropped without
    // a log line.
    const qint64 id = data.trimmed().toLongLong(&ok);
    if (!ok || id <= 0)
        return;
    // What cannot run is dropped here, before it costs a run and a failed journal record: a flood
    // of such messages would otherwise keep real runs waiting behind it.
    const std::optional<TTaskrec> task = m_store.LoadTaskRec(id);
    // When the store could not be read, task is empty and the request is queued all the same;
    // CheckWorkTaskList loads the record again when its turn comes.
    if (task && !task->runnable()) {
        WriteLog(QStringLiteral("Запрос запуска задачи ") + QString::number(id) +
                 (!task->exists ? QStringLiteral(" отклонен: такой задачи нет")
                  : task->isGroup
                      ? QStringLiteral(" отклонен: это группа задач")
                      : QStringLiteral(" отклонен: вид задачи ") + QString::number(task->typetask) +
                            QStringLiteral(" не поддерживается")));
        return;
    }
    // However often a task is requested, these messages add no second waiting run for it; one that
    // is already running does not block the request.
    if (m_work.IsQueued(id)) {
        WriteLog(QStringLiteral("Запрос запуска задачи ") + QString::number(id) +
                 QStringLiteral(" отклонен: задача уже ожидает запуска"));
        return;
    }
    // The new guid stands for this one run and ties its row to its queue entry; StopTask finds the
    // run by it.
    const QString guid = NewGuidString();
    m_store.UpsertNextTaskRow(id, guid, QDateTime(), QDateTime(),
                              ManualRunName(task ? task->name : m_store.TaskNameById(id)));
    m_work.AddToWorkTaskList(guid, id, true);
}
