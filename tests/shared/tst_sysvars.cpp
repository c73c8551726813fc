/*
 * Exercises typed parameters kept as rows of the sysvars table, from both sides of SysVars. Each
 * test lays down its own StoreFixture, writes through SysVars or straight into the table, and
 * compares the typed reads with the raw rows. A row is found by the parameter's name, and the
 * value lies in a column of its type: valint, valbool or valstr. The last tests cover writers on
 * several threads and the snapshot, which is read once and then answers by itself.
 */
#include <thread>

#include <QTest>

#include "shared/SysVars.h"
#include "StoreFixture.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

class TestSysVars final : public QObject
{
    Q_OBJECT

private slots:
    void neverSavedReadsEmpty();
    void writeUpdatesOrAppendsOneRow();
    void textIsTrimmedWhenRead();
    void secretsAreEncoded();
    void wrongTypeIsRefused();
    void concurrentFirstWritesLeaveOneRow();
    void snapshotReadsByTheSameRules();
};

void TestSysVars::neverSavedReadsEmpty()
{
    // No row exists yet, so a read without a default gives the empty value of its type: false, 0
    // or an empty text. It does not throw.
    StoreFixture fixture;
    SysVars vars(fixture.store());
    QCOMPARE(vars.readBool(Param::EnableMultiThread), false);
    QCOMPARE(vars.readInt(Param::MaxCountMultiThread), 0);
    QCOMPARE(vars.readStr(Param::TempFolder), QString());
    QCOMPARE(vars.readStr(Param::Psswmng), QString());
}

void TestSysVars::writeUpdatesOrAppendsOneRow()
{
    StoreFixture fixture;
    SysVars vars(fixture.store());
    vars.write(Param::DepthRecordJournal, 60);
    // The second write to the same parameter must replace 60 with 3 in place. With the two
    // parameters below, four writes therefore leave three rows.
    vars.write(Param::DepthRecordJournal, 3);
    vars.write(Param::EnableMultiThread, true);
    vars.write(Param::MarkOfTimeJournal, u"20261215"_s);
    QCOMPARE(vars.readInt(Param::DepthRecordJournal), 3);
    QCOMPARE(vars.readBool(Param::EnableMultiThread), true);
    QCOMPARE(vars.readStr(Param::MarkOfTimeJournal), u"20261215"_s);

    const QList<StoreRow> rows = fixture.store().query(u"SELECT * FROM sysvars ORDER BY name"_s);
    QCOMPARE(rows.size(), 3);
    const StoreRow depth =
        *fixture.store().queryOne(u"SELECT * FROM sysvars WHERE name = 'DepthRecordJournal'"_s);
    QCOMPARE(depth.integer(u"valint"_s), 3);
    QCOMPARE(depth.text(u"valbool"_s), u"N"_s); // the insert default
    const StoreRow multi =
        *fixture.store().queryOne(u"SELECT * FROM sysvars WHERE name = 'EnableMultiThread'"_s);
    // A boolean is kept as the text Y or N, not as a number.
    QCOMPARE(multi.text(u"valbool"_s), u"Y"_s);
}

void TestSysVars::textIsTrimmedWhenRead()
{
    StoreFixture fixture;
    // Inserted past SysVars, so the blanks and the line end really reach the table; the trimming
    // proved here is that of the read.
    fixture.store().insert(u"sysvars"_s,
                           {{u"name"_s, u"TempFolder"_s}, {u"valstr"_s, u"  /var/tmp/backup \r\n"_s}});
    QCOMPARE(SysVars(fixture.store()).readStr(Param::TempFolder), u"/var/tmp/backup"_s);
}

void TestSysVars::secretsAreEncoded()
{
    StoreFixture fixture;
    SysVars vars(fixture.store());
    vars.write(Param::ServiceStartPassword, u"Служба!"_s);
    // Read from the table itself, because readStr would decode the value and hide how it is
    // stored.
    const QString stored = fixture.store()
                               .queryOne(u"SELECT valstr FROM sysvars WHERE name = 'ServiceStartPassword'"_s)
                               ->text(u"valstr"_s);
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(u"Служба"_s));
    QCOMPARE(vars.readStr(Param::ServiceStartPassword), u"Служба!"_s);
    vars.write(Param::Psswmng, u"  "_s);
    QCOMPARE(vars.readStr(Param::Psswmng), QString()); // no password
}

void TestSysVars::wrongTypeIsRefused()
{
    StoreFixture fixture;
    SysVars vars(fixture.store());
    // The parameter fixes the type: EnableMultiThread is a boolean and TempFolder a text. Both
    // directions throw, and the refused write leaves no row behind.
    QVERIFY_THROWS_EXCEPTION(StoreError, vars.readInt(Param::EnableMultiThread));
    QVERIFY_THROWS_EXCEPTION(StoreError, vars.write(Param::TempFolder, true));
    QCOMPARE(fixture.store().query(u"SELECT * FROM sysvars"_s).size(), 0);
}

void TestSysVars::concurrentFirstWritesLeaveOneRow()
{
    StoreFixture fixture;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&fixture, t] {
            // Each writer works on its own store object. The fixture is shared by reference and
            // outlives the threads, which are joined before it goes; t is copied, since the loop
            // goes on changing it.
            const auto store = fixture.openAnother();
            SysVars vars(*store);
            for (int i = 0; i < 25; ++i)
                vars.write(Param::MaxCountMultiThread, t * 100 + i);
        });
    for (auto& writer : writers)
        writer.join();
    // Which thread writes last is open, so only the number of rows is checked, not the value.
    QCOMPARE(fixture.store().query(u"SELECT * FROM sysvars WHERE name = 'MaxCountMultiThread'"_s).size(), 1);
}

// What the Agent keeps across a busy store reads as the store does: a missing row gives the
// default asked for, text is trimmed, secrets decoded; a later write is not seen until read anew.
void TestSysVars::snapshotReadsByTheSameRules()
{
    StoreFixture fixture;
    SysVars vars(fixture.store());
    QCOMPARE(SysVarsSnapshot::read(fixture.store()).readBool(Param::VerifyArchives, true), true);
    QCOMPARE(vars.readBool(Param::VerifyArchives, true), true);
    vars.write(Param::VerifyArchives, false);
    vars.write(Param::MaxCountMultiThread, 4);
    vars.write(Param::TempFolder, QStringLiteral(" /var/tmp "));
    vars.write(Param::ServiceStartPassword, QStringLiteral("тайна"));
    const SysVarsSnapshot snapshot = SysVarsSnapshot::read(fixture.store());
    QCOMPARE(snapshot.readBool(Param::VerifyArchives, true), false);
    QCOMPARE(snapshot.readInt(Param::MaxCountMultiThread), 4);
    QCOMPARE(snapshot.readStr(Param::TempFolder), QStringLiteral("/var/tmp"));
    QCOMPARE(snapshot.readStr(Param::ServiceStartPassword), QStringLiteral("тайна"));
    // The store now holds 6, while the snapshot taken before this write still answers 4.
    vars.write(Param::MaxCountMultiThread, 6);
    QCOMPARE(snapshot.readInt(Param::MaxCountMultiThread), 4);
}

MSTOWLY_TEST_MAIN(TestSysVars)
#include "tst_sysvars.moc"
