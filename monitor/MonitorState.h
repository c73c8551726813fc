#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QTimer>

// What the tray icon shows: the Agent stopped, the Agent idle, or tasks running (three frames
// in turn). The Agent is asked every 3 seconds whether it runs; its messages 107 (a task
// started) and 108 (no task runs any more) start and end the animation. No tray is needed: the
// icon to show is told through IconChanged.
class MonitorState final : public QObject
{
    Q_OBJECT

public:
    // The names of the icons (the pictures are drawn by TrayIcons).
    static constexpr const char* AgentEnabled = "MAINICON_AGENTENABLE";
    static constexpr const char* AgentDisabled = "MAINICON_AGENTDISABLE";
    static constexpr int PollMs = 3000;
    static constexpr int FrameMs = 300;

    explicit MonitorState(std::function<bool()> agentRunning, QObject* parent = nullptr);

    // Shows the polled state and starts polling.
    void Start();
    // A message of the Agent (code already parsed); other codes are ignored.
    void HandleMessage(int code);
    void SetAnimation(bool on);

    bool Animating() const { return m_animation.isActive(); }
    const QString& Icon() const { return m_icon; }

signals:
    void IconChanged(const QString& name);

private:
    void Poll();
    void UpdateStateIcon();
    void NextFrame();
    void Show(const QString& name);

    std::function<bool()> m_agentRunning;
    QTimer m_poll;
    QTimer m_animation;
    int m_frame = 0;
    QString m_icon;
};
