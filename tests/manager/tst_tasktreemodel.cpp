/*
 * Checks the model behind the task tree over a real store file: sort order, cell contents,
 * renaming, drag and drop, and rows whose parent is missing. Before each test init() opens the
 * data module on a newly laid down store, appends a small tree under the row with id 1, and builds
 * the model on top of it. The tests reach rows through named(), which turns a remembered id into
 * an index, then act through the model or the store and read the resulting order, parent or name
 * back.
 */
#include <QAbstractItemModelTester>
#include <QFile>
#include <QMimeData>
#include <QTest>

#include "TestMain.h"
#include "manager/data/DataModule.h"
#include "manager/data/TaskTreeModel.h"
#include "shared/Codes.h"
#include "shared/Paths.h"
#include "shared/StoreInstaller.h"

using namespace Qt::StringLiterals;

// The task tree as the main window shows it, over a real store.
class TestTaskTreeModel final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void groupsFirstThenNames();
    void cellsOfGroupsAndTasks();
    void renameInPlaceResorts();
    void dropsMoveOnlyIntoGroups_data();
    void dropsMoveOnlyIntoGroups();
    void rowsWithoutAParentStayVisible();
    void rootKeepsItsName();

private:
    QStringList childNames(const QModelIndex& parent) const;
    QModelIndex named(const QString& name) const;

    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TaskTreeModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Keyed by the name a row had when init() added it; a rename inside a test leaves the key as
    // it was.
    QHash<QString, qint64> m_ids;
};

// Runs before each test function and, for a data-driven one, before each data row, so a drop or
// rename in one case cannot influence the next.
void TestTaskTreeModel::init()
{
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
    // Gives only a name, so the row becomes a group by default; task() below has to pass isgroup
    // as false.
    const auto group = [&](qint64 parent, const QString& name) {
        return m_ids[name] = m_dm->AppendTask(parent, {{u"name"_s, name}});
    };
    const auto task = [&](qint64 parent, const QString& name, int kind) {
        return m_ids[name] = m_dm->AppendTask(
                   parent,
                   {{u"name"_s, name}, {u"isgroup"_s, false}, {u"typetask"_s, kind}, {u"active"_s, true}});
    };
    // Rows are appended in an order that differs from the sorted one, so a model that merely kept
    // insertion order would fail groupsFirstThenNames().
    group(1, u"Склад"_s);
    task(1, u"архив"_s, 1);
    group(1, u"бухгалтерия"_s);
    task(1, u"Zeta"_s, 4);
    group(m_ids[u"Склад"_s], u"Вложенная"_s);
    task(m_ids[u"Склад"_s], u"Выгрузка"_s, 2);
    m_model = std::make_unique<TaskTreeModel>(*m_dm);
    // Follows the model's signals for the rest of the test and turns a broken row count, parent or
    // index into a test failure, even where the test itself does not look.
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestTaskTreeModel::cleanup()
{
    // The tester watches the model and the model refers to *m_dm, so they have to go in this
    // order.
    m_tester.reset();
    m_model.reset();
    m_dm.reset();
}

// Reads column 0 in row order, so one list comparison covers both which children exist and how
// they are sorted. An invalid parent gives the top level.
QStringList TestTaskTreeModel::childNames(const QModelIndex& parent) const
{
    QStringList names;
    for (int row = 0; row < m_model->rowCount(parent); ++row)
        names << m_model->index(row, 0, parent).data().toString();
    return names;
}

// Finds the row anew by id on each call. Call it again after a change that moves rows instead of
// keeping an index from before.
QModelIndex TestTaskTreeModel::named(const QString& name) const
{
    return m_model->IndexOf(m_ids.value(name));
}

void TestTaskTreeModel::groupsFirstThenNames()
{
    QCOMPARE(childNames({}), QStringList{u"\\"_s});
    const QModelIndex root = m_model->index(0, 0);
    // бухгалтерия precedes Склад although capital С has a lower code than small б, so sorting by
    // raw character codes would fail here.
    QCOMPARE(childNames(root), (QStringList{u"бухгалтерия"_s, u"Склад"_s, u"Zeta"_s, u"архив"_s}));
    QCOMPARE(childNames(named(u"Склад"_s)), (QStringList{u"Вложенная"_s, u"Выгрузка"_s}));
}

void TestTaskTreeModel::cellsOfGroupsAndTasks()
{
    const QModelIndex task = named(u"Выгрузка"_s);
    const QModelIndex group = named(u"Склад"_s);
    const auto cell = [&](const QModelIndex& row, int column, int role = Qt::DisplayRole) {
        return m_model->index(row.row(), column, row.parent()).data(role);
    };
    QCOMPARE(cell(task, TaskTreeModel::ColumnKind).toString(), CodeLabelText(CodeTable::TaskKind, 2));
    // init() sets no periodicity, so the 1 expected here is the default of a new task.
    QCOMPARE(cell(task, TaskTreeModel::ColumnPeriodicity).toString(),
             CodeLabelText(CodeTable::Periodicity, 1));
    QCOMPARE(cell(task, TaskTreeModel::ColumnActive, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A group shows its name alone.
    QVERIFY(!cell(group, TaskTreeModel::ColumnKind).isValid());
    QVERIFY(!cell(group, TaskTreeModel::ColumnPeriodicity).isValid());
    QVERIFY(!cell(group, TaskTreeModel::ColumnActive, Qt::CheckStateRole).isValid());
    QCOMPARE(m_model->headerData(0, Qt::Horizontal).toString(), u"Наименование"_s);
    QVERIFY(!(m_model->flags(m_model->index(0, 0)) & Qt::ItemIsDragEnabled)); // the root stays
}

void TestTaskTreeModel::renameInPlaceResorts()
{
    QList<int> told;
    // Set after init(), so the codes collected come from the renames below and not from appending
    // the rows.
    m_dm->SetBroadcast([&](int code) { told << code; });
    QVERIFY(m_model->setData(named(u"Склад"_s), u"Архивы"_s));
    QCOMPARE(childNames(m_model->index(0, 0)),
             (QStringList{u"Архивы"_s, u"бухгалтерия"_s, u"Zeta"_s, u"архив"_s}));
    QVERIFY(told.isEmpty()); // a group is never told
    QVERIFY(m_model->setData(named(u"Zeta"_s), u"Alpha"_s));
    // mid(2) skips the two groups and leaves the tasks: Zeta stood before архив, and so does
    // Alpha.
    QCOMPARE(childNames(m_model->index(0, 0)).mid(2), (QStringList{u"Alpha"_s, u"архив"_s}));
    QCOMPARE(told.size(), 1);
}

void TestTaskTreeModel::dropsMoveOnlyIntoGroups_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("between"); // dropped beside the target's row, as a view does near its edges
    QTest::addColumn<QString>("parentAfter");
    QTest::newRow("task into a group") << u"архив"_s << u"Вложенная"_s << false << u"Вложенная"_s;
    QTest::newRow("onto a task") << u"Склад"_s << u"Zeta"_s << false << u"\\"_s;
    // Вложенная lies inside Склад, so accepting this move would cut both off from the root in a
    // cycle.
    QTest::newRow("into its own sub-group") << u"Склад"_s << u"Вложенная"_s << false << u"\\"_s;
    QTest::newRow("onto itself") << u"Склад"_s << u"Склад"_s << false << u"\\"_s;
    // Beside a task of another group is no drop into that group.
    QTest::newRow("beside a task") << u"архив"_s << u"Выгрузка"_s << true << u"\\"_s;
    QTest::newRow("beside a group") << u"архив"_s << u"Вложенная"_s << true << u"\\"_s;
}

// Performs one drop and judges it by where the dragged row ends up, not by the return value of
// dropMimeData().
void TestTaskTreeModel::dropsMoveOnlyIntoGroups()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(bool, between);
    QFETCH(QString, parentAfter);
    // mimeData() hands ownership to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(m_model->mimeData({named(dragged)}));
    const QModelIndex onto = named(target);
    // Qt describes a drop between rows by a row number and the parent, and a drop on an item by
    // -1, -1 and the item itself. For "beside a task" that is row 1 under Склад, and архив must
    // still stay under the root.
    if (between)
        m_model->dropMimeData(data.get(), Qt::MoveAction, onto.row(), 0, onto.parent());
    else
        m_model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, onto);
    QCOMPARE(named(dragged).parent().data().toString(), parentAfter);
}

void TestTaskTreeModel::rootKeepsItsName()
{
    const QModelIndex root = named(u"\\"_s);
    QVERIFY(!(m_model->flags(root) & Qt::ItemIsEditable));
    QVERIFY(!m_model->setData(root, u"Корень"_s));
    QCOMPARE(m_dm->store().queryOne(u"SELECT name FROM tasks WHERE id = 1"_s)->text(u"name"_s), u"\\"_s);
}

void TestTaskTreeModel::rowsWithoutAParentStayVisible()
{
    // A row whose group is gone (written by another program) shows under the root.
    m_dm->store().execute(u"UPDATE tasks SET idparent = 999 WHERE id = :id"_s,
                          {{u"id"_s, m_ids[u"Выгрузка"_s]}});
    // The update went straight to the store, past the model, so the model has to read the rows
    // again.
    m_model->Reload();
    QCOMPARE(named(u"Выгрузка"_s).parent().data().toString(), u"\\"_s);
}

MSTOWLY_TEST_MAIN(TestTaskTreeModel)
#include "tst_tasktreemodel.moc"
