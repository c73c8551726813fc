#pragma once

#include <QDialog>

class QSortFilterProxyModel;
class QTreeView;
class TDM;
class TaskTreeModel;

// "Выбор задачи": the groups and the archiving tasks (kinds 1, 2, 3) as a tree, for the source of
// a copying task. In mode 1 only a task may be chosen: "Выбрать" on a group keeps the window open.
class TaskChooser final : public QDialog
{
    Q_OBJECT

public:
    TaskChooser(TDM& dm, qint64 shownFirst, int mode, QWidget* parent = nullptr);
    ~TaskChooser() override;

    // The chosen row's id once the window closed with "Выбрать".
    qint64 ChosenId() const;
    QTreeView* Tree() const { return m_tree; }

    void accept() override;

private:
    TaskTreeModel* m_model;
    QSortFilterProxyModel* m_archiving;
    QTreeView* m_tree;
    int m_mode;
};

// Opens the chooser; true with `taskId` set to the chosen row when closed with "Выбрать".
bool ChooseTask(QWidget* parent, TDM& dm, qint64& taskId, int mode);
