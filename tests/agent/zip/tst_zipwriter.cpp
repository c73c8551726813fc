/*
 * Packs a small set of files with ZipWriter, has independent programs and VerifyZipArchive read
 * the result, then damages or cuts short the work to see that this is noticed. initTestCase writes
 * the files once; pack archives them, returns the entries and leaves the records in m_records, and
 * the check compares an archive with both. The program also defines its own pthread_create, which
 * counts down threadsLeft, so a case can make thread starts fail at a chosen point. 7z, unzip,
 * python3 and bsdtar must be installed, or the cases that use them fail.
 */
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "agent/zip/ArchiveVerify.h"
#include "agent/zip/ZipRecords.h"
#include "agent/zip/ZipWriter.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// The code stays -1 when the program did not start, ran out of time or crashed, so 0 can only mean
// a normal, successful end.
struct ToolResult
{
    int code = -1;
    QString output;
};

// An independent reader of ZIP files: 7z, unzip, bsdtar or Python's zipfile.
ToolResult tool(const QString& program, const QStringList& args)
{
    QProcess process;
    // Error messages land in the same output, which the tests print when a reader fails.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // Also false when the program could not be started at all, not only after the two minutes.
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Text that deflates well, with a marker near its start to find it in a stored archive.
QByteArray text(int lines)
{
    // The marker opens the text, so a search for it gives the offset where the file's data begins
    // in a stored archive.
    QByteArray bytes = "MARKER-OF-THE-TEXT\n";
    for (int i = 0; i < lines; ++i)
        bytes += "line " + QByteArray::number(i) + " of a file the archive keeps\n";
    return bytes;
}

// How many more threads this program may start; negative: no limit. A system out of threads
// (a process limit reached) refuses them with EAGAIN.
std::atomic<int> threadsLeft = -1;

} // namespace

// Being defined in the program itself, this function is found before the C library's, so thread
// starts made by the libraries in use can pass through it too.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT looks past this program for the next definition, which is the real function; a
    // plain call by name would come back here. The static is set once, even if several threads
    // arrive together.
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    // Takes one permit from the budget. With 1 left, the first caller swaps it to 0 and goes on,
    // and the next one sees 0 and gets EAGAIN. If another thread changed the number in between,
    // the exchange fails and the loop reads it again, so no permit is spent twice. A negative
    // number skips the loop.
    for (int left = threadsLeft.load(); left >= 0; left = threadsLeft.load()) {
        if (left == 0)
            return EAGAIN;
        if (threadsLeft.compare_exchange_weak(left, left - 1))
            break;
    }
    return create(thread, attributes, start, argument);
}

// The archive writer's output as independent readers see it, and the read-back check.
class TestZipWriter final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readersAgree_data();
    void readersAgree();
    void aFlippedByteIsFound_data();
    void aFlippedByteIsFound();
    void aMissingEntryIsFound();
    void stopLeavesNoFile();
    void outOfThreads_data();
    void outOfThreads();
    void zip64FieldOfTheDirectory_data();
    void zip64FieldOfTheDirectory();
    void backslashesInNamesPassTheCheck();

private:
    // Writes every file of the fixture into `archive`; the entries written.
    QList<ZipWriter::Entry> pack(const QString& archive, const ZipWriter::Options& options);

    QTemporaryDir m_dir;
    // The map is sorted by name, and this is also the order of the entries in the archive: the
    // Cyrillic name comes last, right after text.txt. The tests of damaged archives rely on it.
    QMap<QString, QByteArray> m_files;  // stored name -> content
    // Valid only together with the entries returned by the same call of `pack`.
    QList<ZipWriter::Region> m_records; // of the archive `pack` wrote last
};

void TestZipWriter::initTestCase()
{
    // Pieces of every kind: empty, a few bytes, several chunks of random data (stored as they
    // are), several chunks of text (a deflate stream across chunks), and a Cyrillic name.
    m_files = {{u"empty"_s, {}},
               {u"small"_s, "ten bytes!"},
               {u"random.bin"_s, randomBytes(ZipWriter::BlockSize * 2 + 12345, 7)},
               {u"text.txt"_s, text(200000)},
               {u"папка/Отчёт за год.txt"_s, text(10)}};
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        const QString path = m_dir.filePath(u"src/"_s + it.key());
        // One of the names contains a folder, which has to exist before the file can be opened.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(it.value());
    }
}

QList<ZipWriter::Entry> TestZipWriter::pack(const QString& archive, const ZipWriter::Options& options)
{
    ZipWriter zip;
    QString error;
    if (!zip.open(archive, options, &error))
        return {};
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        QString message;
        // The callback is the writer's question whether to stop; here the answer is no throughout.
        if (zip.addFile(
                m_dir.filePath(u"src/"_s + it.key()), it.key(), [] { return false; }, &message) !=
            ZipWriter::Added::Yes)
            return {};
    }
    if (!zip.close(&error))
        return {};
    // Read only after close has succeeded, when the archive is complete.
    m_records = zip.records();
    return zip.entries();
}

void TestZipWriter::readersAgree_data()
{
    QTest::addColumn<int>("level");
    // The encryption is carried as an int and cast back in the test.
    QTest::addColumn<int>("encryption");
    QTest::addColumn<int>("threads");
    const int none = int(ZipWriter::Encryption::None);
    QTest::newRow("deflated") << 6 << none << 0;
    QTest::newRow("deflated, one worker") << 6 << none << 1;
    QTest::newRow("deflated, many workers") << 1 << none << 8;
    QTest::newRow("stored") << 0 << none << 0;
    QTest::newRow("traditional encryption") << 6 << int(ZipWriter::Encryption::ZipCrypto) << 0;
    QTest::newRow("AES-128") << 6 << int(ZipWriter::Encryption::Aes128) << 0;
    QTest::newRow("AES-256") << 9 << int(ZipWriter::Encryption::Aes256) << 0;
    QTest::newRow("AES-256, stored") << 0 << int(ZipWriter::Encryption::Aes256) << 0;
}

void TestZipWriter::readersAgree()
{
    QFETCH(int, level);
    QFETCH(int, encryption);
    QFETCH(int, threads);
    ZipWriter::Options options;
    options.deflateLevel = level;
    options.encryption = ZipWriter::Encryption(encryption);
    options.threads = threads;
    const bool encrypted = options.encryption != ZipWriter::Encryption::None;
    // Cyrillic letters and a space make the writer and the readers agree on how a password becomes
    // bytes, which plain ASCII would not show.
    options.password = encrypted ? u"пароль-Pass 1"_s : QString();
    const QString archive = m_dir.filePath(u"readers.zip"_s);
    const QList<ZipWriter::Entry> entries = pack(archive, options);
    QCOMPARE(entries.size(), m_files.size());

    // 7-Zip tests every entry, and each reader that knows the encryption does too.
    const QString password = options.password;
    // The password goes on the command line because 7z would otherwise ask for it and wait.
    const ToolResult sevenZip = tool(u"7z"_s, {u"t"_s, u"-p"_s + password, archive});
    QVERIFY2(sevenZip.code == 0, qPrintable(sevenZip.output.right(800)));
    const bool aes = options.encryption == ZipWriter::Encryption::Aes128 ||
                     options.encryption == ZipWriter::Encryption::Aes256;
    // Unzip and Python's zipfile know only the traditional encryption, so the AES rows leave them
    // out.
    if (!aes) {
        const ToolResult unzip = tool(u"unzip"_s, {u"-tqq"_s, u"-P"_s, password, archive});
        QVERIFY2(unzip.code == 0, qPrintable(unzip.output.right(800)));
        // testzip returns the name of the first bad entry, or None. A wrong password raises an
        // exception, which also ends the script with a code other than 0.
        const ToolResult python = tool(u"python3"_s, {u"-c"_s,
                                                      u"import sys, zipfile\n"
                                                      u"z = zipfile.ZipFile(sys.argv[1])\n"
                                                      u"z.setpassword(sys.argv[2].encode())\n"
                                                      u"bad = z.testzip()\n"
                                                      u"sys.exit(1 if bad else 0)"_s,
                                                      archive, password});
        QVERIFY2(python.code == 0, qPrintable(python.output.right(800)));
    }
    // Extracted by bsdtar, every file equals its source.
    const QString out = m_dir.filePath(u"out-"_s + QString::fromLatin1(QTest::currentDataTag()));
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QStringList args{u"-x"_s, u"-f"_s, archive, u"-C"_s, out};
    if (encrypted)
        args << u"--passphrase"_s << password;
    const ToolResult bsdtar = tool(u"bsdtar"_s, args);
    QVERIFY2(bsdtar.code == 0, qPrintable(bsdtar.output.right(800)));
    // A reader's exit code says only that the archive is consistent; this comparison shows that
    // the content is the right one. The failure message is the name alone, as the files run to
    // megabytes.
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        QFile file(out + u"/"_s + it.key());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(it.key()));
        QVERIFY2(file.readAll() == it.value(), qPrintable(it.key()));
    }
    // And the Agent's own check reads it back.
    const ArchiveCheck check = VerifyZipArchive(archive, entries, m_records, password, [] { return false; });
    QVERIFY2(check.problem.isEmpty(), qPrintable(check.problem));
    // A check that ignored the password would pass above, so it must also fail with a wrong one.
    if (encrypted) {
        const ArchiveCheck wrong =
            VerifyZipArchive(archive, entries, m_records, u"wrong"_s, [] { return false; });
        QVERIFY(!wrong.problem.isEmpty());
    }
}

void TestZipWriter::aFlippedByteIsFound_data()
{
    // Names the place to damage; aFlippedByteIsFound turns it into an offset.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("problem"); // how the check's answer starts
    QTest::newRow("inside an entry's data") << u"data"_s << u"text.txt: "_s;
    QTest::newRow("an entry's local header")
        << u"local flags"_s << u"text.txt: заголовок записи не совпадает с записанным"_s;
    QTest::newRow("a name in the central directory")
        << u"central name"_s << u"центральный каталог архива не совпадает с записанным"_s;
    QTest::newRow("the count of entries at the end")
        << u"end count"_s << u"центральный каталог архива не совпадает с записанным"_s;
    QTest::newRow("bytes after the end") << u"appended"_s << u"размер архива "_s;
}

void TestZipWriter::aFlippedByteIsFound()
{
    QFETCH(QString, where);
    QFETCH(QString, problem);
    ZipWriter::Options options;
    options.deflateLevel = 0; // stored: the text is found as it is
    const QString archive = m_dir.filePath(u"flipped.zip"_s);
    const QList<ZipWriter::Entry> entries = pack(archive, options);
    QVERIFY(!entries.isEmpty());
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Stays -1 if no branch applies. The name text.txt first occurs in its local header and last
    // in the central directory, which follows the entries. Six bytes into a local header are its
    // flags; ten bytes into the end record is the total count of entries.
    qsizetype at = -1;
    if (where == u"data"_s) // the marker of the big text, whose entry comes before the Cyrillic file's
        at = bytes.indexOf("MARKER-OF-THE-TEXT") + 1000;
    else if (where == u"local flags"_s) // the name follows the 30 bytes of the fixed header
        at = bytes.indexOf("PK\x03\x04", bytes.indexOf("text.txt") - 30) + 6;
    else if (where == u"central name"_s)
        at = bytes.lastIndexOf("text.txt");
    else if (where == u"end count"_s)
        at = bytes.lastIndexOf("PK\x05\x06") + 10;
    // Appending leaves the original bytes as they were, so only the size can give it away.
    if (where == u"appended"_s) {
        bytes += "junk";
    } else {
        QVERIFY(at > 0 && at < bytes.size());
        // Changes one bit and keeps the length, so the size cannot reveal it. In the name, for
        // example, the first "t" becomes "T".
        bytes[at] = char(bytes[at] ^ 0x20);
    }
    // Reading left the position at the end; the whole content is written again from the start.
    file.seek(0);
    file.write(bytes);
    // Closed before the check, which opens the archive by its path and must find the change on
    // disk.
    file.close();
    const ArchiveCheck check = VerifyZipArchive(archive, entries, m_records, QString(), [] { return false; });
    QVERIFY2(check.problem.startsWith(problem), qPrintable(check.problem));
}

void TestZipWriter::aMissingEntryIsFound()
{
    ZipWriter::Options options;
    const QString archive = m_dir.filePath(u"fewer.zip"_s);
    QList<ZipWriter::Entry> fewer = pack(archive, options);
    // The archive is intact and holds one entry more than the list says. The check must notice the
    // extra entry, not just confirm the listed ones.
    fewer.removeLast();
    QVERIFY(!VerifyZipArchive(archive, fewer, m_records, QString(), [] { return false; }).problem.isEmpty());
}

void TestZipWriter::stopLeavesNoFile()
{
    const QString big = m_dir.filePath(u"big.bin"_s);
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Many blocks of data, so that the stop arrives while the file is still being packed.
        for (int i = 0; i < 24; ++i)
            file.write(randomBytes(ZipWriter::BlockSize, quint32(i)));
    }
    const QString archive = m_dir.filePath(u"stopped.zip"_s);
    ZipWriter zip;
    QString error;
    QVERIFY(zip.open(archive, {}, &error));
    int asked = 0;
    QString message;
    // The first five questions are answered with no and the sixth with yes, so the stop falls in
    // the middle of the file.
    QCOMPARE(zip.addFile(
                 big, u"big.bin"_s, [&asked] { return ++asked > 5; }, &message),
             ZipWriter::Added::Stopped);
    // No close is called here: addFile itself has to give up the archive and remove the unfinished
    // file.
    QVERIFY(!zip.isOpen());
    QVERIFY(!QFile::exists(archive));
}

void TestZipWriter::backslashesInNamesPassTheCheck()
{
    // A legal name on Linux (files that came from Windows shares); the reader reads it as a path.
    const QString source = m_dir.filePath(u"C:\\Users\\отчёт.txt"_s);
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("from a share");
    file.close();
    const QString archive = m_dir.filePath(u"backslash.zip"_s);
    ZipWriter zip;
    QString error;
    QVERIFY(zip.open(archive, {}, &error));
    QString message;
    QCOMPARE(zip.addFile(
                 source, u"C:\\Users\\отчёт.txt"_s, [] { return false; }, &message),
             ZipWriter::Added::Yes);
    QVERIFY(zip.close(&error));
    const ArchiveCheck check =
        VerifyZipArchive(archive, zip.entries(), zip.records(), QString(), [] { return false; });
    QVERIFY2(check.problem.isEmpty(), qPrintable(check.problem));
    // The check's approval is not enough by itself; an independent reader has to accept the name
    // as well.
    QCOMPARE(tool(u"7z"_s, {u"t"_s, archive}).code, 0);
}

void TestZipWriter::outOfThreads_data()
{
    // Both numbers are budgets for threadsLeft: the first holds while the archive is written, the
    // second while it is checked.
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("readers");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("checked");
    // Threads the system grants: the writer takes the first, the two workers the next; the check
    // wants two readers. Negative: all asked for.
    QTest::newRow("none") << 0 << -1 << false << false;
    // The writer's thread starts but neither worker does, and with nobody to compress the blocks,
    // opening must fail.
    QTest::newRow("the writer alone") << 1 << -1 << false << false;
    // A single worker is enough: the archive must come out complete, not merely without an error.
    QTest::newRow("one worker of two") << 2 << -1 << true << true;
    QTest::newRow("no reader") << -1 << 0 << true << false;
    QTest::newRow("one reader of two") << -1 << 1 << true << true;
    QTest::newRow("all") << -1 << -1 << true << true;
}

void TestZipWriter::outOfThreads()
{
    QFETCH(int, threads);
    QFETCH(int, readers);
    QFETCH(bool, written);
    QFETCH(bool, checked);
    const QString archive = m_dir.filePath(u"threads.zip"_s);
    ZipWriter::Options options;
    options.threads = 2;
    if (!written) {
        ZipWriter zip;
        QString error;
        // The limit covers only the call under test and is lifted before the checks, because a
        // failed QVERIFY returns at once and would leave the limit on for later cases.
        threadsLeft = threads;
        const bool opened = zip.open(archive, options, &error);
        threadsLeft = -1;
        QVERIFY(!opened);
        QVERIFY2(error.startsWith(u"не удалось запустить поток архивации: "_s), qPrintable(error));
        QVERIFY(!QFile::exists(archive));
        return;
    }
    threadsLeft = threads;
    const QList<ZipWriter::Entry> entries = pack(archive, options);
    threadsLeft = -1;
    QCOMPARE(entries.size(), m_files.size());
    QCOMPARE(tool(u"7z"_s, {u"t"_s, archive}).code, 0);
    // A fresh budget, for the check alone: the archive has been written and accepted by 7z by now,
    // so a failure below belongs to the check.
    threadsLeft = readers;
    const ArchiveCheck check = VerifyZipArchive(
        archive, entries, m_records, QString(), [] { return false; }, 2);
    threadsLeft = -1;
    if (checked)
        QVERIFY2(check.problem.isEmpty(), qPrintable(check.problem));
    else
        QVERIFY2(check.problem.startsWith(u"не удалось запустить поток проверки: "_s),
                 qPrintable(check.problem));
}

void TestZipWriter::zip64FieldOfTheDirectory_data()
{
    QTest::addColumn<quint64>("size");
    QTest::addColumn<quint64>("compressed");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<QList<quint64>>("field"); // the 64-bit values, in the format's order
    const quint64 max = 0xFFFFFFFFull;
    QTest::newRow("small") << 100ull << 50ull << 0ull << QList<quint64>{};
    // Info-ZIP's unzip misreads the entries after one whose Zip64 field holds exactly 0xFFFFFFFF.
    QTest::newRow("exactly 4 GiB - 1, stored") << max << max << 0ull << QList<quint64>{};
    // Unlike the sizes above, an offset of exactly 0xFFFFFFFF goes into the field.
    QTest::newRow("offset exactly 4 GiB - 1") << 6ull << 6ull << max << QList<quint64>{max};
    QTest::newRow("4 GiB, deflated smaller") << max + 1 << 1000ull << 0ull << QList<quint64>{max + 1};
    // The compressed size is 12 bytes past the limit and needs the field. The size of exactly
    // 0xFFFFFFFF then has to go there too, since in the header it would read as a pointer to the
    // field.
    QTest::newRow("4 GiB - 1 with its encryption header")
        << max << max + 12 << 0ull << QList<quint64>{max, max + 12};
    QTest::newRow("past 4 GiB") << 6ull << 6ull << max + 1 << QList<quint64>{max + 1};
    // Only the values that do not fit are listed: the size of 5 stays in the header, and the field
    // begins with the compressed size.
    QTest::newRow("all three") << 5ull << max + 2 << max + 3 << QList<quint64>{max + 2, max + 3};
}

void TestZipWriter::zip64FieldOfTheDirectory()
{
    QFETCH(quint64, size);
    QFETCH(quint64, compressed);
    QFETCH(quint64, offset);
    QFETCH(QList<quint64>, field);
    // The header is built from these numbers alone, so sizes past 4 GiB need no such file.
    ZipEntryRecord entry;
    entry.name = "a.img";
    entry.size = size;
    entry.compressedSize = compressed;
    entry.offset = offset;
    const QByteArray header = CentralHeader(entry);
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(header.constData() + at); };
    // Widened to 64 bits so that it compares directly with the expected values.
    const auto u32 = [&](int at) { return quint64(qFromLittleEndian<quint32>(header.constData() + at)); };
    // A value in the field reads 0xFFFFFFFF in the header; every other value is there as it is.
    QList<quint64> values;
    // The fixed part takes 46 bytes and holds the name's length at 28; after the 5 bytes of
    // "a.img" the extra data begins at 51.
    const int extra = 46 + u16(28);
    // The field opens with its number and its length, two bytes each, so values start 4 bytes in;
    // a length of 16 gives two of them.
    if (u16(extra) == 0x0001)
        for (int at = extra + 4; at < extra + 4 + u16(extra + 2); at += 8)
            values.append(qFromLittleEndian<quint64>(header.constData() + at));
    QCOMPARE(values, field);
    const bool inField = !field.isEmpty();
    // Bytes 24, 20 and 42 hold the size, the compressed size and the offset. Without a field even
    // 0xFFFFFFFF is expected as a plain value.
    QCOMPARE(u32(24), inField && size >= 0xFFFFFFFFull ? 0xFFFFFFFFull : size);
    QCOMPARE(u32(20), inField && compressed >= 0xFFFFFFFFull ? 0xFFFFFFFFull : compressed);
    QCOMPARE(u32(42), inField && offset >= 0xFFFFFFFFull ? 0xFFFFFFFFull : offset);
}

MSTOWLY_TEST_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
