#include <QPersistentModelIndex>
#include <QTest>

#include "TestMain.h"
#include "manager/data/RowsTableModel.h"

using namespace Qt::StringLiterals;

namespace {

// Rows as the store gives them: a moment as stored text, its display text, a message.
QList<StoreRow> runs(const QList<std::tuple<QVariant, QString, QString>>& values)
{
    auto columns = std::make_shared<QHash<QString, int>>(
        QHash<QString, int>{{u"datetime_start"_s, 0}, {u"datetime_start_str"_s, 1}, {u"message"_s, 2}});
    QList<StoreRow> rows;
    for (const auto& [moment, shown, message] : values)
        rows << StoreRow(columns, {moment, shown, message});
    return rows;
}

QStringList column(const RowsTableModel& model, int column)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.index(row, column).data().toString();
    return values;
}

} // namespace

// The grids sort by a click on a title; the order holds for rows read later.
class TestRowsTableModel final : public QObject
{
    Q_OBJECT

private slots:
    void sortsByStoredValues_data();
    void sortsByStoredValues();
    void selectedRowFollowsTheSort();
    void orderHoldsForNewRows();
};

void TestRowsTableModel::sortsByStoredValues_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("messages");
    // The display texts "dd.MM.yyyy" would sort 01.02 before 31.01; the stored moments do not.
    QTest::newRow("moment text by the moment, newest first")
        << 0 << int(Qt::DescendingOrder) << QStringList{u"b"_s, u"A"_s, u"c"_s, u"none"_s};
    QTest::newRow("moment ascending, no moment first")
        << 0 << int(Qt::AscendingOrder) << QStringList{u"none"_s, u"c"_s, u"A"_s, u"b"_s};
    QTest::newRow("text without regard to case")
        << 1 << int(Qt::AscendingOrder) << QStringList{u"A"_s, u"b"_s, u"c"_s, u"none"_s};
}

void TestRowsTableModel::sortsByStoredValues()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, messages);
    RowsTableModel model({{u"Время"_s, u"datetime_start_str"_s, {}, u"datetime_start"_s},
                          {u"Сообщение"_s, u"message"_s, {}, {}}});
    model.SetRows(runs({{u"2026-01-31T10:00:00"_s, u"31.01.2026 10:00:00"_s, u"A"_s},
                        {QVariant(), QString(), u"none"_s},
                        {u"2026-02-01T09:00:00"_s, u"01.02.2026 09:00:00"_s, u"b"_s},
                        {u"2025-12-31T23:59:59"_s, u"31.12.2025 23:59:59"_s, u"c"_s}}));
    model.sort(column, Qt::SortOrder(order));
    QCOMPARE(::column(model, 1), messages);
}

void TestRowsTableModel::selectedRowFollowsTheSort()
{
    RowsTableModel model({{u"Время"_s, u"datetime_start_str"_s, {}, u"datetime_start"_s},
                          {u"Сообщение"_s, u"message"_s, {}, {}}});
    model.SetRows(runs({{u"2026-01-01"_s, {}, u"old"_s}, {u"2026-06-01"_s, {}, u"new"_s}}));
    const QPersistentModelIndex selected = model.index(0, 1);
    model.sort(0, Qt::DescendingOrder);
    QCOMPARE(selected.row(), 1);
    QCOMPARE(selected.data().toString(), u"old"_s);
}

void TestRowsTableModel::orderHoldsForNewRows()
{
    RowsTableModel model({{u"Время"_s, u"datetime_start_str"_s, {}, u"datetime_start"_s},
                          {u"Сообщение"_s, u"message"_s, {}, {}}});
    model.sort(1, Qt::DescendingOrder);
    model.SetRows(runs({{{}, {}, u"a"_s}, {{}, {}, u"c"_s}, {{}, {}, u"b"_s}}));
    QCOMPARE(column(model, 1), (QStringList{u"c"_s, u"b"_s, u"a"_s}));
}

MSTOWLY_TEST_MAIN(TestRowsTableModel)
#include "tst_rowstablemodel.moc"
