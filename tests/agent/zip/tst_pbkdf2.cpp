/*
 * Checks Pbkdf2HmacSha1 against fixed vectors and against OpenSSL over many sizes of password,
 * salt and output. Each case is derived twice, by the Best path and by the Portable one, and both
 * results must equal the same expected bytes. That way a fault in one path shows even where the
 * other is right.
 */
#include <QTest>

#include <openssl/evp.h>

#include "agent/zip/Pbkdf2Sha1.h"
#include "TestMain.h"

namespace {

QByteArray derive(const QByteArray& password, const QByteArray& salt, int rounds, int size, Pbkdf2Path path)
{
    // The buffer gets its full size first, because the derivation writes through a raw pointer and
    // cannot grow it.
    QByteArray out(size, '\0');
    Pbkdf2HmacSha1(password, salt, rounds, reinterpret_cast<unsigned char*>(out.data()), size, path);
    return out;
}

// OpenSSL's own PBKDF2, the reference the archiver's keys must equal.
QByteArray reference(const QByteArray& password, const QByteArray& salt, int rounds, int size)
{
    QByteArray out(size, '\0');
    // Lengths are passed explicitly, so empty input and NUL bytes are taken as they are.
    PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                           reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), rounds,
                           size, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Repeatable bytes without a random source. The step of 7 is odd, so values repeat only after 256
// bytes, and the sums wrap when cut to a char.
QByteArray pattern(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

} // namespace

// The key derivation of AES archives: both of its paths give the standard's keys.
class TestPbkdf2 final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void publishedVectors_data();
    void publishedVectors();
    void pathsAgreeWithOpenSsl_data();
    void pathsAgreeWithOpenSsl();
};

void TestPbkdf2::initTestCase()
{
    // Only a warning, since the results must be right on such a processor too; it tells the reader
    // of the log that less was covered.
    if (!Pbkdf2HasShaExtensions())
        qWarning("this processor has no SHA extensions: only the one-chain path is tested here");
}

void TestPbkdf2::publishedVectors_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("one round") << QByteArray("password") << QByteArray("salt") << 1
                               << QByteArray::fromHex("0c60c80f961f0e71f3a9b524af6012062fe037a6");
    QTest::newRow("two rounds") << QByteArray("password") << QByteArray("salt") << 2
                                << QByteArray::fromHex("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
    QTest::newRow("4096 rounds") << QByteArray("password") << QByteArray("salt") << 4096
                                 << QByteArray::fromHex("4b007901b765489abead49d926f721d065a429c1");
    // 25 bytes are expected, while SHA-1 gives 20 a block: the second block is computed and only
    // its first 5 bytes are kept.
    QTest::newRow("two blocks, long salt")
        << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt")
        << 4096 << QByteArray::fromHex("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
    // The explicit sizes keep what follows the embedded NUL; without them the strings would end at
    // "pass" and "sa".
    QTest::newRow("nul bytes") << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5) << 4096
                               << QByteArray::fromHex("56fa6aa75548099dcc37d7f03425e0c3");
}

void TestPbkdf2::publishedVectors()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, rounds);
    QFETCH(QByteArray, expected);
    const int size = int(expected.size());
    // Compared as hex so that a mismatch can be read in the log.
    QCOMPARE(derive(password, salt, rounds, size, Pbkdf2Path::Best).toHex(), expected.toHex());
    QCOMPARE(derive(password, salt, rounds, size, Pbkdf2Path::Portable).toHex(), expected.toHex());
}

void TestPbkdf2::pathsAgreeWithOpenSsl_data()
{
    QTest::addColumn<int>("passwordSize");
    QTest::addColumn<int>("saltSize");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("size");
    // AES-128 and AES-256 entries (8- and 16-byte salts, 34 and 66 bytes of keys), passwords on
    // both sides of the hash's block, and outputs of one chain, of two side by side, and of
    // several passes with a single chain left over.
    for (const int passwordSize : {0, 1, 63, 64, 65, 200}) {
        // In blocks of 20 bytes, 34 takes two and 66 takes four, the last one cut to 14 and to 6
        // bytes.
        for (const auto& [saltSize, size] : {std::pair{8, 34}, std::pair{16, 66}}) {
            const QByteArray name =
                QByteArray::number(passwordSize) + "-byte password, " + QByteArray::number(size) + " bytes";
            QTest::newRow(name.constData()) << passwordSize << saltSize << 1000 << size;
        }
    }
    // Sizes on and around multiples of 20, where the number of blocks changes: 20 fills one block,
    // 21 needs a second, 101 needs a sixth for a single byte. Three rounds are enough, as only the
    // splitting of the output is at stake.
    for (const int size : {1, 19, 20, 21, 40, 60, 80, 81, 101, 200})
        QTest::newRow(("output of " + QByteArray::number(size)).constData()) << 12 << 16 << 3 << size;
    QTest::newRow("one round, several passes") << 12 << 16 << 1 << 66;
    QTest::newRow("no rounds counts as one") << 12 << 16 << 0 << 66;
}

void TestPbkdf2::pathsAgreeWithOpenSsl()
{
    QFETCH(int, passwordSize);
    QFETCH(int, saltSize);
    QFETCH(int, rounds);
    QFETCH(int, size);
    const QByteArray password = pattern(passwordSize, 'p');
    const QByteArray salt = pattern(saltSize, 's');
    // Only the reference has its rounds raised to 1; the tested function gets the 0 itself, which
    // is how the last row proves that it counts as one.
    const QByteArray expected = reference(password, salt, std::max(rounds, 1), size).toHex();
    QCOMPARE(derive(password, salt, rounds, size, Pbkdf2Path::Best).toHex(), expected);
    QCOMPARE(derive(password, salt, rounds, size, Pbkdf2Path::Portable).toHex(), expected);
}

MSTOWLY_TEST_MAIN(TestPbkdf2)
#include "tst_pbkdf2.moc"
