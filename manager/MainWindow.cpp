/*
 * Shows the task tree and the coming runs above, the journal and the archives below, and turns
 * menus, keys and clicks into calls on the data module or messages to the Agent. The current tree
 * node drives the lower half: a change of it reads the journal and the files anew for that
 * selection. After most writes the handler reloads the model concerned and selects a node or row
 * again by its id, because indexes do not outlive a reload. Messages from outside arrive in
 * HandleSlotMessage and end in the same refresh methods. Runs go out through a queue paced by a
 * timer.
 */
#include "manager/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QStyle>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTreeView>

#include "manager/DesktopOpen.h"
#include "manager/MessageBoxes.h"
#include "manager/TaskTreeIcons.h"
#include "manager/WindowPlace.h"
#include "manager/dialogs/ImportDialog.h"
#include "manager/dialogs/SmallDialogs.h"
#include "manager/data/DataModule.h"
#include "manager/data/TaskDraft.h"
#include "manager/editor/TaskEditor.h"
#include "manager/data/RowsTableModel.h"
#include "manager/data/TaskTreeModel.h"
#include "shared/DateTexts.h"
#include "shared/Log.h"
#include "shared/Paths.h"
#include "shared/SlotMessages.h"

namespace {

// A row marked in the store (a run with errors, a fixed file) stands out like the Part's grids do.
QVariant markedBackground(bool marked)
{
    // An empty QVariant leaves the background to the view, so unmarked rows keep the normal
    // colours.
    return marked ? QVariant(QApplication::palette().midlight()) : QVariant();
}

// A negative markedValue marks any non-zero value of the mark field, any other markedValue only
// the equal one: a mark of 3 is marked for -1 but not for 1. The names are captured by value
// because the model calls the function long after this one has returned.
RowsTableModel::Column dateColumn(const QString& title, const QString& field, const QString& mark,
                                  int markedValue)
{
    return {title,
            field,
            [field, mark, markedValue](const StoreRow& row, int role) -> QVariant {
                const bool marked =
                    markedValue < 0 ? row.integer(mark) != 0 : row.integer(mark) == markedValue;
                if (role == Qt::DisplayRole)
                    return DisplayDateTime(row.dateTime(field));
                if (role == Qt::BackgroundRole)
                    return markedBackground(marked);
                return {};
            },
            {}};
}

// The same marking rule as dateColumn, with the field shown as it is stored. The background is
// answered for each column, so that the whole row stands out and not one cell.
RowsTableModel::Column textColumn(const QString& title, const QString& field, const QString& mark,
                                  int markedValue)
{
    return {title,
            field,
            [field, mark, markedValue](const StoreRow& row, int role) -> QVariant {
                const bool marked =
                    markedValue < 0 ? row.integer(mark) != 0 : row.integer(mark) == markedValue;
                if (role == Qt::DisplayRole)
                    return row.text(field);
                if (role == Qt::BackgroundRole)
                    return markedBackground(marked);
                return {};
            },
            {}};
}

// A column that shows an icon and no text: nothing is answered for DisplayRole, so the number in
// the field stays out of sight. The blank title keeps the header empty.
RowsTableModel::Column markColumn(const QString& field, int markedValue, const QString& iconName)
{
    return {QStringLiteral(" "),
            field,
            [field, markedValue, iconName](const StoreRow& row, int role) -> QVariant {
                const bool marked =
                    markedValue < 0 ? row.integer(field) != 0 : row.integer(field) == markedValue;
                // The name only chooses between two icons: "dialog-error" gives the error icon,
                // any other name the read-only one.
                if (role == Qt::DecorationRole && marked)
                    return iconName == QLatin1String("dialog-error")
                               ? ThemeIcon("dialog-error", QStyle::SP_MessageBoxCritical)
                               : ThemeIcon("emblem-readonly", QStyle::SP_DialogSaveButton);
                if (role == Qt::BackgroundRole)
                    return markedBackground(marked);
                return {};
            },
            {}};
}

// The common form of the three grids: read-only, one whole row selected at a time. The handlers
// rely on this when they take the row of the current index as the chosen record.
QTableView* newGrid(QAbstractItemModel* model, QWidget* parent)
{
    auto* grid = new QTableView(parent);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    // Row height follows the font, with six pixels to spare.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    return grid;
}

// Sorting is done where the rows are read, not in the grid: the model's current sort column and
// direction are turned into the order that each query receives.
RowOrder orderOf(const RowsTableModel& model)
{
    return {model.SortField(), model.SortDescending()};
}

// The lines of FileFullPath: the archive and its duplicates.
// Each path exactly as written: a blank at an end may belong to the name.
QStringList archivePaths(const StoreRow& row)
{
    QStringList paths;
    for (QString line : row.memo(QStringLiteral("FileFullPath")).split(QLatin1Char('\n'))) {
        // Lines may end in CR LF. Splitting at LF leaves the CR on the path, and with it the file
        // would not be found, so just that one character is taken off.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Trimming serves the test alone. "a.zip\r\nb.zip\r\n" gives two paths, and the empty
        // piece after the last line end is dropped.
        if (!line.trimmed().isEmpty())
            paths << line;
    }
    return paths;
}

} // namespace

// The order of the steps matters. BuildMenus finds the actions by name and connects to the views,
// so both must exist; RefreshTree selects a node, which fills the journal and the files through
// the connection made in BuildViews; UpdateMenuByPages needs the menus. The data module is held by
// reference and must outlive the window.
MainWindow::MainWindow(TDM& dm, Peers peers, QWidget* parent)
    : QMainWindow(parent)
    , m_dm(dm)
    , m_peers(std::move(peers))
{
    setWindowTitle(QStringLiteral("Marvoss stowly 3"));
    // Single shot: SendNextRun starts the timer again itself while runs are still waiting.
    m_runTimer.setSingleShot(true);
    connect(&m_runTimer, &QTimer::timeout, this, &MainWindow::SendNextRun);
    // The size for a first start; RestoreLayout at the end replaces it when a geometry was kept.
    resize(540, 519);
    BuildActions();
    BuildViews();
    BuildMenus();
    // The first call creates the bar, so the window has it from the start.
    statusBar();
    RefreshTree();
    RefreshNextRuns();
    m_upperTabs->setCurrentIndex(0);
    m_lowerTabs->setCurrentIndex(0);
    UpdateMenuByPages();
    RestoreLayout();
}

// Each part is restored only if its key is there, so a missing file or a first start leaves the
// sizes given in the constructor and BuildViews.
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

// Writes the keys that RestoreLayout reads. The splitter is found by the object name given in
// BuildViews, so that name has to stay the same in all three places.
void MainWindow::SaveLayout() const
{
    QSettings layout(WindowPlaceFile(), QSettings::IniFormat);
    layout.beginGroup(QStringLiteral("MainWindow"));
    layout.setValue(QStringLiteral("geometry"), saveGeometry());
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("Splitter1")))
        layout.setValue(QStringLiteral("splitter"), splitter->saveState());
    layout.endGroup();
    // The file must be written before ShareWindowPlaceFile looks for it to set its rights.
    layout.sync();
    ShareWindowPlaceFile();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Saved while the window still stands as the person left it, before the base class handles the
    // closing.
    SaveLayout();
    QMainWindow::closeEvent(event);
}

// The name becomes the object name, by which Action finds the action again. The window is the
// parent and so deletes it; the pointer is returned for the caller to add an icon or a hint.
QAction* MainWindow::AddAction(const QString& name, const QString& caption, void (MainWindow::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, handler);
    return action;
}

// Gives null for a name that no action has, and the callers use the result without a check, so the
// names must match those in BuildActions to the letter.
QAction* MainWindow::Action(const QString& name) const
{
    return findChild<QAction*>(name);
}

// Each name here is the key by which BuildMenus and BuildFileMenus fetch the action, unusual
// spellings included. Changing one means changing it there too.
void MainWindow::BuildActions()
{
    AddAction(QStringLiteral("ActionCommonSetting"), QStringLiteral("Параметры программы"),
              &MainWindow::Parameters)
        ->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system")));
    AddAction(QStringLiteral("ActionImport"), QStringLiteral("Импорт"), &MainWindow::Import);
    AddAction(QStringLiteral("ActionCloseApp"), QStringLiteral("Выход"), &MainWindow::CloseApp)
        ->setToolTip(QStringLiteral("Закрыть программу"));
    AddAction(QStringLiteral("ActionAddGroupTask"), QStringLiteral("Добавить группу"), &MainWindow::AddGroup)
        ->setIcon(QIcon::fromTheme(QStringLiteral("folder-new")));
    AddAction(QStringLiteral("ActionAddTask"), QStringLiteral("Добавить задачу"), &MainWindow::AddTask)
        ->setIcon(QIcon::fromTheme(QStringLiteral("document-new")));
    AddAction(QStringLiteral("ActionAddTaskCopy"), QStringLiteral("Копировать задачу"), &MainWindow::CopyTask)
        ->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
    AddAction(QStringLiteral("ActionChangeTask"), QStringLiteral("Изменить  задачу"), &MainWindow::ChangeTask)
        ->setIcon(QIcon::fromTheme(QStringLiteral("document-properties")));
    AddAction(QStringLiteral("ActionChangeNameTask"), QStringLiteral("Переименовать"),
              &MainWindow::RenameTask);
    AddAction(QStringLiteral("ActionDeleteTask"), QStringLiteral("Удалить"), &MainWindow::DeleteTreeItem)
        ->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    AddAction(QStringLiteral("ActionExpandTask"), QStringLiteral("Развернуть все"), &MainWindow::ExpandAll);
    AddAction(QStringLiteral("ActionCollapsNote"), QStringLiteral("Свернуть все"), &MainWindow::CollapseAll);
    AddAction(QStringLiteral("ActionStartTaskNow"), QStringLiteral("Выполнить сейчас"),
              &MainWindow::StartTaskNow)
        ->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-start")));
    // One action serves the menus of several grids; its handler decides by the keyboard focus
    // which list to read.
    AddAction(QStringLiteral("ActionUpdateGrid"), QStringLiteral("Обновить записи"), &MainWindow::UpdateGrid)
        ->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    AddAction(QStringLiteral("ActionStopTaskWork"), QStringLiteral("Прервать выполнение"),
              &MainWindow::StopTaskWork)
        ->setIcon(QIcon::fromTheme(QStringLiteral("process-stop")));
    AddAction(QStringLiteral("ActionJurnalOpenNote"), QStringLiteral("Открыть запись"),
              &MainWindow::OpenJournalRecord);
    AddAction(QStringLiteral("ActionJurnalDelleteNote"), QStringLiteral("Удалить запись"),
              &MainWindow::DeleteJournalRecord);
    AddAction(QStringLiteral("ActionJurnalClearAll"), QStringLiteral("Удалить все записи"),
              &MainWindow::ClearJournal);
    AddAction(QStringLiteral("ActionFileFix"), QStringLiteral("Зафиксировать файл"),
              &MainWindow::ToggleFileFix);
    AddAction(QStringLiteral("ActionFileDelete"), QStringLiteral("Удалить файл"), &MainWindow::DeleteFile);
    AddAction(QStringLiteral("ActionHelp"), QStringLiteral("Справка"), &MainWindow::Help)
        ->setIcon(QIcon::fromTheme(QStringLiteral("help-contents")));
    AddAction(QStringLiteral("ActionAbout"), QStringLiteral("О программе"), &MainWindow::About)
        ->setIcon(QIcon::fromTheme(QStringLiteral("help-about")));
}

// Creates the models first, then the views on them, and makes most connections last, so that
// filling and arranging the widgets here does not already call the refresh methods.
void MainWindow::BuildViews()
{
    m_treeModel = new TaskTreeModel(m_dm, this);
    m_tree = new QTreeView(this);
    auto* icons = new TaskTreeIcons(this);
    icons->SetView(m_tree);
    // The tree shows the proxy, not the model itself. An index that comes from m_treeModel must go
    // through mapFromSource before the tree can use it, as SelectTask and ApplyExpansion do.
    m_treeView = icons;
    m_treeView->setSourceModel(m_treeModel);
    m_tree->setModel(m_treeView);
    m_tree->setDragDropMode(QAbstractItemView::InternalMove);
    m_tree->setDefaultDropAction(Qt::MoveAction);
    // In-place renaming starts from the edit key alone; a double click is left free to open the
    // task's editor.
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->header()->resizeSection(TaskTreeModel::ColumnName, 250);
    m_tree->header()->resizeSection(TaskTreeModel::ColumnActive, 40);
    m_tree->header()->resizeSection(TaskTreeModel::ColumnKind, 279);
    m_tree->header()->resizeSection(TaskTreeModel::ColumnPeriodicity, 114);
    m_tree->header()->setStretchLastSection(false);
    m_tree->setAlternatingRowColors(true);
    // A double click on a group folds or unfolds it once, through EditCurrentTask.
    m_tree->setExpandsOnDoubleClick(false);
    // The filter lets the window see Enter, Delete and Insert before the tree handles them.
    m_tree->installEventFilter(this);
    // Groups a person folded stay folded when the tree is read anew; every other group is open.
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // Kept by id, because an index is no longer valid after the tree has been read anew.
        m_collapsed.insert(index.data(TaskTreeModel::IdRole).toLongLong());
    });
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        m_collapsed.remove(index.data(TaskTreeModel::IdRole).toLongLong());
    });
    // The group that received the node is opened, so that the moved node can be seen and selected.
    // An id of 0 leaves the selection alone.
    connect(m_treeModel, &TaskTreeModel::NodeMoved, this, [this](qint64 id, qint64 group) {
        m_collapsed.remove(group);
        ApplyExpansion();
        if (id != 0)
            SelectTask(id);
    });
    // A failed read goes only to the log, since reloads also come without anyone asking; a failed
    // write answers something the person did and gets a box.
    connect(m_treeModel, &TaskTreeModel::ReadFailed, this,
            [](const QString& text) { WriteLog(QStringLiteral("Дерево задач не прочитано: ") + text); });
    connect(m_treeModel, &TaskTreeModel::WriteFailed, this, [this](const QString& text) {
        ShowError(this, QStringLiteral("Ошибка записи задачи:\n") + text);
    });
    // A reload resets the model and with it the folding, so it is put back here for whoever called
    // Reload. The width is measured after that, because entries inside folded groups are not
    // counted.
    connect(m_treeModel, &QAbstractItemModel::modelReset, this, [this] {
        ApplyExpansion();
        // Deep names are not cut: the name column is at least as wide as its longest entry.
        m_tree->resizeColumnToContents(TaskTreeModel::ColumnName);
        m_tree->setColumnWidth(TaskTreeModel::ColumnName,
                               std::max(250, m_tree->columnWidth(TaskTreeModel::ColumnName)));
    });

    m_nextRunsModel =
        new RowsTableModel({{QStringLiteral("  Имя задачи"), QStringLiteral("nametask"), {}, {}},
                            // The texts of the moments sort by the moments themselves.
                            {QStringLiteral("  Время следующего запуска"),
                             QStringLiteral("datetime_start_str"),
                             {},
                             QStringLiteral("datetime_start")},
                            {QStringLiteral("  Время прошлого запуска"),
                             QStringLiteral("datetime_last_str"),
                             {},
                             QStringLiteral("datetime_last")},
                            {QStringLiteral("  Состояние"), QStringLiteral("statuswork"), {}, {}}},
                           this);
    // In the journal any non-zero standby marks the row, hence the -1; among the files below only
    // the value 1 does, the same value ToggleFileFix tests.
    m_journalModel = new RowsTableModel(
        {markColumn(QStringLiteral("standby"), -1, QStringLiteral("dialog-error")),
         dateColumn(QStringLiteral(" Дата"), QStringLiteral("MessageDateTime"), QStringLiteral("standby"),
                    -1),
         textColumn(QStringLiteral(" Результат"), QStringLiteral("Message"), QStringLiteral("standby"), -1)},
        this);
    m_filesModel = new RowsTableModel(
        {markColumn(QStringLiteral("standby"), 1, QStringLiteral("emblem-readonly")),
         dateColumn(QStringLiteral(" Дата"), QStringLiteral("FileDateTime"), QStringLiteral("standby"), 1),
         textColumn(QStringLiteral(" Имя файла"), QStringLiteral("FileName"), QStringLiteral("standby"), 1)},
        this);

    m_upperTabs = new QTabWidget(this);
    m_upperTabs->addTab(m_tree, QStringLiteral("Настройка задач"));
    m_nextRuns = newGrid(m_nextRunsModel, this);
    // The columns fit the grid and may be resized and moved.
    m_nextRuns->horizontalHeader()->setSectionsMovable(true);
    for (const auto& [column, width] :
         {std::pair{0, 200}, std::pair{1, 100}, std::pair{2, 100}, std::pair{3, 100}})
        m_nextRuns->setColumnWidth(column, width);
    m_upperTabs->addTab(m_nextRuns, QStringLiteral("Активные задачи"));
    m_lowerTabs = new QTabWidget(this);
    m_journal = newGrid(m_journalModel, this);
    m_files = newGrid(m_filesModel, this);
    for (QTableView* grid : {m_journal, m_files}) {
        // The first column holds just the icon, so it keeps its width and cannot be dragged.
        grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        grid->setColumnWidth(0, 25);
        grid->setColumnWidth(1, 150);
    }
    // For Enter, which opens the current record as a double click does.
    m_journal->installEventFilter(this);
    // A click on a title sorts by its column; the newest moments come first at the start.
    m_nextRuns->setSortingEnabled(true);
    m_nextRuns->sortByColumn(1, Qt::DescendingOrder);
    for (QTableView* grid : {m_journal, m_files}) {
        grid->setSortingEnabled(true);
        grid->sortByColumn(1, Qt::DescendingOrder);
    }
    // Connected after the first sort order is set, so setting it reads nothing; from here on a
    // click on a title reads the list anew in the new order.
    connect(m_nextRunsModel, &RowsTableModel::SortChanged, this, &MainWindow::RefreshNextRuns);
    connect(m_journalModel, &RowsTableModel::SortChanged, this, &MainWindow::RefreshJournal);
    connect(m_filesModel, &RowsTableModel::SortChanged, this, &MainWindow::RefreshFiles);
    m_lowerTabs->addTab(m_journal, QStringLiteral("Журнал"));
    m_lowerTabs->addTab(m_files, QStringLiteral("Файлы"));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    // SaveLayout and RestoreLayout look the splitter up by this name.
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->addWidget(m_upperTabs);
    splitter->addWidget(m_lowerTabs);
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);

    // The selection model exists only since setModel above, and another setModel would replace it
    // and lose this connection. RefreshTree, AddGroup and the other callers of SelectTask count on
    // it to bring the lower lists up to date.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        RefreshJournal();
        RefreshFiles();
    });
    connect(m_tree, &QTreeView::doubleClicked, this, [this] { EditCurrentTask(); });
    connect(m_journal, &QTableView::doubleClicked, this, &MainWindow::OpenJournalRecord);
    // Connected after the pages were added: the first page added becomes the current one and would
    // already call the handler, which uses menus that BuildMenus creates later.
    connect(m_upperTabs, &QTabWidget::currentChanged, this, &MainWindow::UpdateMenuByPages);
    connect(m_lowerTabs, &QTabWidget::currentChanged, this, &MainWindow::UpdateMenuByPages);
}

// The menus hold the same action objects as the popups, so a change of text or icon shows in both.
// The page menus are kept in members because UpdateMenuByPages shows and hides them.
void MainWindow::BuildMenus()
{
    const auto act = [this](const char* name) { return Action(QString::fromLatin1(name)); };
    QMenu* common = menuBar()->addMenu(QStringLiteral("Общие"));
    common->addAction(act("ActionCommonSetting"));
    common->addAction(act("ActionImport"));
    common->addSeparator();
    common->addAction(act("ActionCloseApp"));

    m_tasksMenu = menuBar()->addMenu(QStringLiteral("Задачи"));
    const auto fillTasks = [&](QMenu* menu) {
        menu->addAction(act("ActionAddGroupTask"));
        menu->addAction(act("ActionAddTask"));
        menu->addAction(act("ActionAddTaskCopy"));
        menu->addSeparator();
        menu->addAction(act("ActionChangeTask"));
        menu->addAction(act("ActionChangeNameTask"));
        menu->addSeparator();
        menu->addAction(act("ActionDeleteTask"));
        menu->addSeparator();
        menu->addAction(act("ActionExpandTask"));
        menu->addAction(act("ActionCollapsNote"));
        menu->addSeparator();
        menu->addAction(act("ActionStartTaskNow"));
    };
    fillTasks(m_tasksMenu);
    m_nextRunsMenu = menuBar()->addMenu(QStringLiteral("Активные задачи"));
    m_nextRunsMenu->addAction(act("ActionUpdateGrid"));
    m_nextRunsMenu->addAction(act("ActionStopTaskWork"));
    m_journalMenu = menuBar()->addMenu(QStringLiteral("Журнал"));
    m_journalMenu->addAction(act("ActionJurnalOpenNote"));
    m_journalMenu->addAction(act("ActionJurnalDelleteNote"));
    m_journalMenu->addAction(act("ActionJurnalClearAll"));
    m_filesMenu = menuBar()->addMenu(QStringLiteral("Файлы"));
    QMenu* openFile = m_filesMenu->addMenu(QStringLiteral("Открыть файл"));
    QMenu* openFolder = m_filesMenu->addMenu(QStringLiteral("Открыть папку файла"));
    m_filesMenu->addAction(act("ActionFileFix"));
    m_filesMenu->addAction(act("ActionFileDelete"));
    QMenu* help = menuBar()->addMenu(QStringLiteral("Помощь"));
    help->addAction(act("ActionHelp"));
    help->addSeparator();
    help->addAction(act("ActionAbout"));
    // The entries depend on the current archive, so they are made anew each time the menu is about
    // to open.
    connect(m_filesMenu, &QMenu::aboutToShow, this,
            [this, openFile, openFolder] { BuildFileMenus(openFile, openFolder); });

    // The popup menus of the tree and the grids.
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this, fillTasks](const QPoint& at) {
        QMenu menu(this);
        fillTasks(&menu);
        // The position comes in the coordinates of the viewport, below the header, so it is the
        // viewport that maps it to the screen.
        menu.exec(m_tree->viewport()->mapToGlobal(at));
    });
    connect(m_nextRuns, &QWidget::customContextMenuRequested, this, [this, act](const QPoint& at) {
        // The menu lives only until exec returns; the actions belong to the window and stay.
        QMenu menu(this);
        menu.addAction(act("ActionUpdateGrid"));
        menu.addSeparator();
        menu.addAction(act("ActionStopTaskWork"));
        menu.exec(m_nextRuns->viewport()->mapToGlobal(at));
    });
    connect(m_journal, &QWidget::customContextMenuRequested, this, [this, act](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(act("ActionJurnalOpenNote"));
        menu.addSeparator();
        menu.addAction(act("ActionJurnalDelleteNote"));
        menu.addAction(act("ActionJurnalClearAll"));
        menu.addSeparator();
        menu.addAction(act("ActionUpdateGrid"));
        menu.exec(m_journal->viewport()->mapToGlobal(at));
    });
    connect(m_files, &QWidget::customContextMenuRequested, this, [this, act](const QPoint& at) {
        QMenu menu(this);
        QMenu* file = menu.addMenu(QStringLiteral("Открыть файл"));
        QMenu* folder = menu.addMenu(QStringLiteral("Открыть папку файла"));
        // Filled before the menu opens; this also sets the text of the fix action added next.
        BuildFileMenus(file, folder);
        menu.addAction(act("ActionFileFix"));
        menu.addAction(act("ActionFileDelete"));
        menu.addAction(act("ActionUpdateGrid"));
        menu.exec(m_files->viewport()->mapToGlobal(at));
    });
}

// Fills both submenus with one entry for each copy of the current archive. Without a current
// record they stay empty and the text of the fix action is left as it was.
void MainWindow::BuildFileMenus(QMenu* openFile, QMenu* openFolder)
{
    openFile->clear();
    openFolder->clear();
    const StoreRow* row = m_filesModel->RowAt(m_files->currentIndex().row());
    if (!row)
        return;
    for (const QString& path : archivePaths(*row)) {
        // The path is copied into the entry, since the row may be gone from the model by the time
        // of the click. The file is looked for at the click, not when the menu is made.
        openFile->addAction(path, this, [this, path] {
            if (!QFileInfo::exists(path))
                return ShowError(this, QStringLiteral("Файл ") + path + QStringLiteral(" не найден!"));
            OpenWithDesktop(path);
        });
        openFolder->addAction(path, this, [this, path] {
            if (!QFileInfo::exists(path))
                return ShowError(this, QStringLiteral("Файл ") + path + QStringLiteral(" не найден!"));
            ShowInFileManager(path);
        });
    }
    // The one action both fixes and releases, so its text is set from the current record just
    // before it is shown.
    Action(QStringLiteral("ActionFileFix"))
        ->setText(row->integer(QStringLiteral("standby")) == 1 ? QStringLiteral("Расфиксировать файл")
                                                               : QStringLiteral("Зафиксировать файл"));
}

// Opens everything and then folds the groups in m_collapsed, so a group that is new to the tree
// starts open.
void MainWindow::ApplyExpansion()
{
    // Without the blocker collapse() would also call the handler that writes to m_collapsed, the
    // very set the loop below is walking.
    QSignalBlocker quiet(m_tree); // folding here is not a person's choice
    m_tree->expandAll();
    for (const qint64 id : std::as_const(m_collapsed)) {
        // The id of a group that has since been deleted gives an invalid index and is passed over.
        const QModelIndex index = m_treeView->mapFromSource(m_treeModel->IndexOf(id));
        if (index.isValid())
            m_tree->collapse(index);
    }
}

// Handles the keys of the tree and the journal. Returning true keeps the key from the widget,
// which would otherwise act on it as well; whatever is not handled here goes on as usual.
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
    if (watched == m_tree && !renaming) {
        if (enter)
            EditCurrentTask();
        else if (key == Qt::Key_Delete)
            DeleteTreeItem();
        else if (key == Qt::Key_Insert)
            AddTreeItem(false);
        else
            return QMainWindow::eventFilter(watched, event);
        return true;
    }
    // While a name is being edited the tree's branch is skipped, but Enter in the journal does not
    // depend on it.
    if (watched == m_journal && enter) {
        OpenJournalRecord();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// The numbers follow the order of addTab in BuildViews: page 1 above is the coming runs, page 1
// below the files. Of each pair of menus just one is visible. A page inserted in front would shift
// these numbers.
void MainWindow::UpdateMenuByPages()
{
    const bool nextRuns = m_upperTabs->currentIndex() == 1;
    m_tasksMenu->menuAction()->setVisible(!nextRuns);
    m_nextRunsMenu->menuAction()->setVisible(nextRuns);
    const bool files = m_lowerTabs->currentIndex() == 1;
    m_journalMenu->menuAction()->setVisible(!files);
    m_filesMenu->menuAction()->setVisible(files);
}

// Gives 0 when nothing is current, as an invalid index has no data; callers such as RefreshTree
// take 0 as "no task".
qint64 MainWindow::CurrentId() const
{
    return m_tree->currentIndex().data(TaskTreeModel::IdRole).toLongLong();
}

// An id that is not in the tree leaves the selection as it is. After a reload the new node can be
// selected only once Reload has read it, so the two go in that order.
void MainWindow::SelectTask(qint64 id)
{
    const QModelIndex index = m_treeView->mapFromSource(m_treeModel->IndexOf(id));
    if (index.isValid())
        m_tree->setCurrentIndex(index);
}

void MainWindow::RefreshTree()
{
    // Read before the reload, which clears the current index.
    const qint64 current = CurrentId();
    m_treeModel->Reload();
    // Selecting anew after the reload refreshes the journal and the files, once.
    SelectTask(current != 0 ? current : 1);
    // The task may have been deleted meanwhile, for instance from another program; the root, whose
    // id is 1, is then selected so that the lists below are not left without a selection.
    if (!m_tree->currentIndex().isValid())
        SelectTask(1);
}

void MainWindow::RefreshNextRuns()
{
    const RowOrder order = orderOf(*m_nextRunsModel);
    // The model asks for rows in portions. The first answer holds them all, and the empty one for
    // any later offset tells it that there are no more.
    ShowRows(m_nextRuns, m_nextRunsModel, QStringLiteral("guid_task"), [this, order](int offset, int) {
        // A handful of rows: read whole, once.
        return offset == 0 ? m_dm.NextRuns(order) : QList<StoreRow>();
    });
}

// An unset result means all tasks, as at the root, and an empty list means none. The two must not
// be mixed up, which is why a failed read returns an empty list and not an unset value.
std::optional<QList<qint64>> MainWindow::ShownTasks() const
{
    try {
        return m_dm.SelectionTasks(CurrentId());
    } catch (const StoreError& error) {
        // Nothing is shown rather than everything.
        WriteLog(QStringLiteral("Выбор задач не прочитан: ") + error.text());
        return QList<qint64>();
    }
}

// The tasks and the order are copied into the source, so portions read later, while scrolling,
// belong to the same selection and order as the first. A new selection or sort sets a new source.
void MainWindow::RefreshJournal()
{
    const auto tasks = ShownTasks();
    const RowOrder order = orderOf(*m_journalModel);
    ShowRows(m_journal, m_journalModel, QStringLiteral("rid"), [this, tasks, order](int offset, int limit) {
        return m_dm.JournalRows(tasks, order, offset, limit);
    });
}

// Works as RefreshJournal does, on the archive records.
void MainWindow::RefreshFiles()
{
    const auto tasks = ShownTasks();
    const RowOrder order = orderOf(*m_filesModel);
    ShowRows(m_files, m_filesModel, QStringLiteral("rid"), [this, tasks, order](int offset, int limit) {
        return m_dm.ArchiveRows(tasks, order, offset, limit);
    });
}

// Puts a new source under a grid. The key field names what identifies a row, such as rid, and is
// used to find the selected record again, because its row number may have changed.
void MainWindow::ShowRows(QTableView* grid, RowsTableModel* model, const QString& key,
                          RowsTableModel::Source source)
{
    // The selected record stays selected when the list is read anew (when it is among the rows
    // read at once).
    const StoreRow* selected = model->RowAt(grid->currentIndex().row());
    const QVariant selectedKey = selected ? selected->raw(key) : QVariant();
    // The source is called from inside the model, also later when the view wants more rows. Errors
    // are caught here because an exception must not pass through Qt's own code.
    model->SetSource(
        [source = std::move(source)](int offset, int limit) {
            try {
                return source(offset, limit);
            } catch (const StoreError& error) {
                // A busy or broken store leaves the list empty until the next refresh.
                WriteLog(QStringLiteral("Список не прочитан: ") + error.text());
                return QList<StoreRow>();
            }
        },
        key);
    if (selectedKey.isNull())
        return;
    // Looks through the rows read so far and stops at the first match. When the record is not
    // among them, no row is selected here.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->RowAt(row)->raw(key) == selectedKey) {
            grid->selectRow(row);
            return;
        }
    }
}

// Each code refreshes one list and the text that comes with it is not used. A change of the tasks
// reaches further: RefreshTree selects a node again, which also reads the journal and the files.
void MainWindow::HandleSlotMessage(int code, const QString&)
{
    switch (code) {
    case msgTasksChanged:
        RefreshTree();
        break;
    case msgNextTasksChanged:
        RefreshNextRuns();
        break;
    case msgJournalChanged:
        RefreshJournal();
        break;
    case msgArchivesChanged:
        RefreshFiles();
        break;
    default:
        break; // program parameters are read when they are needed
    }
}

void MainWindow::AddGroup()
{
    const QModelIndex current = m_tree->currentIndex();
    if (!current.isValid())
        return;
    // Into the current group, or into the group of the current task.
    const qint64 parent = current.data(TaskTreeModel::IsGroupRole).toBool()
                              ? CurrentId()
                              : current.parent().data(TaskTreeModel::IdRole).toLongLong();
    try {
        // A group is stored as a task with isgroup set and a kind and periodicity of 0;
        // AddTreeItem gives a new task 1 for both.
        const qint64 id = m_dm.AppendTask(parent, {{QStringLiteral("name"), QStringLiteral("Группа")},
                                                   {QStringLiteral("isgroup"), true},
                                                   {QStringLiteral("typetask"), 0},
                                                   {QStringLiteral("periodicity"), 0}});
        // The tree has to contain the new group before it can be selected.
        m_treeModel->Reload();
        SelectTask(id);
    } catch (const StoreError&) {
        // The group was not made; nothing else to say.
    }
}

// Returns whether the item is to be kept, which matters to AddTreeItem: false makes it delete a
// task it has just created. Folding or unfolding a group counts as true, since there is nothing to
// undo.
bool MainWindow::EditCurrentTask()
{
    // Taken in the first column, because a tree folds by the index of that column and the children
    // hang below it.
    const QModelIndex current = m_tree->currentIndex().siblingAtColumn(0);
    if (!current.isValid())
        return false;
    if (current.data(TaskTreeModel::IsGroupRole).toBool()) {
        m_tree->setExpanded(current, !m_tree->isExpanded(current));
        return true;
    }
    // Noted before the dialog: while it is open, messages are still handled and may rebuild the
    // tree, so the current node could be another one afterwards.
    const qint64 id = CurrentId();
    bool saved = false;
    try {
        // The editor works on a draft of the task. A store error while reading or editing ends in
        // the box below with saved still false.
        TaskDraft draft(m_dm, id);
        TaskEditor editor(draft, this);
        saved = editor.exec() == QDialog::Accepted;
    } catch (const StoreError& error) {
        ShowError(this, error.text());
    }
    m_treeModel->Reload();
    SelectTask(id);
    return saved;
}

// Actions take a handler without a result, so the answer of EditCurrentTask is dropped here.
void MainWindow::ChangeTask()
{
    EditCurrentTask();
}

void MainWindow::AddTask()
{
    AddTreeItem(false);
}

void MainWindow::CopyTask()
{
    AddTreeItem(true);
}

// Creates the task in the store first and then opens the editor on it; if the editor ends without
// saving, the task is deleted again. A copy is made from the current task.
void MainWindow::AddTreeItem(bool copy)
{
    const QModelIndex current = m_tree->currentIndex().siblingAtColumn(0);
    if (!current.isValid())
        return;
    const bool group = current.data(TaskTreeModel::IsGroupRole).toBool();
    // Only single tasks are copied; on a group the command does nothing.
    if (copy && group)
        return;
    // A new task goes into the current group or beside the current task. The id is also used at
    // the end, to select the parent after the new task was dropped.
    const qint64 parent = group ? CurrentId() : current.parent().data(TaskTreeModel::IdRole).toLongLong();
    qint64 id = 0;
    try {
        id = copy ? m_dm.CopyTask(CurrentId())
                  : m_dm.AppendTask(parent, {{QStringLiteral("name"), QStringLiteral("Задача")},
                                             {QStringLiteral("isgroup"), false},
                                             {QStringLiteral("typetask"), 1},
                                             {QStringLiteral("periodicity"), 1}});
    } catch (const StoreError&) {
        return; // nothing was added
    }
    // EditCurrentTask works on whatever is current, so the new task must be in the tree and
    // selected first.
    m_treeModel->Reload();
    SelectTask(id);
    // A new task left without saving goes again.
    if (!EditCurrentTask()) {
        // If the deletion fails too, the person is told, and the reload below shows the task that
        // is still in the store.
        try {
            m_dm.DeleteTask(id);
        } catch (const StoreError& error) {
            ShowError(this, QStringLiteral("Ошибка удаления задачи:\n") + error.text());
        }
        m_treeModel->Reload();
        SelectTask(parent);
    }
}

// The root, id 1, keeps its name. The edit is opened in the name column whichever column is
// current.
void MainWindow::RenameTask()
{
    const QModelIndex current = m_tree->currentIndex();
    if (current.isValid() && CurrentId() != 1)
        m_tree->edit(current.siblingAtColumn(TaskTreeModel::ColumnName));
}

void MainWindow::DeleteTreeItem()
{
    const QModelIndex current = m_tree->currentIndex().siblingAtColumn(0);
    // The root cannot be deleted: every other node hangs below it.
    if (!current.isValid() || CurrentId() == 1)
        return;
    // Only a leaf is deleted, so that no task is left with a parent that no longer exists.
    if (m_tree->model()->rowCount(current) > 0)
        return ShowInfo(this, QStringLiteral("Выбранный элемент имеет вложенные. Удаление невозможно."));
    if (!AskYesNo(this, QStringLiteral("Удалить элемент ") + current.data().toString()))
        return;
    // Read while the index is still valid; after the reload it is what gets selected.
    const qint64 parent = current.parent().data(TaskTreeModel::IdRole).toLongLong();
    try {
        // Override cursors are stacked, so each path, the normal one and the failed one, takes
        // this one off exactly once. In the catch it goes before the box, which should not open
        // under a wait cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_dm.DeleteTask(CurrentId());
        QApplication::restoreOverrideCursor();
    } catch (const StoreError& error) {
        QApplication::restoreOverrideCursor();
        ShowError(this, QStringLiteral("Ошибка удаления задачи:\n") + error.text());
    }
    // Done after a failure as well, so that the tree shows what the store really holds.
    m_treeModel->Reload();
    SelectTask(parent);
}

void MainWindow::ExpandAll()
{
    const qint64 current = CurrentId();
    // ApplyExpansion works with the tree's signals blocked, so the set would not empty by itself;
    // groups left in it would be folded again at once.
    m_collapsed.clear();
    ApplyExpansion();
    SelectTask(current);
}

void MainWindow::CollapseAll()
{
    // Only the root folds: the groups below keep their state for when it is opened again.
    const QModelIndex root = m_treeView->mapFromSource(m_treeModel->IndexOf(1));
    // The signals are not blocked here, so the root's id enters m_collapsed and it stays folded
    // when the tree is read anew.
    if (root.isValid())
        m_tree->collapse(root);
}

// Queues the current task, or the tasks collected from the current group, after a question.
// Nothing is run here: the ids go to the Agent one by one through SendNextRun.
void MainWindow::StartTaskNow()
{
    const QModelIndex current = m_tree->currentIndex().siblingAtColumn(0);
    if (!current.isValid())
        return;
    // Where no way to ask about the Agent was given, the check is left out and the run goes ahead.
    if (m_peers.agentRunning && !m_peers.agentRunning())
        return ShowError(this, QStringLiteral("Агент не запущен!"));
    const bool group = current.data(TaskTreeModel::IsGroupRole).toBool();
    // For a single task the list is ready as it is; for a group it is replaced by the group's
    // tasks, which may be none, and SendNextRun then finds an empty queue and returns.
    QList<qint64> ids{CurrentId()};
    try {
        if (group)
            ids = m_dm.CollectGroupTasks(CurrentId());
    } catch (const StoreError& error) {
        return ShowError(this, error.text());
    }
    const QString word = group ? QStringLiteral(" группу задач ") : QStringLiteral(" задачу ");
    if (!AskYesNo(this, QStringLiteral("Выполнить ") + word + QLatin1Char(' ') + current.data().toString() +
                            QLatin1Char('?')))
        return;
    // One every 100 ms, so that the Agent's slot never overflows; the window keeps working
    // meanwhile, even for a group of thousands.
    m_runQueue += ids;
    // An active timer means an earlier batch is still going out, and the new ids wait behind it.
    // Otherwise the first goes at once: three tasks leave at about 0, 100 and 200 ms.
    if (!m_runTimer.isActive())
        SendNextRun();
}

// Sends the first id of the queue and starts the timer for the next. With nobody to send to, the
// id is dropped all the same, so that the queue still runs empty.
void MainWindow::SendNextRun()
{
    if (m_runQueue.isEmpty())
        return;
    if (m_peers.sendToAgent)
        m_peers.sendToAgent(msgRunTaskNow, QString::number(m_runQueue.takeFirst()));
    else
        m_runQueue.removeFirst();
    // Not started after the last id, so an inactive timer tells StartTaskNow that it has to send
    // the first one itself.
    if (!m_runQueue.isEmpty())
        m_runTimer.start(100);
}

// Acts on the current row of the coming runs, not on the tree. It only passes the request on; the
// grid is not read again here.
void MainWindow::StopTaskWork()
{
    const StoreRow* row = m_nextRunsModel->RowAt(m_nextRuns->currentIndex().row());
    if (row && m_peers.sendToAgent)
        m_peers.sendToAgent(msgStopTask, row->text(QStringLiteral("guid_task")));
}

// Refreshes the list that has the keyboard focus, as one action serves them all. With the focus
// anywhere else nothing happens.
void MainWindow::UpdateGrid()
{
    QWidget* focused = QApplication::focusWidget();
    if (focused == m_nextRuns)
        RefreshNextRuns();
    else if (focused == m_journal)
        RefreshJournal();
    else if (focused == m_files)
        RefreshFiles();
    else if (focused == m_tree)
        RefreshTree();
}

void MainWindow::OpenJournalRecord()
{
    const StoreRow* row = m_journalModel->RowAt(m_journal->currentIndex().row());
    if (!row)
        return;
    try {
        // The full text is read by the record's id when it is opened; the grid needs no more than
        // the short message.
        ShowJournalRecord(this, m_dm.JournalFullText(row->integer(QStringLiteral("rid"))));
    } catch (const StoreError& error) {
        ShowError(this, error.text());
    }
}

void MainWindow::DeleteJournalRecord()
{
    const StoreRow* row = m_journalModel->RowAt(m_journal->currentIndex().row());
    if (!row || !AskYesNo(this, QStringLiteral("Удалить запсь журнала?")))
        return;
    try {
        m_dm.DeleteJournalRecords({row->integer(QStringLiteral("rid"))});
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка удаления записи журнала:\n") + error.text());
    }
    // Read again after a failure too, so the grid does not show a state the store does not have.
    RefreshJournal();
}

void MainWindow::ClearJournal()
{
    // An empty list asks no question.
    if (m_journalModel->rowCount() == 0 || !AskYesNo(this, QStringLiteral("Удалить все запси журнала?")))
        return;
    // What the journal shows: the records of the selected task or group, or all at the root.
    try {
        // Deletes by the selection and not by the rows in the grid, so records not yet scrolled
        // into view go as well. ShownTasks is not used, because it turns an error into an empty
        // list, and here the person should see the error.
        m_dm.DeleteJournalOf(m_dm.SelectionTasks(CurrentId()));
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка удаления записей журнала:\n") + error.text());
    }
    RefreshJournal();
}

// Turns the mark over: a record with standby 1 is released, one with any other value is fixed.
void MainWindow::ToggleFileFix()
{
    const StoreRow* row = m_filesModel->RowAt(m_files->currentIndex().row());
    if (!row)
        return;
    try {
        m_dm.SetArchiveFixed(row->integer(QStringLiteral("rid")),
                             row->integer(QStringLiteral("standby")) != 1);
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка записи статуса файла:\n") + error.text());
    }
    RefreshFiles();
}

// Removes every copy of the archive from the disk, then its record, and reports line by line what
// became of each path.
void MainWindow::DeleteFile()
{
    const StoreRow* row = m_filesModel->RowAt(m_files->currentIndex().row());
    if (!row ||
        !AskYesNo(this, QStringLiteral("Удалить файла архива ") + row->memo(QStringLiteral("FileFullPath"))))
        return;
    QString report;
    bool left = false; // a file that is still there
    for (const QString& path : archivePaths(*row)) {
        QFile file(path);
        if (!file.exists()) {
            // A file that is already missing does not count as left. After a try that removed one
            // copy and failed on the other, the next try reports the first as not found and can
            // still finish the job.
            report += path + QStringLiteral(" не найден\n");
        } else if (file.remove()) {
            report += path + QStringLiteral(" удален\n");
        } else {
            left = true;
            report += QStringLiteral("Ошибка удаления файла ") + path + QStringLiteral(": ") +
                      file.errorString() + QLatin1Char('\n');
        }
    }
    // The record of an archive that is still on the disk stays, so that it is not lost from
    // sight (and from rotation) while it takes space.
    if (!left) {
        try {
            m_dm.DeleteArchiveRecord(row->integer(QStringLiteral("rid")));
        } catch (const StoreError& error) {
            ShowError(this, QStringLiteral("Ошибка удаления записи о файле:\n") + error.text());
        }
    }
    RefreshFiles();
    // The report comes after the refresh, so the grid behind the box is already up to date. A
    // record without paths gives an empty report and no box.
    if (!report.isEmpty())
        ShowInfo(this, report);
}

void MainWindow::Parameters()
{
    // The dialog is supplied from outside; without it the command does nothing.
    if (m_peers.showParameters)
        m_peers.showParameters(this);
}

void MainWindow::Import()
{
    // The tree is read anew only when the dialog reports an import; otherwise selection and lists
    // stay untouched.
    if (ShowImport(this, m_dm))
        RefreshTree();
}

void MainWindow::Help()
{
    const QString guide = UserGuideFile();
    if (!guide.isEmpty())
        OpenWithDesktop(guide);
}

void MainWindow::About()
{
    ShowAbout(this);
}

void MainWindow::CloseApp()
{
    // Goes through close() rather than quitting directly, so closeEvent runs and saves the layout.
    close();
}
