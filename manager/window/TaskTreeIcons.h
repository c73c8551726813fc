#pragma once

#include <QIcon>
#include <QIdentityProxyModel>
#include <QStyle>

class QTreeView;

// The task tree with its pictures: an open or closed folder for a group, the kind's own picture
// for a task, a mark for the last run's result, and a failure's row in the failure colour.
class TaskTreeIcons final : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // The view whose folding decides the folder pictures.
    void SetView(const QTreeView* view) { m_view = view; }

    QVariant data(const QModelIndex& index, int role) const override;

private:
    const QTreeView* m_view = nullptr;
};
