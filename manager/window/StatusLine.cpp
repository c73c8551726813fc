#include "manager/window/MainWindow.h"

#include <QFrame>
#include <QLabel>
#include <QStatusBar>

#include "manager/data/DataModule.h"
#include "manager/data/TaskTreeModel.h"
#include "shared/DateTexts.h"
#include "shared/Log.h"

// The status bar: whether the Agent runs (and how, since when), how many runs go on, the next run.

void MainWindow::BuildStatusBar()
{
    m_agentStatus = new QLabel(this);
    m_runsStatus = new QLabel(this);
    m_nextRunStatus = new QLabel(this);
    m_agentStatus->setObjectName(QStringLiteral("AgentStatus"));
    m_runsStatus->setObjectName(QStringLiteral("RunsStatus"));
    m_nextRunStatus->setObjectName(QStringLiteral("NextRunStatus"));
    const auto separator = [this] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    };
    for (QLabel* label : {m_agentStatus, m_runsStatus, m_nextRunStatus})
        label->setContentsMargins(4, 0, 4, 0);
    statusBar()->addWidget(m_agentStatus);
    statusBar()->addWidget(separator());
    statusBar()->addWidget(m_runsStatus);
    statusBar()->addWidget(separator());
    statusBar()->addWidget(m_nextRunStatus, 1);
    // The Agent may start or stop without a word to the window: it is looked at every few seconds.
    m_statusTimer.setInterval(5000);
    connect(&m_statusTimer, &QTimer::timeout, this, &MainWindow::RefreshStatus);
    m_statusTimer.start();
}

void MainWindow::RefreshStatus()
{
    const AgentState agent = m_peers.agentState ? m_peers.agentState() : ReadAgentState();
    m_agentStatus->setText(AgentStateText(agent));
    // Not running is what an administrator must not miss.
    m_agentStatus->setStyleSheet(agent.running ? QString()
                                               : QStringLiteral("color: #b00000; font-weight: bold"));
    // An Agent killed in a run leaves its rows saying "Выполняется" until it starts again.
    m_treeModel->SetAgentRunning(agent.running);
    RunsNow runs;
    try {
        if (agent.running)
            runs = m_dm.CurrentRuns();
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Состояние выполнения не прочитано: ") + error.text());
        return; // the counts stay as they were
    }
    m_runsStatus->setText(QStringLiteral("Выполняется задач: ") + QString::number(runs.running));
    m_nextRunStatus->setText(runs.nextTask.isEmpty()
                                 ? (agent.running ? QStringLiteral("Следующий запуск: нет")
                                                  : QStringLiteral("Следующий запуск: нет, агент не запущен"))
                                 : QStringLiteral("Следующий запуск: ") + DisplayDateTime(runs.nextStart) +
                                       QStringLiteral(" — ") + runs.nextTask);
}
