/*
 * Checks the functions that turn Qt values into the texts kept in the store and back, without
 * opening a database. Each kind of value has a table of rows, and its test encodes, decodes and
 * compares with the literal stored text. The tests share no state. The literals fix the file
 * format, so a change here means that existing stores would be read differently.
 */
#include <QTest>

#include "shared/StoreEncoding.h"

class TestStoreEncoding final : public QObject
{
    Q_OBJECT

private slots:
    void booleans_data();
    void booleans();
    void times_data();
    void times();
    void dateTimes_data();
    void dateTimes();
    void zeroSortsBeforeEveryRealDate();
    void memoLineBreaks_data();
    void memoLineBreaks();
    void declaredTypes_data();
    void declaredTypes();
};

void TestStoreEncoding::booleans_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("value");
    QTest::newRow("Y") << QStringLiteral("Y") << true;
    QTest::newRow("N") << QStringLiteral("N") << false;
    QTest::newRow("NULL or empty") << QString() << false;
    // Only the capital "Y" counts as true. Every other text, including null, reads as false and
    // raises no error.
    QTest::newRow("lower-case y is not true") << QStringLiteral("y") << false;
    QTest::newRow("1 is not true") << QStringLiteral("1") << false;
}

void TestStoreEncoding::booleans()
{
    QFETCH(QString, stored);
    QFETCH(bool, value);
    QCOMPARE(DecodeBool(stored), value);
    QCOMPARE(DecodeBool(EncodeBool(value)), value);
    QCOMPARE(EncodeBool(true), QStringLiteral("Y"));
    QCOMPARE(EncodeBool(false), QStringLiteral("N"));
}

void TestStoreEncoding::times_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("stored");
    QTest::newRow("midnight") << QTime(0, 0) << QStringLiteral("00:00:00");
    QTest::newRow("morning") << QTime(7, 5, 9) << QStringLiteral("07:05:09");
    QTest::newRow("last second") << QTime(23, 59, 59) << QStringLiteral("23:59:59");
    // Milliseconds are cut off, not rounded: 12:00:01.999 is stored as 12:00:01, not 12:00:02.
    QTest::newRow("milliseconds dropped") << QTime(12, 0, 1, 999) << QStringLiteral("12:00:01");
}

void TestStoreEncoding::times()
{
    QFETCH(QTime, time);
    QFETCH(QString, stored);
    QCOMPARE(EncodeTime(time), stored);
    // The expected time is rebuilt without milliseconds, since the stored text cannot return them.
    QCOMPARE(DecodeTime(stored), QTime(time.hour(), time.minute(), time.second()));
    QCOMPARE(DecodeTime(QString()), QTime(0, 0));
    // Unreadable text gives midnight, the same as empty text, so a caller cannot tell it from a
    // stored 00:00:00.
    QCOMPARE(DecodeTime(QStringLiteral("garbage")), QTime(0, 0));
}

void TestStoreEncoding::dateTimes_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("stored");
    QTest::newRow("no moment") << QDateTime() << QStringLiteral("1899-12-30 00:00:00");
    QTest::newRow("afternoon") << QDateTime(QDate(2026, 12, 15), QTime(14, 3, 7))
                               << QStringLiteral("2026-12-15 14:03:07");
    QTest::newRow("midnight") << QDateTime(QDate(2027, 1, 1), QTime(0, 0))
                              << QStringLiteral("2027-01-01 00:00:00");
}

void TestStoreEncoding::dateTimes()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, stored);
    QCOMPARE(EncodeDateTime(moment), stored);
    // In the "no moment" row both sides are invalid, and Qt treats two invalid date-times as
    // equal.
    QCOMPARE(DecodeDateTime(stored), moment);
    QVERIFY(!DecodeDateTime(QString()).isValid());
}

void TestStoreEncoding::zeroSortsBeforeEveryRealDate()
{
    // "1899" sorts before "1900" as text, so rows without a moment come before real dates. The
    // last check depends on zero padding: "2026-09-01" is less than "2026-10-01", but "2026-9-1"
    // would not be.
    const QString zero = EncodeDateTime(QDateTime());
    for (const QDateTime& real :
         {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)),
          QDateTime(QDate(2026, 1, 1), QTime(0, 0, 1))})
        QVERIFY(zero < EncodeDateTime(real));
    // Texts compare in time order.
    QVERIFY(EncodeDateTime(QDateTime(QDate(2026, 9, 1), QTime(9, 0))) <
            EncodeDateTime(QDateTime(QDate(2026, 10, 1), QTime(8, 0))));
}

void TestStoreEncoding::memoLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::newRow("one line") << QStringLiteral("echo 1") << QStringLiteral("echo 1");
    QTest::newRow("two lines") << QStringLiteral("a\nb") << QStringLiteral("a\r\nb");
    // An existing CR LF is kept and not doubled, while the lone LF at the end gains its CR.
    QTest::newRow("already CR LF") << QStringLiteral("a\r\nb\n") << QStringLiteral("a\r\nb\r\n");
}

void TestStoreEncoding::memoLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QCOMPARE(EncodeMemo(text), stored);
    // Decoding always yields plain LF, so a text that came in with CR LF does not return
    // unchanged: "a\r\nb\n" comes back as "a\nb\n".
    QCOMPARE(DecodeMemo(stored), QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TestStoreEncoding::declaredTypes_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<int>("type");
    QTest::newRow("integer") << QStringLiteral("INTEGER") << int(ColumnType::Integer);
    // The first word carries the logical type, and the word TEXT gives the column TEXT affinity in
    // SQLite; BOOLEAN alone would get NUMERIC.
    QTest::newRow("boolean") << QStringLiteral("BOOLEAN TEXT") << int(ColumnType::Boolean);
    QTest::newRow("time") << QStringLiteral("TIME TEXT") << int(ColumnType::Time);
    // DATETIME contains TIME, so a bare search for TIME would take this column for a time.
    QTest::newRow("date-time") << QStringLiteral("DATETIME TEXT") << int(ColumnType::DateTime);
    QTest::newRow("memo") << QStringLiteral("MEMO TEXT") << int(ColumnType::Memo);
    QTest::newRow("password") << QStringLiteral("PASSWORD TEXT") << int(ColumnType::Password);
    QTest::newRow("varchar") << QStringLiteral("VARCHAR(250)") << int(ColumnType::Text);
    QTest::newRow("text") << QStringLiteral("TEXT") << int(ColumnType::Text);
}

void TestStoreEncoding::declaredTypes()
{
    QFETCH(QString, declared);
    QFETCH(int, type);
    QCOMPARE(int(ColumnTypeFromDeclared(declared)), type);
}

// Runs with QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestStoreEncoding)
#include "tst_storeencoding.moc"
