/*
 * Checks how the store behaves when the key for stored passwords is unusable. Writing a secret
 * raises StoreError and leaves the old value alone, reading one gives a recognisable failure
 * value, and plain values are written and read as usual, both through Store and through SysVars.
 */
#include <QTest>

#include "StoreFixture.h"
#include "TestMain.h"
#include "shared/PasswordCodec.h"
#include "shared/SysVars.h"

using namespace Qt::StringLiterals;

// The data folder of this program holds a malformed key file: stored secrets must be neither
// written under another key nor blanked; everything else keeps working.
class TestStoreBadKey final : public QObject
{
    Q_OBJECT

private slots:
    void secretsAreRefusedOtherValuesWritten();
};

void TestStoreBadKey::secretsAreRefusedOtherValuesWritten()
{
    // Guards the rest of the test: with a usable key the refusals below would not occur.
    QVERIFY(!PasswordKeyError().isEmpty());
    StoreFixture fixture;
    Store& store = fixture.store();
    const qint64 id = store.insert(u"taskaddcopying"_s, {{u"ftp_server"_s, u"ftp.local"_s}});
    // Plain SQL passes by the encoding of insert() and update(), so the column can be filled
    // without a key.
    store.execute(u"UPDATE taskaddcopying SET ftp_pass = 'stored-before' WHERE id = :id"_s, {{u"id"_s, id}});

    try {
        store.update(u"taskaddcopying"_s, {{u"ftp_pass"_s, u"new secret"_s}}, u"id = :id"_s, {{u"id"_s, id}});
        QFAIL("a secret was written with an unusable key");
    } catch (const StoreError& error) {
        QCOMPARE(error.text(), PasswordKeyError());
    }
    const StoreRow row = *store.queryOne(u"SELECT * FROM taskaddcopying WHERE id = :id"_s, {{u"id"_s, id}});
    QCOMPARE(row.text(u"ftp_pass"_s), u"stored-before"_s);
    QCOMPARE(row.text(u"ftp_server"_s), u"ftp.local"_s);
    QCOMPARE(row.password(u"ftp_pass"_s), DecodeFailureValue());

    SysVars vars(store);
    QVERIFY_THROWS_EXCEPTION(StoreError, vars.write(Param::Psswmng, u"manager"_s));
    vars.write(Param::TempFolder, u"/var/tmp"_s);
    QCOMPARE(vars.readStr(Param::TempFolder), u"/var/tmp"_s);
    // The refused write left no value behind, so the parameter reads as empty.
    QCOMPARE(vars.readStr(Param::Psswmng), QString());
}

MSTOWLY_TEST_MAIN_IN_DATA_DIR(TestStoreBadKey, "0123456789ABCDE")
#include "tst_store_badkey.moc"
