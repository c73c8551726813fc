/*
 * Lets a person pick a task from the task tree, cut down to groups and tasks of certain kinds.
 * Rows pass from the task model through the filter and then the icon proxy to the view, so an
 * index must be mapped through both proxies to reach the tree. ChooseTask runs the dialog, whose
 * accept refuses unsuitable rows, and takes the id from the current row afterwards.
 */
#include "manager/dialogs/TaskChooser.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/ColumnFit.h"
#include "gui/DialogWindow.h"
#include "gui/WindowPlace.h"
#include "manager/data/TaskTreeModel.h"
#include "manager/window/TaskTreeIcons.h"

namespace {

// Groups, and the tasks whose archives another task can copy.
class ArchivingTasks final : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Groups must pass even when nothing in them does: this filter is not recursive, so a rejected
    // group would take its whole subtree with it. Of the tasks, kinds 1 to 3 stay; kind 4, for
    // one, is dropped.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        if (index.data(TaskTreeModel::IsGroupRole).toBool())
            return true;
        const int kind = index.data(TaskTreeModel::KindRole).toInt();
        return kind >= 1 && kind <= 3;
    }

public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        // A text cut short to keep every column in sight is whole in its hint.
        if (role == Qt::ToolTipRole && index.column() != TaskTreeModel::ColumnActive)
            role = Qt::DisplayRole;
        return QSortFilterProxyModel::data(index, role);
    }

    // Only the displayed text of this one heading is replaced; other roles and columns come from
    // the source model.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole &&
            section == TaskTreeModel::ColumnActive)
            return QStringLiteral("Вкл.");
        return QSortFilterProxyModel::headerData(section, orientation, role);
    }
};

} // namespace

TaskChooser::TaskChooser(TDM& dm, qint64 shownFirst, int mode, QWidget* parent)
    : QDialog(parent, DialogFlags)
    , m_mode(mode)
{
    setWindowTitle(QStringLiteral("Выбор задачи"));
    m_model = new TaskTreeModel(dm, this);
    m_model->Reload();
    m_archiving = new ArchivingTasks(this);
    m_archiving->setSourceModel(m_model);
    auto* icons = new TaskTreeIcons(this);
    icons->setSourceModel(m_archiving);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("DBGrid_ChoiceTask"));
    icons->SetView(m_tree);
    m_tree->setModel(icons);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click means a choice here, so it must not fold or unfold the branch as well.
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setAlternatingRowColors(true);
    m_tree->expandAll();
    // Every column in sight at the window's width. The last run's result does not help to pick a
    // source; hidden after the fitting took the stretch off the last column, whose width would
    // otherwise still count.
    FitColumns(m_tree, m_tree->header(),
               {TaskTreeModel::ColumnName, TaskTreeModel::ColumnKind, TaskTreeModel::ColumnPeriodicity},
               TaskTreeModel::ColumnName);
    m_tree->setColumnHidden(TaskTreeModel::ColumnLastResult, true);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* choose = buttons->addButton(QStringLiteral("Выбрать"), QDialogButtonBox::AcceptRole);
    choose->setToolTip(QStringLiteral("Выбрать и закрыть"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setToolTip(QStringLiteral("Закрыть без выбора"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TaskChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Goes through the same checks as the button, so a double click on a refused group does
    // nothing.
    connect(m_tree, &QTreeView::doubleClicked, this, &TaskChooser::accept);

    // With no task to show first (0 or less) the row with id 1 is sought. A row the filter hides
    // maps to an invalid index, and the top row becomes current instead.
    const QModelIndex first = m_archiving->mapFromSource(m_model->IndexOf(shownFirst > 0 ? shownFirst : 1));
    m_tree->setCurrentIndex(icons->mapFromSource(first.isValid() ? first : m_archiving->index(0, 0)));
    // The fixed size serves only when no earlier place could be restored.
    if (!RestoreWindowPlace(this, QStringLiteral("ChoiceTask")))
        FitToScreen(this, {760, 440});
    m_tree->setFocus();
}

TaskChooser::~TaskChooser()
{
    // Saved on destruction, so the place is kept however the dialog was closed.
    SaveWindowPlace(this, QStringLiteral("ChoiceTask"));
}

qint64 TaskChooser::ChosenId() const
{
    // The role is read through both proxies, so no mapping back is needed; without a current row
    // the result is 0.
    return m_tree->currentIndex().data(TaskTreeModel::IdRole).toLongLong();
}

void TaskChooser::accept()
{
    // Nothing to choose, or a group where a task is wanted: the window stays, without a word.
    const QModelIndex current = m_tree->currentIndex();
    if (!current.isValid())
        return;
    // Mode 1 demands a task; in any other mode a group may be chosen too.
    if (m_mode == 1 && current.data(TaskTreeModel::IsGroupRole).toBool())
        return;
    QDialog::accept();
}

// The id works both ways: it names the row shown first and receives the choice, and stays
// unchanged on cancel.
bool ChooseTask(QWidget* parent, TDM& dm, qint64& taskId, int mode)
{
    TaskChooser chooser(dm, taskId, mode, parent);
    if (chooser.exec() != QDialog::Accepted)
        return false;
    taskId = chooser.ChosenId();
    return true;
}
