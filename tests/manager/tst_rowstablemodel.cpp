/*
 * Drives RowsTableModel without a store: each test builds a model from column descriptions and,
 * where it needs rows, hands it a lambda as the source. SetSource reads the first page at once,
 * and canFetchMore with fetchMore then pull the rest, as a view does while scrolling. The lambdas
 * keep references to locals, so those are declared before the model and outlive it.
 */
#include <QSignalSpy>
#include <QTest>

#include "TestMain.h"
#include "manager/data/RowsTableModel.h"

using namespace Qt::StringLiterals;

// A click on a grid's title: the list asks to be read anew in the order of the stored field
// behind the column (the moment, not its text), and shows rows in the order given.
class TestRowsTableModel final : public QObject
{
    Q_OBJECT

private slots:
    void sortNamesTheStoredField_data();
    void sortNamesTheStoredField();
    void rowsAreReadAPageAtATime();
    void rowsComingInAboveAreNotShownTwice();
};

void TestRowsTableModel::sortNamesTheStoredField_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("field");
    QTest::newRow("moment text by its moment") << 0 << int(Qt::DescendingOrder) << u"datetime_start"_s;
    QTest::newRow("a plain field by itself") << 1 << int(Qt::AscendingOrder) << u"statuswork"_s;
    // The model under test has two columns, so 7 is out of range: the field stays empty and no
    // signal is sent.
    QTest::newRow("no such column: no choice") << 7 << int(Qt::AscendingOrder) << QString();
}

void TestRowsTableModel::sortNamesTheStoredField()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QString, field);
    RowsTableModel model({{u"Время"_s, u"datetime_start_str"_s, {}, u"datetime_start"_s},
                          {u"Состояние"_s, u"statuswork"_s, {}, {}}});
    QSignalSpy asked(&model, &RowsTableModel::SortChanged);
    model.sort(column, Qt::SortOrder(order));
    QCOMPARE(model.SortField(), field);
    // Sorting by a known column sends SortChanged once, since the source has to be read again.
    QCOMPARE(asked.size(), field.isEmpty() ? 0 : 1);
    if (!field.isEmpty())
        QCOMPARE(model.SortDescending(), order == int(Qt::DescendingOrder));
}

void TestRowsTableModel::rowsAreReadAPageAtATime()
{
    // Two full pages and a short one of 500 rows, so both kinds of page ending are met.
    const int total = 2 * RowsTableModel::PageRows + 500;
    auto columns = std::make_shared<QHash<QString, int>>(QHash<QString, int>{{u"n"_s, 0}});
    QList<std::pair<int, int>> reads;
    RowsTableModel model({{u"N"_s, u"n"_s, {}, {}}});
    model.SetSource([&](int offset, int limit) {
        reads.append({offset, limit});
        QList<StoreRow> rows;
        for (int n = offset; n < std::min(total, offset + limit); ++n)
            rows << StoreRow(columns, {n});
        return rows;
    });
    QCOMPARE(model.rowCount(), RowsTableModel::PageRows);
    while (model.canFetchMore({}))
        model.fetchMore({});
    QCOMPARE(model.rowCount(), total);
    QCOMPARE(model.index(total - 1, 0).data().toInt(), total - 1);
    // The short third page already tells the model that the rows have ended, so no fourth, empty
    // read follows.
    QCOMPARE(reads.size(), 3);
    // A new source starts again from its first page.
    model.SetSource([](int, int) { return QList<StoreRow>(); });
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.canFetchMore({}));
}

void TestRowsTableModel::rowsComingInAboveAreNotShownTwice()
{
    // Newest first; ten records come in after the first page was read.
    auto columns = std::make_shared<QHash<QString, int>>(QHash<QString, int>{{u"rid"_s, 0}});
    int newest = 1500;
    RowsTableModel model({{u"N"_s, u"rid"_s, {}, {}}});
    model.SetSource(
        [&](int offset, int limit) {
            QList<StoreRow> rows;
            for (int rid = newest - offset; rid > 0 && rows.size() < limit; --rid)
                rows << StoreRow(columns, {rid});
            return rows;
        },
        u"rid"_s);
    // Offsets now point ten records higher. With a page of P rows, the first page ended at rid
    // 1501 - P, yet the next read begins at 1510 - P, so ten rows arrive twice and must be dropped
    // by the key field given to SetSource.
    newest += 10;
    while (model.canFetchMore({}))
        model.fetchMore({});
    QSet<int> seen;
    for (int row = 0; row < model.rowCount(); ++row)
        seen.insert(model.index(row, 0).data().toInt());
    QCOMPARE(seen.size(), model.rowCount()); // each record once
    // Records 1501 to 1510 lie above the first page and are not added by reading further down.
    QCOMPARE(model.rowCount(), 1500);
}

MSTOWLY_TEST_MAIN(TestRowsTableModel)
#include "tst_rowstablemodel.moc"
