#pragma once

#include <functional>

#include <QAbstractTableModel>
#include <QList>
#include <QSet>

#include "shared/StoreRow.h"

// A read-only grid of store rows (the next runs, the journal, the archive list): each column
// shows one field, or what its own function makes of the row. The rows are read from a source a
// page at a time, as the view scrolls to them: a journal may hold 100,000 records.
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

    // Reads `limit` rows from `offset` on, in the list's order.
    using Source = std::function<QList<StoreRow>(int offset, int limit)>;
    static constexpr int PageRows = 1000;

    // Shows the rows of a new source, its first page read at once. `key` names the field that
    // tells rows apart: a row read again on a later page (records came in above it) is shown once.
    void SetSource(Source source, const QString& key = QString());
    const StoreRow* RowAt(int row) const;

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A click on a title: the rows are ordered by the store (a list may hold 100,000 rows), so
    // this only records the choice and tells the owner, who reads the rows anew in that order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The stored field the list is ordered by (empty before any choice), and the direction.
    QString SortField() const;
    bool SortDescending() const { return m_sortOrder == Qt::DescendingOrder; }

signals:
    void SortChanged();

private:
    QList<Column> m_columns;
    QList<StoreRow> m_rows;
    Source m_source;
    QString m_key;
    QSet<QString> m_keys;
    bool m_more = false; // the last page read was full
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
