#pragma once

#include <memory>

#include <QAbstractItemModel>
#include <QList>

#include "manager/data/LastResults.h"

class TDM;

// The task tree of the main window: groups before tasks, each by name, under the root "\".
// Columns: the name (renamed in place), "Вкл", the kind, the periodicity and how the last run
// ended; a group shows only its name. Names are written through the data module, so its rules (and its
// messages) apply.
class TaskTreeModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column
    {
        ColumnName,
        ColumnActive,
        ColumnKind,
        ColumnPeriodicity,
        ColumnLastResult,
        ColumnCount
    };
    enum Role
    {
        IdRole = Qt::UserRole + 1,
        IsGroupRole,
        KindRole,       // typetask, for the picture of a task
        LastResultRole, // LastResult::State of a task that does not run now; Never for a group
    };

    // The longest name a task or group may have (the store's column).
    static constexpr int MaxNameLength = 250;

    explicit TaskTreeModel(TDM& dm, QObject* parent = nullptr);
    ~TaskTreeModel() override;

    // Reads the tree and the last results from the store anew.
    void Reload();
    // Reads only the last results anew (a run started or ended).
    void ReloadResults();
    // Without a running Agent no run goes on, whatever the store still says.
    void SetAgentRunning(bool running);
    QModelIndex IndexOf(qint64 id) const;
    // How the task's last run ended, and whether one goes on now.
    LastResult ResultOf(qint64 id) const
    {
        LastResult result = m_results.value(id);
        result.running = result.running && m_agentRunning;
        return result;
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Dragging a node onto a group moves it there (the data module's rules decide).
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // A node was dropped onto a group and moved there (id 0: the move was not allowed).
    void NodeMoved(qint64 id, qint64 group);
    // A node was renamed and the tree read anew (its place may have changed with its name).
    void NodeRenamed(qint64 id);
    // The store refused a read (the tree shows what it showed before) or a change.
    void ReadFailed(const QString& text);
    void WriteFailed(const QString& text);

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    static void sortChildren(Node& node);
    void announceResults(const Node& node);

    TDM& m_dm;
    std::unique_ptr<Node> m_top; // holds the root "\" as its only child
    LastResults m_results;
    bool m_agentRunning = true;
};
