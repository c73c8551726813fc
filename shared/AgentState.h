#pragma once

#include <QDateTime>

// Whether the Agent runs, how and since when, as the desktop programs show it. Read from the
// Agent's instance file and the kernel, without asking the service manager: cheap enough for a
// status bar that looks every few seconds.
struct AgentState
{
    bool running = false;
    bool asService = false; // started by systemd as the system's service
    QDateTime since;        // invalid when the start could not be read
};

AgentState ReadAgentState();

// "Агент работает как служба с 18.12.2026 3:40:00", "… как программа …", "Агент не запущен".
QString AgentStateText(const AgentState& state);
