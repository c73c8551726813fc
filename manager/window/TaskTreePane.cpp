/*
 * Builds the task tree from a source model with the icon proxy over it, and carries out the
 * commands on the current node. The view knows only proxy indexes, so a node found by id in the
 * source model passes through mapFromSource first. Adding, editing and deleting write to the
 * store, reload the model and then select by id, since an index does not outlive a reset. After
 * each reset the folding is put back from m_collapsed. Running a task only queues ids, which
 * SendNextRun hands out one at a time.
 */
#include "manager/window/MainWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>

#include "gui/MessageBoxes.h"
#include "manager/data/DataModule.h"
#include "manager/data/TaskDraft.h"
#include "manager/data/TaskTreeModel.h"
#include "manager/editor/TaskEditor.h"
#include "manager/window/TaskTreeIcons.h"
#include "shared/Log.h"
#include "shared/SlotMessages.h"

// The task tree: its view, folding, and the commands on its nodes.

void MainWindow::BuildTree()
{
    m_treeModel = new TaskTreeModel(m_dm, this);
    m_tree = new QTreeView(this);
    auto* icons = new TaskTreeIcons(this);
    icons->SetView(m_tree);
    m_treeView = icons;
    m_treeView->setSourceModel(m_treeModel);
    m_tree->setModel(m_treeView);
    m_tree->setDragDropMode(QAbstractItemView::InternalMove);
    m_tree->setDefaultDropAction(Qt::MoveAction);
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The header has sections only once the view has its model, so the widths are set after
    // setModel.
    m_tree->header()->resizeSection(TaskTreeModel::ColumnName, 250);
    m_tree->header()->resizeSection(TaskTreeModel::ColumnActive, 40);
    m_tree->header()->resizeSection(TaskTreeModel::ColumnKind, 279);
    m_tree->header()->resizeSection(TaskTreeModel::ColumnPeriodicity, 114);
    m_tree->header()->resizeSection(TaskTreeModel::ColumnLastResult, 210);
    m_tree->header()->setStretchLastSection(false);
    m_tree->setAlternatingRowColors(true);
    // A double click on a group folds or unfolds it once, through EditCurrentTask.
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->installEventFilter(this);
    // Groups a person folded stay folded when the tree is read anew; every other group is open.
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        m_collapsed.insert(index.data(TaskTreeModel::IdRole).toLongLong());
    });
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        m_collapsed.remove(index.data(TaskTreeModel::IdRole).toLongLong());
    });
    // The group named by the signal is dropped from the folded ones, so that ApplyExpansion leaves
    // it open and the moved node can be seen. An id of 0 leaves the current row alone.
    connect(m_treeModel, &TaskTreeModel::NodeMoved, this, [this](qint64 id, qint64 group) {
        m_collapsed.remove(group);
        ApplyExpansion();
        if (id != 0)
            SelectTask(id);
    });
    // The renamed row stays the current one, so that Insert and "Выполнить сейчас" act on it. After
    // the view has closed its editor, which would otherwise take the current row away again.
    connect(
        m_treeModel, &TaskTreeModel::NodeRenamed, this, [this](qint64 id) { SelectTask(id); },
        Qt::QueuedConnection);
    connect(m_treeModel, &TaskTreeModel::ReadFailed, this,
            [](const QString& text) { WriteLog(QStringLiteral("Дерево задач не прочитано: ") + text); });
    connect(m_treeModel, &TaskTreeModel::WriteFailed, this, [this](const QString& text) {
        ShowError(this, QStringLiteral("Ошибка записи задачи:\n") + text);
    });
    // Connected after setSourceModel and setModel: slots run in the order of connection, so the
    // proxy and the view have already been reset when this one maps indexes and folds groups. The
    // folding goes before the measuring, because rows inside folded groups do not count towards a
    // column's width.
    connect(m_treeModel, &QAbstractItemModel::modelReset, this, [this] {
        ApplyExpansion();
        // Deep names are not cut: the name column is at least as wide as its longest entry; the
        // kinds, periods and results fit theirs.
        for (const int column : {int(TaskTreeModel::ColumnName), int(TaskTreeModel::ColumnKind),
                                 int(TaskTreeModel::ColumnPeriodicity), int(TaskTreeModel::ColumnLastResult)})
            m_tree->resizeColumnToContents(column);
        // Contents that need 180 pixels still get 250, while 400 stay 400.
        m_tree->setColumnWidth(TaskTreeModel::ColumnName,
                               std::max(250, m_tree->columnWidth(TaskTreeModel::ColumnName)));
    });
    connect(m_tree, &QTreeView::doubleClicked, this, [this] { EditCurrentTask(); });
}

// Opens everything, then folds what m_collapsed lists. An id without a row in the tree is skipped
// but stays in the set.
void MainWindow::ApplyExpansion()
{
    QSignalBlocker quiet(m_tree); // folding here is not a person's choice
    m_tree->expandAll();
    for (const qint64 id : std::as_const(m_collapsed)) {
        const QModelIndex index = m_treeView->mapFromSource(m_treeModel->IndexOf(id));
        if (index.isValid())
            m_tree->collapse(index);
    }
}

qint64 MainWindow::CurrentId() const
{
    // Without a current row the empty value converts to 0, so 0 means that nothing is current.
    return m_tree->currentIndex().data(TaskTreeModel::IdRole).toLongLong();
}

void MainWindow::SelectTask(qint64 id)
{
    // An id that maps to no row leaves the current row as it is.
    const QModelIndex index = m_treeView->mapFromSource(m_treeModel->IndexOf(id));
    if (index.isValid())
        m_tree->setCurrentIndex(index);
}

void MainWindow::RefreshTree()
{
    // Taken before the reload, after which the old index can no longer be asked.
    const qint64 current = CurrentId();
    m_treeModel->Reload();
    // Selecting anew after the reload refreshes the journal and the files, once.
    SelectTask(current != 0 ? current : 1);
    // The remembered node may be gone from the store; the root, id 1, takes its place.
    if (!m_tree->currentIndex().isValid())
        SelectTask(1);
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
        const qint64 id = m_dm.AppendTask(parent, {{QStringLiteral("name"), QStringLiteral("Группа")},
                                                   {QStringLiteral("isgroup"), true},
                                                   {QStringLiteral("typetask"), 0},
                                                   {QStringLiteral("periodicity"), 0}});
        // The model has to read the new row before SelectTask can find it.
        m_treeModel->Reload();
        SelectTask(id);
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка записи задачи:\n") + error.text());
    }
}

// True means that AddTreeItem has nothing to undo: the editor was accepted, or the current node is
// a group and was only folded or unfolded. On false it deletes the task it has just added.
bool MainWindow::EditCurrentTask()
{
    // Child rows hang under column 0, so folding has to be asked and set there, whichever column
    // is current.
    const QModelIndex current = m_tree->currentIndex().siblingAtColumn(0);
    if (!current.isValid())
        return false;
    if (current.data(TaskTreeModel::IsGroupRole).toBool()) {
        // This goes through the expanded and collapsed signals, so the choice is kept in
        // m_collapsed.
        m_tree->setExpanded(current, !m_tree->isExpanded(current));
        return true;
    }
    const qint64 id = CurrentId();
    // Stays false when the draft or the editor throws, so a new task that could not be edited is
    // removed as well.
    bool saved = false;
    try {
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

// Writes the new task or copy to the store first, because the editor's draft is made from a stored
// id, and deletes it again if the editor does not save it. Groups cannot be copied.
void MainWindow::AddTreeItem(bool copy)
{
    const QModelIndex current = m_tree->currentIndex().siblingAtColumn(0);
    if (!current.isValid())
        return;
    const bool group = current.data(TaskTreeModel::IsGroupRole).toBool();
    if (copy && group)
        return;
    // With group 5 current, or a task directly inside it, this is 5. A copy does not pass it to
    // the store, but both cases select it if the new task is removed again.
    const qint64 parent = group ? CurrentId() : current.parent().data(TaskTreeModel::IdRole).toLongLong();
    qint64 id = 0;
    try {
        id = copy ? m_dm.CopyTask(CurrentId())
                  : m_dm.AppendTask(parent, {{QStringLiteral("name"), QStringLiteral("Задача")},
                                             {QStringLiteral("isgroup"), false},
                                             {QStringLiteral("typetask"), 1},
                                             {QStringLiteral("periodicity"), 1}});
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка записи задачи:\n") + error.text());
        return; // nothing was added
    }
    m_treeModel->Reload();
    // EditCurrentTask takes no id and works on the current row, so the new task must be selected
    // before the call.
    SelectTask(id);
    // A new task left without saving goes again.
    if (!EditCurrentTask()) {
        try {
            m_dm.DeleteTask(id);
        } catch (const StoreError& error) {
            ShowError(this, QStringLiteral("Ошибка удаления задачи:\n") + error.text());
        }
        m_treeModel->Reload();
        SelectTask(parent);
    }
}

void MainWindow::RenameTask()
{
    const QModelIndex current = m_tree->currentIndex();
    // The root, id 1, keeps its name. The editor opens in the name column even when another cell
    // of the row is current.
    if (current.isValid() && CurrentId() != 1)
        m_tree->edit(current.siblingAtColumn(TaskTreeModel::ColumnName));
}

void MainWindow::DeleteTreeItem()
{
    const QModelIndex current = m_tree->currentIndex().siblingAtColumn(0);
    if (!current.isValid() || CurrentId() == 1)
        return;
    // Asked through the view's own model, since the index belongs to the proxy. Only a node
    // without children can be deleted.
    if (m_tree->model()->rowCount(current) > 0)
        return ShowInfo(this, QStringLiteral("Выбранный элемент имеет вложенные. Удаление невозможно."));
    if (!AskYesNo(this, QStringLiteral("Удалить элемент ") + current.data().toString()))
        return;
    // Read while the row still exists; after the reload the deleted node could not tell its
    // parent.
    const qint64 parent = current.parent().data(TaskTreeModel::IdRole).toLongLong();
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_dm.DeleteTask(CurrentId());
        QApplication::restoreOverrideCursor();
    } catch (const StoreError& error) {
        // Override cursors stack, so each path restores exactly once, here before the message box
        // opens.
        QApplication::restoreOverrideCursor();
        ShowError(this, QStringLiteral("Ошибка удаления задачи:\n") + error.text());
    }
    m_treeModel->Reload();
    SelectTask(parent);
}

void MainWindow::ExpandAll()
{
    const qint64 current = CurrentId();
    // ApplyExpansion blocks the view's signals, so opening the groups would not empty this set by
    // itself.
    m_collapsed.clear();
    ApplyExpansion();
    SelectTask(current);
}

void MainWindow::CollapseAll()
{
    // Only the root folds: the groups below keep their state for when it is opened again.
    const QModelIndex root = m_treeView->mapFromSource(m_treeModel->IndexOf(1));
    // Signals are not blocked here: the collapsed handler records the root, which therefore stays
    // folded after the next reset.
    if (root.isValid())
        m_tree->collapse(root);
}

void MainWindow::StartTaskNow()
{
    const QModelIndex current = m_tree->currentIndex().siblingAtColumn(0);
    if (!current.isValid())
        return;
    // When no agentRunning function is set, the check is skipped and the ids are queued all the
    // same.
    if (m_peers.agentRunning && !m_peers.agentRunning())
        return ShowError(this, QStringLiteral("Агент не запущен!"));
    const bool group = current.data(TaskTreeModel::IsGroupRole).toBool();
    // A single task is queued as itself, a group as the ids CollectGroupTasks returns. They are
    // read before the question, so a store error ends the command without asking.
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
    // While the timer runs, the added ids wait behind those already queued; otherwise the first is
    // sent at once.
    if (!m_runTimer.isActive())
        SendNextRun();
}

// Takes one id off the queue per call, even with no sendToAgent set, so the queue drains either
// way.
void MainWindow::SendNextRun()
{
    if (m_runQueue.isEmpty())
        return;
    if (m_peers.sendToAgent)
        m_peers.sendToAgent(msgRunTaskNow, QString::number(m_runQueue.takeFirst()));
    else
        m_runQueue.removeFirst();
    // Started only while ids are left: for three ids the first two calls start the timer and the
    // third does not.
    if (!m_runQueue.isEmpty())
        m_runTimer.start(100);
}
