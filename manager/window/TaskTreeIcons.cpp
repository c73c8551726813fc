/*
 * Answers the decoration and background roles itself and hands other roles to the source model
 * unchanged. The last run's result is read first, since it decides both the failure colour of the
 * row and the mark in the result column; the name column then gets a folder or a picture by kind.
 * The colour and the open folder need the view: until SetView has given one, groups look closed
 * and failed rows keep the source's background.
 */
#include "manager/window/TaskTreeIcons.h"

#include <QTreeView>

#include "gui/ThemeIcon.h"
#include "manager/data/TaskTreeModel.h"
#include "manager/window/RowTints.h"

QVariant TaskTreeIcons::data(const QModelIndex& index, int role) const
{
    if (role != Qt::BackgroundRole && role != Qt::DecorationRole)
        return QIdentityProxyModel::data(index, role);
    const auto result =
        LastResult::State(QIdentityProxyModel::data(index, TaskTreeModel::LastResultRole).toInt());
    if (role == Qt::BackgroundRole && result == LastResult::Errors && m_view)
        return FailureBackground(m_view->palette());
    if (role == Qt::DecorationRole && index.column() == TaskTreeModel::ColumnLastResult) {
        if (result == LastResult::Errors)
            return ThemeIcon("dialog-error", QStyle::SP_MessageBoxCritical);
        if (result == LastResult::Success)
            return ThemeIcon("emblem-ok", QStyle::SP_DialogApplyButton);
        return {};
    }
    if (role != Qt::DecorationRole || index.column() != TaskTreeModel::ColumnName)
        return QIdentityProxyModel::data(index, role);
    // index.data() comes back into this override, but the first check passes the group and kind
    // roles straight on, so it goes no deeper.
    if (index.data(TaskTreeModel::IsGroupRole).toBool())
        return m_view && m_view->isExpanded(index) ? ThemeIcon("folder-open", QStyle::SP_DirOpenIcon)
                                                   : ThemeIcon("folder", QStyle::SP_DirClosedIcon);
    // A missing value turns into 0 and, like other numbers outside 1 to 9, gives no picture.
    switch (index.data(TaskTreeModel::KindRole).toInt()) {
    case 1:
        return ThemeIcon("package-x-generic", QStyle::SP_FileDialogDetailedView);
    case 2:
        return ThemeIcon("drive-harddisk", QStyle::SP_DriveHDIcon);
    case 3:
        return ThemeIcon("media-floppy", QStyle::SP_DriveFDIcon);
    case 4:
        return ThemeIcon("utilities-terminal", QStyle::SP_ComputerIcon);
    case 5:
        return ThemeIcon("mail-send", QStyle::SP_FileDialogContentsView);
    case 6:
        return ThemeIcon("tools-check-spelling", QStyle::SP_DialogApplyButton);
    case 7:
        return ThemeIcon("system-search", QStyle::SP_FileDialogInfoView);
    case 8:
        return ThemeIcon("edit-copy", QStyle::SP_DriveNetIcon);
    case 9:
        return ThemeIcon("system-run", QStyle::SP_MediaPlay);
    default:
        return {};
    }
}
