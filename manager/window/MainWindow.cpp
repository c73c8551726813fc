/*
 * Puts the window together and passes what happens to it on to the methods that read the lists
 * anew. Selecting another tree node reads the journal and the files, a tab change picks the menus,
 * and messages of other programs arrive as a code with a text and are sorted out by
 * HandleSlotMessage. The construction steps depend on each other: the views exist before they are
 * connected and filled, and the saved layout comes last, over the default size.
 */
#include "manager/window/MainWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>

#include "gui/DesktopOpen.h"
#include "gui/MessageBoxes.h"
#include "gui/WindowPlace.h"
#include "manager/data/TaskTreeModel.h"
#include "manager/dialogs/ImportDialog.h"
#include "manager/dialogs/SmallDialogs.h"
#include "manager/window/JournalFilterBar.h"
#include "shared/Paths.h"
#include "shared/SlotMessages.h"

MainWindow::MainWindow(TDM& dm, Peers peers, QWidget* parent)
    : QMainWindow(parent)
    , m_dm(dm)
    , m_peers(std::move(peers))
{
    setWindowTitle(QStringLiteral("Marvoss stowly 3"));
    // Single shot: each start gives one call of SendNextRun, not a repeating one.
    m_runTimer.setSingleShot(true);
    connect(&m_runTimer, &QTimer::timeout, this, &MainWindow::SendNextRun);
    FitToScreen(this, {1180, 720});
    BuildActions();
    BuildViews();
    BuildMenus();
    BuildShortcuts();
    BuildStatusBar();
    RefreshTree();
    RefreshNextRuns();
    RefreshStatus();
    m_upperTabs->setCurrentIndex(0);
    m_lowerTabs->setCurrentIndex(0);
    // Setting a page that is already current emits no currentChanged, so the menus are matched to
    // the pages by hand; BuildMenus must have run by now.
    UpdateMenuByPages();
    RestoreLayout();
}

void MainWindow::RestoreLayout()
{
    // Where the window was and how the splitter stood, in the data folder's defpos.ini.
    QSettings layout(WindowPlaceFile(), QSettings::IniFormat);
    layout.beginGroup(QStringLiteral("MainWindow"));
    if (layout.contains(QStringLiteral("geometry")))
        restoreGeometry(layout.value(QStringLiteral("geometry")).toByteArray());
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("Splitter1"));
        splitter && layout.contains(QStringLiteral("splitter")))
        splitter->restoreState(layout.value(QStringLiteral("splitter")).toByteArray());
}

void MainWindow::SaveLayout() const
{
    QSettings layout(WindowPlaceFile(), QSettings::IniFormat);
    layout.beginGroup(QStringLiteral("MainWindow"));
    layout.setValue(QStringLiteral("geometry"), saveGeometry());
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("Splitter1")))
        layout.setValue(QStringLiteral("splitter"), splitter->saveState());
    layout.endGroup();
    // Writes the values to disk now rather than when `layout` is destroyed, so that
    // ShareWindowPlaceFile comes after the file is written.
    layout.sync();
    ShareWindowPlaceFile();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    SaveLayout();
    QMainWindow::closeEvent(event);
}

void MainWindow::BuildViews()
{
    // BuildTree goes first: BuildLists puts m_tree into the upper tabs.
    BuildTree();
    BuildLists();

    auto* splitter = new QSplitter(Qt::Vertical, this);
    // SaveLayout and RestoreLayout find the splitter by this name; if they differ, its position is
    // silently neither saved nor restored.
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->addWidget(m_upperTabs);
    splitter->addWidget(m_lowerTabs);
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);

    // The selection model belongs to the model now set on the tree; setting another model later
    // would bring a new one and lose this connection.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        RefreshJournal();
        RefreshFiles();
    });
    // Connected only after the tabs are filled: adding the first page emits currentChanged, and
    // UpdateMenuByPages would then use menus that are still null.
    connect(m_upperTabs, &QTabWidget::currentChanged, this, &MainWindow::UpdateMenuByPages);
    connect(m_lowerTabs, &QTabWidget::currentChanged, this, &MainWindow::UpdateMenuByPages);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // While a name is edited in place, the keys belong to its editor: those it passes on (Enter
    // that ends the edit) are no command of the tree.
    const bool renaming =
        m_tree->indexWidget(m_tree->currentIndex().siblingAtColumn(TaskTreeModel::ColumnName));
    // Returning true ends the key's way here, so the view does not act on Enter as well.
    if (watched == m_tree && !renaming && enter) {
        EditCurrentTask();
        return true;
    }
    if (watched == m_journal && enter) {
        OpenJournalRecord();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Goes by page numbers: page 1 is the next runs above and the files below, as BuildLists adds
// them. A page put in between would show the wrong menu.
void MainWindow::UpdateMenuByPages()
{
    const bool nextRuns = m_upperTabs->currentIndex() == 1;
    m_tasksMenu->menuAction()->setVisible(!nextRuns);
    m_nextRunsMenu->menuAction()->setVisible(nextRuns);
    const bool files = m_lowerTabs->currentIndex() == 1;
    m_journalMenu->menuAction()->setVisible(!files);
    m_filesMenu->menuAction()->setVisible(files);
}

void MainWindow::ShowTaskJournal(qint64 id)
{
    m_upperTabs->setCurrentIndex(0);
    m_lowerTabs->setCurrentIndex(0);
    // A filter left from before must not hide the record the notice was about.
    m_journalFilter->Reset();
    // Another node's journal is read through currentChanged. If the task is current already, no
    // such signal comes, and the reading set off by Reset above has done the work.
    SelectTask(id);
    m_tree->scrollTo(m_tree->currentIndex()); // unfolds the groups above it
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::HandleSlotMessage(int code, const QString& text)
{
    // msgShowTaskJournal carries the task's id as text; toLongLong gives 0 for an empty or
    // unreadable one, which the test for id > 0 drops.
    switch (code) {
    case msgTasksChanged:
        RefreshTree();
        break;
    case msgNextTasksChanged:
        // A run started or ended: its row says so, and the status bar counts it.
        RefreshNextRuns();
        RefreshResults();
        break;
    case msgJournalChanged:
        RefreshJournal();
        RefreshResults();
        break;
    case msgArchivesChanged:
        RefreshFiles();
        break;
    case msgShowTaskJournal:
        if (const qint64 id = text.toLongLong(); id > 0)
            ShowTaskJournal(id);
        break;
    default:
        break; // program parameters are read when they are needed
    }
}

void MainWindow::Parameters()
{
    // An empty std::function throws when called, so without this peer the command does nothing.
    if (m_peers.showParameters)
        m_peers.showParameters(this);
}

void MainWindow::Import()
{
    if (ShowImport(this, m_dm))
        RefreshTree();
}

void MainWindow::Help()
{
    const QString guide = UserGuideFile();
    if (guide.isEmpty())
        ShowError(this, QStringLiteral("Руководство пользователя не найдено: ") +
                            UserGuideCandidates().join(QStringLiteral(", ")));
    else if (!OpenWithDesktop(guide))
        ShowError(this, NoOpenerText(guide));
}

void MainWindow::About()
{
    ShowAbout(this);
}

void MainWindow::CloseApp()
{
    // Goes through closeEvent, so the layout is saved this way too.
    close();
}
