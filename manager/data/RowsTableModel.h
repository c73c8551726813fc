#pragma once

#include <functional>

#include <QAbstractTableModel>
#include <QList>

#include "shared/StoreRow.h"

// A read-only grid of store rows (the next runs, the journal, the archive list): each column
// shows one field, or what its own function makes of the row. The rows come from the caller.
class RowsTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Column
    {
        QString title;
        QString field;                                      // shown as text when `show` is not set
        std::function<QVariant(const StoreRow&, int)> show; // (row, role) -> value; optional
        QString sortField; // what a click on the title sorts by; `field` when empty
    };

    explicit RowsTableModel(QList<Column> columns, QObject* parent = nullptr);

    void SetRows(QList<StoreRow> rows);
    const StoreRow* RowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The rows in the order of one column's stored values; kept for the rows set later. Rows with
    // equal values keep their order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // Sorts by the current sort column; returns where each row went (old row -> new row).
    QList<int> sortRows();

    QList<Column> m_columns;
    QList<StoreRow> m_rows;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
