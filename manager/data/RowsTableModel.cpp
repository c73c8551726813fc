/*
 * Feeds a Qt view with rows pulled from a source function page by page. SetSource replaces
 * everything and reads the first page; the view then calls canFetchMore and fetchMore for the
 * rest. m_keys holds the keys of the rows shown, so a later page can be cleared of rows that are
 * already there. Sorting only records the choice and signals the owner, who has to call SetSource
 * again.
 */
#include "manager/data/RowsTableModel.h"

RowsTableModel::RowsTableModel(QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_columns(std::move(columns))
{
}

void RowsTableModel::SetSource(Source source, const QString& key)
{
    beginResetModel();
    m_source = std::move(source);
    m_key = key;
    m_rows = m_source ? m_source(0, PageRows) : QList<StoreRow>();
    // A full page means there may be more. With 2000 rows, two full pages are followed by an empty
    // third, which ends the reading.
    m_more = m_rows.size() == PageRows;
    m_keys.clear();
    if (!m_key.isEmpty())
        for (const StoreRow& row : std::as_const(m_rows))
            m_keys.insert(row.raw(m_key).toString());
    endResetModel();
}

bool RowsTableModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_more;
}

void RowsTableModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // The offset counts the rows shown. If three records came in above after the first page,
    // reading from 1000 repeats the last three rows; they are dropped below, 1997 rows remain, and
    // no row is missed.
    QList<StoreRow> page = m_source(int(m_rows.size()), PageRows);
    // Judged before the repeats are removed, or a full page with one repeat would look like the
    // last.
    m_more = page.size() == PageRows;
    if (!m_key.isEmpty())
        page.removeIf([this](const StoreRow& row) { return m_keys.contains(row.raw(m_key).toString()); });
    for (const StoreRow& row : std::as_const(page))
        if (!m_key.isEmpty())
            m_keys.insert(row.raw(m_key).toString());
    // Qt needs a range of at least one row for beginInsertRows, whose last row is inclusive.
    if (page.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size() - 1));
    m_rows.append(std::move(page));
    endInsertRows();
}

const StoreRow* RowsTableModel::RowAt(int row) const
{
    // The pointer leads into m_rows, so it holds only until the next SetSource or fetchMore.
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
    // A column with its own function answers for every role, not just the display text.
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
    emit SortChanged();
}

QString RowsTableModel::SortField() const
{
    // sort() lets no column outside the list in, so -1, the state before any choice, is the one
    // case to guard here.
    if (m_sortColumn < 0)
        return {};
    const Column& column = m_columns[m_sortColumn];
    return column.sortField.isEmpty() ? column.field : column.sortField;
}
