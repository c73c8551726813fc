/*
 * Checks the code-to-label tables in two ways: CodeLabelText is asked for single labels, row by
 * row from labels_data, and Codes is walked to compare the order of whole lists. Labels are
 * compared exactly, and codes without a label must give an empty string.
 */
#include <QTest>

#include "shared/Codes.h"

using namespace Qt::StringLiterals;

class TestCodes final : public QObject
{
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void listOrders();
};

void TestCodes::labels_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("label");
    // The table goes into an int column, so the enum is cast here and cast back in labels().
    // QFETCH needs the very type that the column was declared with.
    const auto row = [](const char* name, CodeTable table, int code, const QString& label) {
        QTest::newRow(name) << int(table) << code << label;
    };
    row("task kind 1", CodeTable::TaskKind, TaskKindArchivingFree, u"Архивирование произвольных данных"_s);
    row("task kind 9", CodeTable::TaskKind, TaskKindCallProc1C, u"Вызов процедур 1С:Предприятия 8"_s);
    row("after boot", CodeTable::Periodicity, PeriodicityAfterBoot, u"Ежедневно после загрузки системы"_s);
    // Blanks count in the comparison: code 2 has two before the bracket, code 1 in the next row
    // has one.
    row("AES-256, two blanks", CodeTable::ZipEncryption, 2, u"EAS 256  (Стойкий)"_s);
    row("AES-128, one blank", CodeTable::ZipEncryption, 1, u"EAS 128 (Стойкий)"_s);
    // The same number differs in meaning between tables: 1 creates objects here, but deletes them
    // for bad data and clears them for bad references.
    row("reconstruct 1 creates", CodeTable::ReconstructAction, 1, u"создавать объекты"_s);
    row("reconstruct 0 deletes", CodeTable::ReconstructAction, 0, u"удалять объекты"_s);
    row("bad data 1 deletes", CodeTable::BadDataAction, 1, u"удалять объекты"_s);
    row("bad refs 1 clears", CodeTable::BadRefAction, 1, u"очищать объекты"_s);
    row("postfix 0", CodeTable::ArchivePostfix, 0, u"ГГГГММДД(N)"_s);
    row("report filter 3", CodeTable::ReportFilter, 3, u"Все записи журнала"_s);
    row("priority lowest", CodeTable::ThreadPriority, 2, u"Самый низкий"_s);
    // The codes from here on have no label in the table asked, and the lookup answers with an
    // empty string rather than a neighbour's text.
    row("unknown task kind", CodeTable::TaskKind, 10, QString());
    row("group is no task kind", CodeTable::TaskKind, TaskKindGroup, QString());
    row("report filter 0 has no label", CodeTable::ReportFilter, 0, QString());
}

void TestCodes::labels()
{
    QFETCH(int, table);
    QFETCH(int, code);
    QFETCH(QString, label);
    QCOMPARE(CodeLabelText(CodeTable(table), code), label);
}

void TestCodes::listOrders()
{
    QList<int> kinds;
    for (const CodeLabel& entry : Codes(CodeTable::TaskKind))
        kinds << entry.code;
    // The list is not in numeric order: 8 stands between 3 and 6, and 4 and 5 come last. Sorting
    // by code would break this.
    QCOMPARE(kinds, QList<int>({1, 2, 3, 8, 6, 7, 9, 4, 5}));
    QList<int> reconstruct;
    for (const CodeLabel& entry : Codes(CodeTable::ReconstructAction))
        reconstruct << entry.code;
    // Creating, code 1, is listed ahead of deleting, code 0.
    QCOMPARE(reconstruct, QList<int>({1, 0}));
}

QTEST_GUILESS_MAIN(TestCodes)
#include "tst_codes.moc"
