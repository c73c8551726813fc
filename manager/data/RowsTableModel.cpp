#include "manager/data/RowsTableModel.h"

#include <algorithm>
#include <numeric>

namespace {

// Stored values in their natural order: numbers as numbers, texts without regard to case, and no
// value before any value.
bool lessThan(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && !b.isNull();
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) < 0;
    return QVariant::compare(a, b) == QPartialOrdering::Less;
}

} // namespace

RowsTableModel::RowsTableModel(QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_columns(std::move(columns))
{
}

void RowsTableModel::SetRows(QList<StoreRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    sortRows();
    endResetModel();
}

const StoreRow* RowsTableModel::RowAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr;
}

int RowsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RowsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant RowsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return {};
    const Column& column = m_columns[index.column()];
    const StoreRow& row = m_rows[index.row()];
    if (column.show)
        return column.show(row, role);
    if (role == Qt::DisplayRole)
        return row.text(column.field);
    return {};
}

QVariant RowsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_columns.size())
        return m_columns[section].title;
    return {};
}

void RowsTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= m_columns.size())
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QList<int> moved = sortRows();
    // The selected row stays selected wherever it goes.
    QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex& index : std::as_const(from))
        to << (index.row() < moved.size() ? createIndex(moved[index.row()], index.column()) : index);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QList<int> RowsTableModel::sortRows()
{
    QList<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    if (m_sortColumn < 0 || m_rows.isEmpty())
        return order;
    const Column& column = m_columns[m_sortColumn];
    const QString field = column.sortField.isEmpty() ? column.field : column.sortField;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const QVariant& left = m_rows[a].raw(field);
        const QVariant& right = m_rows[b].raw(field);
        return descending ? lessThan(right, left) : lessThan(left, right);
    });
    QList<StoreRow> sorted;
    sorted.reserve(m_rows.size());
    QList<int> moved(m_rows.size()); // old row -> new row
    for (int i = 0; i < order.size(); ++i) {
        sorted << m_rows[order[i]];
        moved[order[i]] = i;
    }
    m_rows = std::move(sorted);
    return moved;
}
