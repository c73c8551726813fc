/*
 * Turns the polled state and the Agent's messages into one icon name, told only when it changes.
 * The two timers share that icon: while m_animation runs, Poll leaves it alone, and stopping the
 * animation asks for the Agent's state at once instead of waiting for the next poll.
 */
#include "monitor/MonitorState.h"

#include "shared/SlotMessages.h"

MonitorState::MonitorState(std::function<bool()> agentRunning, QObject* parent)
    : QObject(parent)
    , m_agentRunning(std::move(agentRunning))
{
    m_poll.setInterval(PollMs);
    m_animation.setInterval(FrameMs);
    connect(&m_poll, &QTimer::timeout, this, &MonitorState::Poll);
    connect(&m_animation, &QTimer::timeout, this, &MonitorState::NextFrame);
}

void MonitorState::Start()
{
    UpdateStateIcon();
    m_poll.start();
}

void MonitorState::Poll()
{
    // While tasks run the icon is theirs; a stopped Agent shows once the animation ends.
    if (m_animation.isActive())
        return;
    UpdateStateIcon();
}

void MonitorState::UpdateStateIcon()
{
    // Without a function to ask, the Agent counts as stopped.
    Show(QString::fromLatin1(m_agentRunning && m_agentRunning() ? AgentEnabled : AgentDisabled));
}

void MonitorState::HandleMessage(int code)
{
    if (code == msgTaskStarted)
        SetAnimation(true);
    else if (code == msgNoTasksRunning)
        SetAnimation(false);
}

void MonitorState::SetAnimation(bool on)
{
    if (m_animation.isActive() == on)
        return; // a second 107 does not start the frames again
    m_animation.stop();
    if (on)
        m_frame = 0;
    else
        UpdateStateIcon();
    if (on)
        m_animation.start();
}

void MonitorState::NextFrame()
{
    // Runs 1, 2, 3, 1: from 0 the first frame is 1, and 3 % 3 + 1 is 1 again.
    m_frame = m_frame % 3 + 1;
    Show(QStringLiteral("MAINICON_GO") + QString::number(m_frame));
}

void MonitorState::Show(const QString& name)
{
    if (name == m_icon)
        return;
    m_icon = name;
    emit IconChanged(name);
}
