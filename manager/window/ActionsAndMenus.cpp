/*
 * Creates one QAction per command and places that same object in the menu bar, the popup menus and
 * the shortcuts, so a new text, icon or enabled state shows wherever the command appears. Actions
 * are found by object name, which makes the order of calls matter: BuildActions first, then
 * BuildMenus and BuildShortcuts. The tree and the lists must exist by then, and the file list must
 * already have its model, because BuildMenus connects to both the model and its selection.
 */
#include "manager/window/MainWindow.h"

#include <QIcon>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTreeView>

// The window's actions by their names, its menu bar and the popup menus of the tree and the lists.

QAction* MainWindow::AddAction(const QString& name, const QString& caption, void (MainWindow::*handler)())
{
    // The window is the parent, so it owns the action and Action() can find it among its children.
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    // The handler takes no arguments, so Qt drops the checked flag that triggered carries.
    connect(action, &QAction::triggered, this, handler);
    return action;
}

// Finds an action by the exact name given in BuildActions, odd spellings such as
// "ActionJurnalDelleteNote" included. A name that matches nothing gives null, and BuildShortcuts
// uses the result without a check, so a renamed action must be renamed in the menus, the shortcuts
// and the file actions too.
QAction* MainWindow::Action(const QString& name) const
{
    return findChild<QAction*>(name);
}

void MainWindow::BuildActions()
{
    // AddAction returns the new action so that an icon or tooltip can be chained to it. An icon
    // the desktop theme lacks comes back empty, and the action then shows its text alone.
    AddAction(QStringLiteral("ActionCommonSetting"), QStringLiteral("&Параметры программы"),
              &MainWindow::Parameters)
        ->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system")));
    AddAction(QStringLiteral("ActionImport"), QStringLiteral("&Импорт"), &MainWindow::Import);
    AddAction(QStringLiteral("ActionCloseApp"), QStringLiteral("В&ыход"), &MainWindow::CloseApp)
        ->setToolTip(QStringLiteral("Закрыть программу"));
    AddAction(QStringLiteral("ActionAddGroupTask"), QStringLiteral("Добавить &группу"), &MainWindow::AddGroup)
        ->setIcon(QIcon::fromTheme(QStringLiteral("folder-new")));
    AddAction(QStringLiteral("ActionAddTask"), QStringLiteral("Добавить &задачу"), &MainWindow::AddTask)
        ->setIcon(QIcon::fromTheme(QStringLiteral("document-new")));
    AddAction(QStringLiteral("ActionAddTaskCopy"), QStringLiteral("&Копировать задачу"),
              &MainWindow::CopyTask)
        ->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
    AddAction(QStringLiteral("ActionChangeTask"), QStringLiteral("&Изменить  задачу"),
              &MainWindow::ChangeTask)
        ->setIcon(QIcon::fromTheme(QStringLiteral("document-properties")));
    AddAction(QStringLiteral("ActionChangeNameTask"), QStringLiteral("&Переименовать"),
              &MainWindow::RenameTask);
    AddAction(QStringLiteral("ActionDeleteTask"), QStringLiteral("&Удалить"), &MainWindow::DeleteTreeItem)
        ->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    AddAction(QStringLiteral("ActionExpandTask"), QStringLiteral("&Развернуть все"), &MainWindow::ExpandAll);
    AddAction(QStringLiteral("ActionCollapsNote"), QStringLiteral("&Свернуть все"), &MainWindow::CollapseAll);
    AddAction(QStringLiteral("ActionStartTaskNow"), QStringLiteral("&Выполнить сейчас"),
              &MainWindow::StartTaskNow)
        ->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-start")));
    AddAction(QStringLiteral("ActionUpdateGrid"), QStringLiteral("Обновить запис&и"), &MainWindow::UpdateGrid)
        ->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    AddAction(QStringLiteral("ActionStopTaskWork"), QStringLiteral("П&рервать выполнение"),
              &MainWindow::StopTaskWork)
        ->setIcon(QIcon::fromTheme(QStringLiteral("process-stop")));
    AddAction(QStringLiteral("ActionJurnalOpenNote"), QStringLiteral("&Открыть запись"),
              &MainWindow::OpenJournalRecord);
    AddAction(QStringLiteral("ActionJurnalDelleteNote"), QStringLiteral("&Удалить запись"),
              &MainWindow::DeleteJournalRecord);
    AddAction(QStringLiteral("ActionJurnalClearAll"), QStringLiteral("Удалить &все записи"),
              &MainWindow::ClearJournal);
    AddAction(QStringLiteral("ActionFindInJournal"), QStringLiteral("&Найти в журнале"),
              &MainWindow::FindInJournal)
        ->setIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
    // This caption is only the starting one: BuildFileMenus switches it between fixing and
    // unfixing to suit the current file.
    AddAction(QStringLiteral("ActionFileFix"), QStringLiteral("&Зафиксировать файл"),
              &MainWindow::ToggleFileFix);
    AddAction(QStringLiteral("ActionFileDelete"), QStringLiteral("&Удалить файл"), &MainWindow::DeleteFile);
    AddAction(QStringLiteral("ActionFileRestore"), QStringLiteral("&Восстановить…"),
              &MainWindow::RestoreArchive)
        ->setIcon(QIcon::fromTheme(QStringLiteral("document-revert")));
    AddAction(QStringLiteral("ActionHelp"), QStringLiteral("&Справка"), &MainWindow::Help)
        ->setIcon(QIcon::fromTheme(QStringLiteral("help-contents")));
    AddAction(QStringLiteral("ActionAbout"), QStringLiteral("&О программе"), &MainWindow::About)
        ->setIcon(QIcon::fromTheme(QStringLiteral("help-about")));
}

void MainWindow::BuildMenus()
{
    // The lambda captures only the window pointer, so copies of it stay valid inside the popup
    // handlers connected below.
    const auto act = [this](const char* name) { return Action(QString::fromLatin1(name)); };
    QMenu* common = menuBar()->addMenu(QStringLiteral("&Общие"));
    common->addAction(act("ActionCommonSetting"));
    common->addAction(act("ActionImport"));
    common->addSeparator();
    common->addAction(act("ActionCloseApp"));

    m_tasksMenu = menuBar()->addMenu(QStringLiteral("&Задачи"));
    // The tree's popup menu keeps this filler after BuildMenus returns: it holds copies, no
    // references to the function's locals.
    const auto fillTasks = [act](QMenu* menu) {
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
    // The menu bar and the tree's popup share this filler, so a command added there appears in
    // both.
    fillTasks(m_tasksMenu);
    m_nextRunsMenu = menuBar()->addMenu(QStringLiteral("&Активные задачи"));
    m_nextRunsMenu->addAction(act("ActionUpdateGrid"));
    m_nextRunsMenu->addAction(act("ActionStopTaskWork"));
    m_journalMenu = menuBar()->addMenu(QStringLiteral("&Журнал"));
    m_journalMenu->addAction(act("ActionJurnalOpenNote"));
    m_journalMenu->addAction(act("ActionJurnalDelleteNote"));
    m_journalMenu->addAction(act("ActionJurnalClearAll"));
    m_journalMenu->addSeparator();
    m_journalMenu->addAction(act("ActionFindInJournal"));
    m_filesMenu = menuBar()->addMenu(QStringLiteral("&Файлы"));
    // The two submenus start empty; their entries are the paths of the current archive and are
    // made when the menu opens.
    QMenu* openFile = m_filesMenu->addMenu(QStringLiteral("Открыть &файл"));
    QMenu* openFolder = m_filesMenu->addMenu(QStringLiteral("Открыть &папку файла"));
    m_filesMenu->addAction(act("ActionFileRestore"));
    m_filesMenu->addSeparator();
    m_filesMenu->addAction(act("ActionFileFix"));
    m_filesMenu->addAction(act("ActionFileDelete"));
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Помощь"));
    help->addAction(act("ActionHelp"));
    help->addSeparator();
    help->addAction(act("ActionAbout"));
    // Rebuilt at each opening, because the current row may have changed since the last one. This
    // also brings the caption of the fix action up to date before it is seen.
    connect(m_filesMenu, &QMenu::aboutToShow, this,
            [this, openFile, openFolder] { BuildFileMenus(openFile, openFolder); });
    // A list read anew has no current row until it selects one again, and says so by its reset.
    connect(m_files->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::UpdateFileActions);
    // This connection and the one above are tied to the model and selection model the view has
    // now. Giving the view another model would leave them listening to the old ones.
    connect(m_files->model(), &QAbstractItemModel::modelReset, this, &MainWindow::UpdateFileActions);
    // The signals tell only of later changes, so the first state is set by hand.
    UpdateFileActions();

    // The popup menus of the tree and the grids.
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this, fillTasks](const QPoint& at) {
        // The popup lives only for this request; the actions belong to the window and outlive it.
        QMenu menu(this);
        fillTasks(&menu);
        menu.exec(m_tree->viewport()->mapToGlobal(at));
    });
    // Qt sends this signal only while the view's context menu policy is Qt::CustomContextMenu.
    connect(m_nextRuns, &QWidget::customContextMenuRequested, this, [this, act](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(act("ActionUpdateGrid"));
        menu.addSeparator();
        menu.addAction(act("ActionStopTaskWork"));
        // An item view reports the position in its viewport's coordinates, so the viewport does
        // the mapping; the view itself would be off by its headers and frame.
        menu.exec(m_nextRuns->viewport()->mapToGlobal(at));
    });
    connect(m_journal, &QWidget::customContextMenuRequested, this, [this, act](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(act("ActionJurnalOpenNote"));
        menu.addSeparator();
        menu.addAction(act("ActionJurnalDelleteNote"));
        menu.addAction(act("ActionJurnalClearAll"));
        menu.addSeparator();
        menu.addAction(act("ActionFindInJournal"));
        menu.addAction(act("ActionUpdateGrid"));
        menu.exec(m_journal->viewport()->mapToGlobal(at));
    });
    connect(m_files, &QWidget::customContextMenuRequested, this, [this, act](const QPoint& at) {
        QMenu menu(this);
        QMenu* file = menu.addMenu(QStringLiteral("Открыть &файл"));
        QMenu* folder = menu.addMenu(QStringLiteral("Открыть &папку файла"));
        // Called directly because this menu is new and has no aboutToShow connection of its own.
        // It must come before exec, which returns only when the menu has closed.
        BuildFileMenus(file, folder);
        menu.addAction(act("ActionFileRestore"));
        menu.addSeparator();
        menu.addAction(act("ActionFileFix"));
        menu.addAction(act("ActionFileDelete"));
        menu.addAction(act("ActionUpdateGrid"));
        menu.exec(m_files->viewport()->mapToGlobal(at));
    });
}

void MainWindow::BuildShortcuts()
{
    const auto act = [this](const char* name) { return Action(QString::fromLatin1(name)); };
    // Keys that mean one thing in the tree and another in a list act only where the focus is; the
    // menus show them all the same.
    const auto inWidget = [](QAction* action, const QKeySequence& keys, QWidget* widget) {
        // Three parts work together: the key, the context that limits it to a focused widget, and
        // the adding of the action to that widget. Without the last, the key would do nothing in
        // the view.
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        widget->addAction(action);
    };
    inWidget(act("ActionAddTask"), QKeySequence(Qt::Key_Insert), m_tree);
    inWidget(act("ActionChangeNameTask"), QKeySequence(Qt::Key_F2), m_tree);
    // Delete is bound three times: in the tree it removes the tree item, in the journal a record,
    // in the file list a file. With window-wide contexts the three would be ambiguous and Qt would
    // trigger none of them.
    inWidget(act("ActionDeleteTask"), QKeySequence(Qt::Key_Delete), m_tree);
    inWidget(act("ActionJurnalDelleteNote"), QKeySequence(Qt::Key_Delete), m_journal);
    inWidget(act("ActionFileDelete"), QKeySequence(Qt::Key_Delete), m_files);
    // Enter opens (the tree's and the journal's own keys); shown in the menus for the record.
    act("ActionChangeTask")->setShortcut(QKeySequence(Qt::Key_Enter));
    // The action is not added to the tree, unlike those above, so this shortcut does not compete
    // with the tree's own handling of Enter.
    act("ActionChangeTask")->setShortcutContext(Qt::WidgetShortcut);
    act("ActionJurnalOpenNote")->setShortcut(QKeySequence(Qt::Key_Enter));
    // The same holds for the journal, and the narrow context keeps the two Enter shortcuts from
    // clashing.
    act("ActionJurnalOpenNote")->setShortcutContext(Qt::WidgetShortcut);
    // The rest anywhere in the window.
    act("ActionUpdateGrid")->setShortcut(QKeySequence(Qt::Key_F5));
    // These keep Qt's default window context, so each key here must be unique within the window.
    act("ActionHelp")->setShortcut(QKeySequence(Qt::Key_F1));
    act("ActionFindInJournal")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    act("ActionCloseApp")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    act("ActionStartTaskNow")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // Adding the actions to the window itself makes their keys work without depending on a menu
    // that holds them. A new window-wide shortcut belongs in this list as well.
    for (const char* name :
         {"ActionUpdateGrid", "ActionHelp", "ActionFindInJournal", "ActionCloseApp", "ActionStartTaskNow"})
        addAction(act(name));
}
