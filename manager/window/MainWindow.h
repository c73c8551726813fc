#pragma once

#include <functional>
#include <optional>

#include <QMainWindow>
#include <QSet>
#include <QTimer>

#include "shared/AgentState.h"

class JournalFilterBar;
class QAction;
class QLabel;
class QIdentityProxyModel;
class QMenu;
class QTabWidget;
class QTableView;
class QTreeView;
class RowsTableModel;
class StoreRow;
class TDM;
class TaskTreeModel;

// The Manager's main window: the task tree and the next runs above, the journal and the archive
// list of the selected node below, and the actions on them.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    // What the window needs from outside: whether the Agent runs, and sending it a message.
    struct Peers
    {
        std::function<bool()> agentRunning;
        std::function<void(int code, const QString& data)> sendToAgent;
        // Opens "Параметры программы" over the window (none in the tests that do not need it).
        std::function<void(QWidget* owner)> showParameters;
        // How the Agent runs, for the status bar (ReadAgentState in the program).
        std::function<AgentState()> agentState;
    };

    MainWindow(TDM& dm, Peers peers, QWidget* parent = nullptr);

    // A message of another program (code and data already parsed).
    void HandleSlotMessage(int code, const QString& data);

    // The actions, by their names, for the menus and the tests.
    QAction* Action(const QString& name) const;
    QTreeView* Tree() const { return m_tree; }
    QTableView* Journal() const { return m_journal; }
    QTableView* Files() const { return m_files; }
    QTableView* NextRuns() const { return m_nextRuns; }
    QTabWidget* UpperTabs() const { return m_upperTabs; }
    QTabWidget* LowerTabs() const { return m_lowerTabs; }
    JournalFilterBar* JournalFilters() const { return m_journalFilter; }
    // The status bar's parts: the Agent, the runs going on, the next run.
    QLabel* AgentStatus() const { return m_agentStatus; }
    QLabel* RunsStatus() const { return m_runsStatus; }
    QLabel* NextRunStatus() const { return m_nextRunStatus; }

    // Opens the editor of the current task (a group folds or unfolds); true when it was saved.
    bool EditCurrentTask();

    // The id of the tree's current node; 0 when there is none.
    qint64 CurrentId() const;
    void SelectTask(qint64 id);
    // Brings the window forward with the task selected and its journal shown (a click on a
    // notification of a failed run).
    void ShowTaskJournal(qint64 id);

    void RefreshTree();
    void RefreshNextRuns();
    void RefreshJournal();
    void RefreshFiles();
    // The last results in the tree and the next-run list, and the status bar.
    void RefreshResults();
    void RefreshStatus();

    // The window's place and size and the splitter, kept in the data folder's defpos.ini.
    void RestoreLayout();
    void SaveLayout() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter in the tree and in the journal.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildViews();
    void BuildTree();
    void BuildLists();
    void BuildStatusBar();
    // The shortcuts of the actions and the widgets they act in.
    void BuildShortcuts();
    QAction* AddAction(const QString& name, const QString& caption, void (MainWindow::*handler)());
    void UpdateMenuByPages();
    void ApplyExpansion();
    // The tasks whose journal and files the lists show (SelectionTasks of the tree's node).
    std::optional<QList<qint64>> ShownTasks() const;
    void ShowRows(QTableView* grid, RowsTableModel* model, const QString& key,
                  std::function<QList<StoreRow>(int offset, int limit)> source);
    void BuildFileMenus(QMenu* openFile, QMenu* openFolder);

    void AddGroup();
    void AddTask();
    void CopyTask();
    void ChangeTask();
    void AddTreeItem(bool copy);
    void RenameTask();
    void DeleteTreeItem();
    void ExpandAll();
    void CollapseAll();
    void StartTaskNow();
    void SendNextRun();
    void StopTaskWork();
    void UpdateGrid();
    void FindInJournal();
    void OpenJournalRecord();
    void DeleteJournalRecord();
    void ClearJournal();
    void ToggleFileFix();
    void DeleteFile();
    void RestoreArchive();
    // What acts on the current archive row is enabled only while there is one.
    void UpdateFileActions();
    void Import();
    void Parameters();
    void Help();
    void About();
    void CloseApp();

    TDM& m_dm;
    Peers m_peers;
    TaskTreeModel* m_treeModel = nullptr;
    QIdentityProxyModel* m_treeView = nullptr; // the tree with its pictures
    RowsTableModel* m_nextRunsModel = nullptr;
    RowsTableModel* m_journalModel = nullptr;
    RowsTableModel* m_filesModel = nullptr;
    QTreeView* m_tree = nullptr;
    QTableView* m_nextRuns = nullptr;
    QTableView* m_journal = nullptr;
    QTableView* m_files = nullptr;
    JournalFilterBar* m_journalFilter = nullptr;
    QLabel* m_agentStatus = nullptr;
    QLabel* m_runsStatus = nullptr;
    QLabel* m_nextRunStatus = nullptr;
    QTimer m_statusTimer;
    QTabWidget* m_upperTabs = nullptr;
    QTabWidget* m_lowerTabs = nullptr;
    QMenu* m_tasksMenu = nullptr;
    QMenu* m_nextRunsMenu = nullptr;
    QMenu* m_journalMenu = nullptr;
    QMenu* m_filesMenu = nullptr;
    QSet<qint64> m_collapsed; // groups a person folded
    QList<qint64> m_runQueue; // tasks still to be sent to the Agent to run now
    QTimer m_runTimer;
};
