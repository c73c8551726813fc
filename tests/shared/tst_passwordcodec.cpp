/*
 * Checks the password codec, which turns each byte into two characters of a 16-character key and
 * scatters random filler characters from outside the key among them. Decoding skips whatever is
 * not in the key, so one text has many encodings that all decode alike. EncodeText and DecodeText
 * work on bytes with a given key and filler bounds; EncodePassword and DecodePassword work on
 * text, by default with the process's active key. That key is read from a file, which the main at
 * the bottom supplies for this program.
 */
#include <algorithm>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "shared/PasswordCodec.h"

namespace {

// Each character's place equals its value as a hex digit, so encodings with this key can be
// followed by hand.
const QString SimpleKey = QStringLiteral("0123456789ABCDEF");
const QString OtherKey = QStringLiteral("zyxwvutsrqponmlk");
// The key file this test program's data folder holds (see main at the bottom).
const char CustomKeyFile[] = "QWERTYUIOPasdfgh\n";
// The key file's text without its line break, which loading trims off.
const QString CustomKey = QStringLiteral("QWERTYUIOPasdfgh");

// Leaves out the fillers and keeps the data characters in order, which makes a random encoding
// comparable with a fixed one.
QString keyCharactersOnly(const QString& encoded, const QString& key)
{
    QString kept;
    for (const QChar c : encoded)
        if (key.contains(c))
            kept += c;
    return kept;
}

QByteArray allBytes()
{
    QByteArray bytes;
    // The counter is an int because a char cannot reach 256 to end the loop.
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

} // namespace

class TestPasswordCodec final : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void knownCoreOfTwoBytes();
    void fillersAreNoiseOnly();
    void fillerCountsStayInBounds();
    void sameTextEncodesDifferently();
    void blankTexts_data();
    void blankTexts();
    void oddKeyCharacterCountFails();
    void badKeys_data();
    void badKeys();
    void fillerBoundsAreNormalised();
    void randomPickDrawsWithoutRepetition();
    void keyFile_data();
    void keyFile();
    void processUsesTheKeyFile();
};

void TestPasswordCodec::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("latin") << QByteArray("s3cret!");
    QTest::newRow("cyrillic utf-8") << QStringLiteral("Пароль ёЁ №1").toUtf8();
    QTest::newRow("every byte value") << allBytes();
    QTest::newRow("single zero byte") << QByteArray(1, '\0');
    QTest::newRow("leading and trailing blanks") << QByteArray("  pad  ");
    QTest::newRow("long") << QByteArray(5000, 'x');
}

void TestPasswordCodec::roundTrip()
{
    QFETCH(QByteArray, plain);
    for (const QString& key : {SimpleKey, OtherKey}) {
        const QString encoded = EncodeText(plain, key, 0, 5);
        QVERIFY(!encoded.isEmpty());
        QCOMPARE(DecodeText(encoded, key), plain);
    }
    const QString text = QString::fromUtf8(plain);
    const bool blank = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= ' '; });
    // The password functions take text, so they are tried only where the bytes survive the trip
    // through UTF-8 and are not blank. "every byte value" is not valid UTF-8, and the single zero
    // byte counts as blank; both are tested as bytes only.
    if (text.toUtf8() == plain && !blank)
        QCOMPARE(DecodePassword(EncodePassword(text)), text);
}

void TestPasswordCodec::knownCoreOfTwoBytes()
{
    // 'A' = 0x41: low 1 -> table[1] = '1'; rotate; high 4 -> "F0123456789ABCDE"[4] = '3'; rotate.
    // 'B' = 0x42: low 2 -> "EF0123456789ABCD"[2] = '0'; rotate; high 4 -> "DEF0123456789ABC"[4] = '1'.
    const QString encoded = EncodeText("AB", SimpleKey, 0, 5);
    QCOMPARE(keyCharactersOnly(encoded, SimpleKey), QStringLiteral("1301"));
    QCOMPARE(DecodeText(QStringLiteral("1301"), SimpleKey), QByteArray("AB"));
    // Fillers put in by hand: without G, H, z, x, y, + and / the same 1, 3, 0, 1 remains.
    QCOMPARE(DecodeText(QStringLiteral("G1Hz3xy0+1/"), SimpleKey), QByteArray("AB"));
}

void TestPasswordCodec::fillersAreNoiseOnly()
{
    const QString set = QString::fromLatin1(PasswordCharacterSet);
    QCOMPARE(set.size(), 64);
    const QString encoded = EncodeText(allBytes(), SimpleKey, 3, 9);
    for (const QChar c : encoded)
        QVERIFY2(set.contains(c), qPrintable(QString(c)));
    // 256 bytes at two key characters each make 512; everything else is filler.
    QCOMPARE(keyCharactersOnly(encoded, SimpleKey).size(), 512);
}

void TestPasswordCodec::fillerCountsStayInBounds()
{
    // With the password settings: 1 to 5 fillers first, then 0 to 4 after each data character.
    QSet<int> leadingSeen;
    for (int i = 0; i < 300; ++i) {
        const QString encoded = EncodePassword(QStringLiteral("ab"), SimpleKey);
        int leading = 0;
        while (!SimpleKey.contains(encoded[leading]))
            ++leading;
        QVERIFY(leading >= 1 && leading <= 5);
        leadingSeen.insert(leading);
        int run = 0;
        // Starts after the first data character. Each further one closes a run of fillers, whose
        // length is then checked and counted anew.
        for (qsizetype at = leading + 1; at < encoded.size(); ++at) {
            if (SimpleKey.contains(encoded[at])) {
                QVERIFY(run <= 4);
                run = 0;
            } else {
                ++run;
            }
        }
        // The fillers after the last data character have no key character to close them, so that
        // run is checked here.
        QVERIFY(run <= 4);
    }
    // If the five counts are about equally likely, 300 rounds make it practically certain that
    // each one turns up.
    QCOMPARE(leadingSeen, QSet<int>({1, 2, 3, 4, 5}));
}

void TestPasswordCodec::sameTextEncodesDifferently()
{
    const QString first = EncodePassword(QStringLiteral("secret"));
    const QString second = EncodePassword(QStringLiteral("secret"));
    // Only the fillers differ, and they are drawn anew at each call.
    QVERIFY(first != second);
    QCOMPARE(DecodePassword(first), DecodePassword(second));
}

void TestPasswordCodec::blankTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral("    ");
    QTest::newRow("tabs and line breaks") << QStringLiteral("\t\r\n ");
}

// Blank text is treated as no password in both directions, so it gives an empty string and not the
// failure value.
void TestPasswordCodec::blankTexts()
{
    QFETCH(QString, text);
    QCOMPARE(EncodePassword(text), QString());
    QCOMPARE(DecodePassword(text), QString());
}

void TestPasswordCodec::oddKeyCharacterCountFails()
{
    // Each byte needs two key characters, so three cannot be a whole text. Failure is reported as
    // the single character 1, which keeps it apart from an empty result.
    QCOMPARE(DecodeText(QStringLiteral("130"), SimpleKey), QByteArray(1, '\x01'));
    QCOMPARE(DecodePassword(QStringLiteral("130"), SimpleKey), DecodeFailureValue());
    QCOMPARE(DecodeFailureValue().size(), 1);
    QCOMPARE(DecodeFailureValue().at(0).unicode(), 1);
    // No key characters at all is an empty text, not a failure.
    QCOMPARE(DecodeText(QStringLiteral("GHIJ"), SimpleKey), QByteArray());
}

void TestPasswordCodec::badKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("too short") << QStringLiteral("0123456789ABCDE");
    // All rows but the first and last have 16 characters, so it is the characters that are
    // refused. A repeated one would stand for two values and could not be decoded.
    QTest::newRow("repeated character") << QStringLiteral("0123456789ABCDEE");
    QTest::newRow("outside the set") << QStringLiteral("0123456789ABCDE-");
    QTest::newRow("cyrillic") << QStringLiteral("0123456789ABCDEЖ");
    QTest::newRow("empty") << QString();
}

void TestPasswordCodec::badKeys()
{
    QFETCH(QString, key);
    QVERIFY(!IsValidPasswordKey(key));
    QCOMPARE(EncodeText("abc", key, 0, 5), QString());
    // "1301" decodes to "AB" with a good key; with a bad one decoding fails, while encoding gives
    // an empty string.
    QCOMPARE(DecodeText(QStringLiteral("1301"), key), QByteArray(1, '\x01'));
}

void TestPasswordCodec::fillerBoundsAreNormalised()
{
    // Swapped, negative and oversized bounds still give decodable text.
    for (const auto& [fewest, most] :
         {std::pair{5, 0}, std::pair{-3, 2}, std::pair{0, 500}, std::pair{7, 7}}) {
        const QString encoded = EncodeText("xyz", SimpleKey, fewest, most);
        QCOMPARE(DecodeText(encoded, SimpleKey), QByteArray("xyz"));
    }
    // Equal bounds: exactly that many fillers after each data character, one more first.
    const QString encoded = EncodeText("x", SimpleKey, 2, 2);
    // One byte gives two data characters with 2 fillers after each, and 2 + 1 = 3 fillers come
    // first: 3 + 2 * 3 = 9.
    QCOMPARE(encoded.size(), 3 + 2 * (1 + 2));
}

void TestPasswordCodec::randomPickDrawsWithoutRepetition()
{
    const QString set = QStringLiteral("abcdef");
    const QString picked = RandomPick(set, 4);
    QCOMPARE(picked.size(), 4);
    QCOMPARE(QSet<QChar>(picked.begin(), picked.end()).size(), 4);
    for (const QChar c : picked)
        QVERIFY(set.contains(c));
    // Without repetition a set of six can give no more than six, so a request for ten is cut down.
    QCOMPARE(RandomPick(set, 10).size(), 6);
    QCOMPARE(RandomPick(set, 0), QString());
}

void TestPasswordCodec::keyFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("usable");
    QTest::newRow("valid with line break") << QByteArray("QWERTYUIOPasdfgh\n") << true;
    // Blanks around the key are trimmed before its length is checked, so these 20 bytes hold a
    // valid key of 16.
    QTest::newRow("valid with blanks around") << QByteArray("  zyxwvutsrqponmlk  ") << true;
    QTest::newRow("fifteen characters") << QByteArray("QWERTYUIOPasdfg") << false;
    QTest::newRow("seventeen characters") << QByteArray("QWERTYUIOPasdfghj") << false;
    QTest::newRow("repeated character") << QByteArray("QWERTYUIOPasdfgQ") << false;
    QTest::newRow("character outside the set") << QByteArray("QWERTYUIOPasdfg-") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestPasswordCodec::keyFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, usable);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();

    const PasswordKey key = LoadPasswordKey(path);
    QCOMPARE(key.error.isEmpty(), usable);
    if (usable)
        QCOMPARE(key.key, QString::fromLatin1(contents).trimmed());
    else
        QVERIFY(key.error.contains(path));

    // A missing file is no error: the built-in key is used. A file that is there but unusable is
    // reported instead of being quietly replaced by that key.
    const PasswordKey builtIn = LoadPasswordKey(dir.filePath(QStringLiteral("absent")));
    QVERIFY(builtIn.error.isEmpty());
    QVERIFY(IsValidPasswordKey(builtIn.key));
    QCOMPARE(builtIn.key.size(), 16);
}

void TestPasswordCodec::processUsesTheKeyFile()
{
    QCOMPARE(ActivePasswordKey().key, CustomKey);
    QVERIFY(PasswordKeyError().isEmpty());
    const QString encoded = EncodePassword(QStringLiteral("пароль"));
    QCOMPARE(DecodePassword(encoded, CustomKey), QStringLiteral("пароль"));
    // Loading from a path that does not exist is how the test gets hold of the built-in key.
    // Decoding with it must not give the text back, which shows that the file's key was really
    // used.
    const QString builtIn = LoadPasswordKey(QStringLiteral("/nonexistent/key")).key;
    QVERIFY(DecodePassword(encoded, builtIn) != QStringLiteral("пароль"));
}

MSTOWLY_TEST_MAIN_IN_DATA_DIR(TestPasswordCodec, CustomKeyFile)
#include "tst_passwordcodec.moc"
