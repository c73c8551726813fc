/*
 * Shows the tasks table as a Qt tree, groups before tasks, and turns renames and drops into writes
 * through TDM. Reload rebuilds all nodes under m_top, a hidden node that stands for the invalid
 * index. Model indexes hold raw Node pointers, so none may be used after a reload; setData and
 * dropMimeData therefore save, reload, and then signal with plain keys. Run results sit apart in
 * m_results, so ReloadResults can refresh them without rebuilding the tree.
 */
#include "manager/data/TaskTreeModel.h"

#include "shared/StoreError.h"

#include <QHash>
#include <QMimeData>

#include "manager/data/DataModule.h"
#include "shared/Codes.h"

namespace {

// The one drag format offered and accepted; its payload is the node's key as decimal text.
const QString NodeMime = QStringLiteral("application/x-mstowly-task-node");

} // namespace

// Owned by its parent through `children`, with a plain pointer back up. Moving the unique_ptr, as
// Reload and the sort do, keeps the node's address, so pointers to it stay good until the next
// reload.
struct TaskTreeModel::Node
{
    qint64 id = 0;
    QString name;
    bool group = true;
    bool active = false;
    int kind = 0;
    int periodicity = 0;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // Searches the siblings on each call, so there is no stored position for a sort to make stale.
    // The hidden top node has no parent and gives 0.
    int row() const
    {
        if (!parent)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this)
                return int(i);
        return 0;
    }
};

TaskTreeModel::TaskTreeModel(TDM& dm, QObject* parent)
    : QAbstractItemModel(parent)
    , m_dm(dm)
    , m_top(std::make_unique<Node>())
{
    Reload();
}

TaskTreeModel::~TaskTreeModel() = default;

void TaskTreeModel::sortChildren(Node& node)
{
    // Groups come first, then names regardless of case, then the key, so equal names keep a fixed
    // order. Groups "b" and "a" with a task "A" sort as a, b, A.
    std::sort(node.children.begin(), node.children.end(), [](const auto& a, const auto& b) {
        if (a->group != b->group)
            return a->group;
        const int byName = a->name.compare(b->name, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a->id < b->id;
    });
    for (auto& child : node.children)
        sortChildren(*child);
}

void TaskTreeModel::Reload()
{
    // Everything is read into locals before the reset begins, so a failed query leaves nodes and
    // indexes as they were.
    QList<StoreRow> rows;
    try {
        rows = m_dm.store().query(QStringLiteral(
            "SELECT id, idparent, name, isgroup, active, typetask, periodicity FROM tasks ORDER BY id"));
    } catch (const StoreError& error) {
        emit ReadFailed(error.text());
        return; // the tree stays as it was read last
    }
    // Stays empty if the results cannot be read; the new tree then replaces the old results with
    // none.
    LastResults results;
    try {
        results = m_dm.LastRunResults();
    } catch (const StoreError& error) {
        emit ReadFailed(error.text()); // the tree is shown all the same
    }
    beginResetModel();
    m_results = std::move(results);
    m_top = std::make_unique<Node>();
    // Nodes are all made before any is attached, because a parent may have a higher id than its
    // child and so come later in the rows.
    QHash<qint64, Node*> byId;
    std::vector<std::unique_ptr<Node>> all;
    QHash<Node*, qint64> parents;
    for (const StoreRow& row : std::as_const(rows)) {
        auto node = std::make_unique<Node>();
        node->id = row.integer(QStringLiteral("id"));
        node->name = row.text(QStringLiteral("name"));
        node->group = row.boolean(QStringLiteral("isgroup"));
        node->active = row.boolean(QStringLiteral("active"));
        node->kind = int(row.integer(QStringLiteral("typetask")));
        node->periodicity = int(row.integer(QStringLiteral("periodicity")));
        byId.insert(node->id, node.get());
        parents.insert(node.get(), row.integer(QStringLiteral("idparent")));
        all.push_back(std::move(node));
    }
    // True when following the parents up from `node` comes back to it.
    const auto inLoop = [&](Node* node) {
        QList<Node*> seen;
        for (Node* up = byId.value(parents.value(node), nullptr); up;
             up = byId.value(parents.value(up), nullptr)) {
            if (up == node)
                return true;
            // The climb ran into a loop that does not contain `node`. With 5 and 6 as each other's
            // parents and 7 below group 5, only 5 and 6 move to the root, and 7 stays under 5.
            if (seen.contains(up))
                return false;
            seen << up;
        }
        return false;
    };
    Node* root = byId.value(1, nullptr);
    for (auto& node : all) {
        // Taken before the move below empties the unique_ptr.
        Node* raw = node.get();
        Node* parentNode = byId.value(parents.value(raw), nullptr);
        // The root hangs from the top. A row whose parent is gone or is no group, or that sits in a
        // loop, is shown under the root rather than lost.
        if (raw == root)
            parentNode = m_top.get();
        else if (!parentNode || !parentNode->group || inLoop(raw))
            parentNode = root ? root : m_top.get();
        raw->parent = parentNode;
        parentNode->children.push_back(std::move(node));
    }
    sortChildren(*m_top);
    endResetModel();
}

TaskTreeModel::Node* TaskTreeModel::nodeOf(const QModelIndex& index) const
{
    // The invalid index means the hidden top node, which lets index() and rowCount() treat the top
    // level like any other.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_top.get();
}

QModelIndex TaskTreeModel::IndexOf(qint64 id) const
{
    std::function<Node*(Node*)> find = [&](Node* node) -> Node* {
        // The top node has the default id 0, so it is left out by its address and a search for 0
        // cannot return it.
        if (node->id == id && node != m_top.get())
            return node;
        for (auto& child : node->children)
            if (Node* found = find(child.get()))
                return found;
        return nullptr;
    };
    Node* node = find(m_top.get());
    return node ? createIndex(node->row(), 0, node) : QModelIndex();
}

QModelIndex TaskTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Positions outside the node's children or the columns give an invalid index, so the access by
    // row below stays in range.
    Node* node = nodeOf(parent);
    if (row < 0 || row >= int(node->children.size()) || column < 0 || column >= ColumnCount)
        return {};
    return createIndex(row, column, node->children[size_t(row)].get());
}

QModelIndex TaskTreeModel::parent(const QModelIndex& child) const
{
    Node* node = nodeOf(child);
    // Nodes directly under m_top have no visible parent, so the hidden node never gets an index of
    // its own.
    if (!child.isValid() || !node->parent || node->parent == m_top.get())
        return {};
    return createIndex(node->parent->row(), 0, node->parent);
}

int TaskTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only the first column has children; the other cells of a row report none.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int TaskTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant TaskTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Node* node = nodeOf(index);
    switch (role) {
    case IdRole:
        return node->id;
    case IsGroupRole:
        return node->group;
    case KindRole:
        return node->kind;
    case LastResultRole: {
        // Groups get a default result, as only tasks are looked up. A running task reports Never,
        // so the state of an earlier run is not shown for it meanwhile.
        const LastResult result = node->group ? LastResult() : ResultOf(node->id);
        return int(result.running ? LastResult::Never : result.state);
    }
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == ColumnName)
            return node->name;
        // Past the name column a group has no texts, so its other cells stay empty.
        if (node->group)
            return {};
        if (index.column() == ColumnKind)
            return CodeLabelText(CodeTable::TaskKind, node->kind);
        if (index.column() == ColumnPeriodicity)
            return CodeLabelText(CodeTable::Periodicity, node->periodicity);
        if (index.column() == ColumnLastResult && role == Qt::DisplayRole) {
            return LastResultText(ResultOf(node->id));
        }
        return {};
    case Qt::CheckStateRole:
        if (index.column() == ColumnActive && !node->group)
            return node->active ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

QVariant TaskTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnName:
        return QStringLiteral("Наименование");
    case ColumnActive:
        return QStringLiteral("Вкл");
    case ColumnKind:
        return QStringLiteral("Вид задачи");
    case ColumnPeriodicity:
        return QStringLiteral("Периодичность");
    case ColumnLastResult:
        return QStringLiteral("Последний результат");
    default:
        return {};
    }
}

Qt::ItemFlags TaskTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Node* node = nodeOf(index);
    // Editing and dragging are offered in the name column alone, and drops are accepted there only
    // on groups.
    if (index.column() == ColumnName) {
        if (node->id != 1)
            flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled; // the root keeps its name "\\"
        if (node->group)
            flags |= Qt::ItemIsDropEnabled;
    }
    return flags;
}

bool TaskTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != ColumnName || role != Qt::EditRole)
        return false;
    Node* node = nodeOf(index);
    const qint64 nodeId = node->id; // the node goes with the reload
    const QString name = value.toString();
    // The root keeps its name; a task or group never loses its name.
    if (node->id == 1 || name.trimmed().isEmpty() || name.size() > MaxNameLength)
        return false;
    // An unchanged name counts as success without a write or a reload.
    if (name == node->name)
        return true;
    try {
        m_dm.SaveTask(node->id, {{QStringLiteral("name"), name}});
    } catch (const StoreError& error) {
        emit WriteFailed(error.text());
        return false;
    }
    Reload(); // the name decides the place
    // Sent after the reload, so a receiver can look up the key with IndexOf and get an index of
    // the new tree.
    emit NodeRenamed(nodeId);
    return true;
}

Qt::DropActions TaskTreeModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QStringList TaskTreeModel::mimeTypes() const
{
    return {NodeMime};
}

QMimeData* TaskTreeModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    // Only the first index counts: several indexes may be cells of one row, and one node is moved
    // at a time.
    data->setData(NodeMime, QByteArray::number(nodeOf(indexes.first())->id));
    return data;
}

bool TaskTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                    const QModelIndex& parent) const
{
    // Only onto a group's own row (row -1): a drop between rows, or beside a task, is no move.
    return action == Qt::MoveAction && data && data->hasFormat(NodeMime) && row == -1 && parent.isValid() &&
           nodeOf(parent)->group;
}

bool TaskTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const qint64 dragged = data->data(NodeMime).toLongLong();
    // Read before the reload, which destroys the node behind `parent`.
    const qint64 group = nodeOf(parent)->id;
    // The group dropped onto opens, whether the move is allowed or not.
    bool moved = false;
    try {
        moved = m_dm.MoveNode(dragged, group);
    } catch (const StoreError& error) {
        emit WriteFailed(error.text());
    }
    if (moved)
        Reload();
    // Key 0 tells that nothing moved: dropping 12 onto group 5 sends (12, 5) on success and (0, 5)
    // otherwise.
    emit NodeMoved(moved ? dragged : 0, group);
    // The move is done here; the view must not remove the dragged row itself.
    return false;
}

void TaskTreeModel::ReloadResults()
{
    try {
        // If the read throws, the assignment does not happen and the earlier results stay in
        // place.
        m_results = m_dm.LastRunResults();
    } catch (const StoreError& error) {
        emit ReadFailed(error.text());
        return;
    }
    // No reset here: the nodes are the same, so existing indexes remain valid and views just fetch
    // the data again.
    if (m_top)
        announceResults(*m_top);
}

void TaskTreeModel::announceResults(const Node& node)
{
    // Whole rows: a failure colours the row, not only its cell.
    if (!node.children.empty())
        emit dataChanged(
            createIndex(0, 0, node.children.front().get()),
            createIndex(int(node.children.size()) - 1, ColumnCount - 1, node.children.back().get()));
    // dataChanged covers cells under one parent only, so each set of siblings gets its own signal.
    for (const auto& child : node.children)
        announceResults(*child);
}

void TaskTreeModel::SetAgentRunning(bool running)
{
    // Repeating the current value returns early, so rows are announced only when the flag really
    // changes.
    if (running == m_agentRunning)
        return;
    m_agentRunning = running;
    if (m_top)
        announceResults(*m_top);
}
