/*
 * Builds small ZIP archives, runs them through ExtractZip and compares both the returned lists and
 * the files on disk with what should be there. Ordinary archives are packed by ZipWriter, mostly
 * from the source tree that initTestCase creates first; names and links that must be refused are
 * written straight through libarchive. Archives and most target folders live in the shared m_dir,
 * so the tests keep apart by using different names. Where a file might land beside its target, the
 * test takes a separate temporary folder and looks around the target as well.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "agent/zip/ZipWriter.h"
#include "restore/ZipExtract.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

// Taking files out of archives: what the Agent's writer made comes back whole, with or without a
// password; what a hostile archive holds never lands outside the target folder.
class TestZipExtract final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writerArchivesComeBackWhole_data();
    void writerArchivesComeBackWhole();
    void wrongPasswordFailsWithoutLeavingFiles();
    void hostileEntriesAreRefused_data();
    void hostileEntriesAreRefused();
    void linkInTheTargetIsNotFollowed();
    void existingFilesAreKeptUnlessOverwritten();
    void masksChooseEntries_data();
    void masksChooseEntries();
    void cancelLeavesNoPartialFile();
    void damagedDataIsReported();
    void destroyedDirectoryIsReported();
    void leftoversOfAKilledRestoreGo();
    void modesComeBackAsArchived();
    void originalNamesAreCheckedLikeAnyOther();

private:
    // An archive written by the Agent's writer from m_source.
    QString writerArchive(ZipWriter::Encryption encryption, const QString& password);
    // An archive written by libarchive with the given entries (name, type, content or link target).
    struct RawEntry
    {
        QByteArray name;
        int type = AE_IFREG;
        QByteArray data;
    };
    QString rawArchive(const QList<RawEntry>& entries);

    QTemporaryDir m_dir;
    QString m_source;
    // Raised before each archive is named, so after writerArchive() returns it still holds that
    // archive's number. Tests run row by row reuse it to name a fresh target folder.
    int m_archives = 0;
};

// Qt Test runs this once before the other slots, and writerArchive() relies on the tree it leaves
// in m_source.
void TestZipExtract::initTestCase()
{
    PrepareUtf8Names();
    m_source = m_dir.filePath(u"source"_s);
    QVERIFY(QDir().mkpath(m_source + u"/Папка/вложенная"_s));
    // Three sizes that take different paths: a few bytes, 300003 bytes that compress well, and
    // nothing at all. The last one shows whether an entry without data still becomes a file.
    const QList<std::pair<QString, QByteArray>> files{
        {u"a.txt"_s, "alpha\n"},
        {u"Папка/отчет.txt"_s, QByteArray(300000, 'x') + "end"},
        {u"Папка/вложенная/пусто.bin"_s, QByteArray()},
    };
    for (const auto& [name, content] : files) {
        QFile file(m_source + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Mode 0700 is unlike what a newly created file usually gets, so a restore that ignored the
    // archived mode would be noticed.
    QFile::setPermissions(m_source + u"/a.txt"_s,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // UTIME_OMIT leaves the access time alone; the second element sets the modification time. This
    // has to follow the writing above, which would move the time again.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(m_source + u"/a.txt"_s).constData(), times, 0), 0);
}

// Packs the three source files under their relative names. A failure at any step gives an empty
// string, and the path is returned only after close() has succeeded, because a ZIP is not complete
// until its directory is written at the end.
QString TestZipExtract::writerArchive(ZipWriter::Encryption encryption, const QString& password)
{
    const QString path = m_dir.filePath(u"writer%1.zip"_s.arg(++m_archives));
    ZipWriter writer;
    QString error;
    ZipWriter::Options options;
    options.encryption = encryption;
    options.password = password;
    if (!writer.open(path, options, &error))
        return {};
    for (const QString& name : {u"a.txt"_s, u"Папка/отчет.txt"_s, u"Папка/вложенная/пусто.bin"_s})
        if (writer.addFile(
                m_source + u'/' + name, name, [] { return false; }, &error) != ZipWriter::Added::Yes)
            return {};
    return writer.close(&error) ? path : QString();
}

// Puts names and types into the archive as given, so a test can store entries ExtractZip must
// refuse. libarchive needs the header before the data, and the entry can be freed once both are
// written.
QString TestZipExtract::rawArchive(const QList<RawEntry>& entries)
{
    const QString path = m_dir.filePath(u"raw%1.zip"_s.arg(++m_archives));
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    for (const RawEntry& raw : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, raw.name.constData());
        archive_entry_set_filetype(entry, raw.type);
        archive_entry_set_perm(entry, 0644);
        // A link carries its target in the header and has no data of its own, so size and content
        // are set for the other entries only.
        if (raw.type == AE_IFLNK)
            archive_entry_set_symlink(entry, raw.data.constData());
        else
            archive_entry_set_size(entry, raw.data.size());
        archive_write_header(a, entry);
        if (raw.type == AE_IFREG)
            archive_write_data(a, raw.data.constData(), size_t(raw.data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the central directory; the archive cannot be listed properly before that.
    archive_write_close(a);
    archive_write_free(a);
    return path;
}

// The marker keeps a file that cannot be opened apart from an empty one. Without it, a missing
// пусто.bin would compare equal to the empty source file.
static QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestZipExtract::writerArchivesComeBackWhole_data()
{
    QTest::addColumn<int>("encryption");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << int(ZipWriter::Encryption::None) << QString();
    QTest::newRow("traditional") << int(ZipWriter::Encryption::ZipCrypto) << u"секрет"_s;
    QTest::newRow("AES-128") << int(ZipWriter::Encryption::Aes128) << u"секрет"_s;
    QTest::newRow("AES-256") << int(ZipWriter::Encryption::Aes256) << u"секрет"_s;
}

void TestZipExtract::writerArchivesComeBackWhole()
{
    QFETCH(int, encryption);
    QFETCH(QString, password);
    const QString archive = writerArchive(ZipWriter::Encryption(encryption), password);
    QVERIFY(!archive.isEmpty());
    // A fresh folder for each row matters: files left by an earlier row would be kept, not
    // written, and the count of three would fail.
    const QString target = m_dir.filePath(u"out-%1"_s.arg(m_archives));
    ExtractOptions options;
    options.password = password;
    quint64 lastDone = 0;
    quint64 lastTotal = 0;
    // Progress may repeat a value but not go back, and must end at the total. QVERIFY returns from
    // the lambda only, so a failure here is recorded while the extraction goes on.
    options.progress = [&](quint64 done, quint64 total) {
        QVERIFY(done >= lastDone);
        lastDone = done;
        lastTotal = total;
    };
    const ExtractResult result = ExtractZip(archive, target, options);
    QVERIFY2(result.ok, qPrintable(result.error + result.failed.join(u';') + result.refused.join(u';')));
    QCOMPARE(result.written.size(), 3);
    QCOMPARE(lastDone, lastTotal);
    for (const QString& name : {u"a.txt"_s, u"Папка/отчет.txt"_s, u"Папка/вложенная/пусто.bin"_s})
        QCOMPARE(contentOf(target + u'/' + name), contentOf(m_source + u'/' + name));
    const QFileInfo restored(target + u"/a.txt"_s);
    // The archive keeps times to two seconds.
    QVERIFY(qAbs(restored.lastModified().toSecsSinceEpoch() - 1700000000) <= 2);
    // Qt also reports the rights of the current user in separate flags, which the mask leaves out.
    // Group and other read stay in it, so a restore that widened 0700 to 0744 would fail.
    QCOMPARE(restored.permissions() &
                 (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No temporary file is left beside the restored ones.
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{u"a.txt"_s});
}

void TestZipExtract::wrongPasswordFailsWithoutLeavingFiles()
{
    const QString archive = writerArchive(ZipWriter::Encryption::Aes256, u"верный"_s);
    const QString target = m_dir.filePath(u"wrong"_s);
    ExtractOptions options;
    options.password = u"неверный"_s;
    const ExtractResult result = ExtractZip(archive, target, options);
    // A wrong password ends the whole extraction with an error; it is not reported as a refusal of
    // single entries.
    QVERIFY(!result.error.isEmpty());
    // The list is also empty when the folder was never created, so the test accepts both outcomes.
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestZipExtract::hostileEntriesAreRefused_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("parent") << QByteArray("../escaped.txt") << int(AE_IFREG) << QByteArray("x");
    // One step down and two up ends one level above the target, so looking only at the start of
    // the name is not enough.
    QTest::newRow("deep parent") << QByteArray("a/../../escaped.txt") << int(AE_IFREG) << QByteArray("x");
    // On Linux a backslash is an ordinary character in a file name, but the entry must be refused
    // all the same, as must the drive letter below.
    QTest::newRow("backslash parent") << QByteArray("..\\escaped.txt") << int(AE_IFREG) << QByteArray("x");
    QTest::newRow("absolute") << QByteArray("/tmp/mstowly-escaped.txt") << int(AE_IFREG) << QByteArray("x");
    QTest::newRow("drive") << QByteArray("C:/escaped.txt") << int(AE_IFREG) << QByteArray("x");
    // The link is refused for being a link; were it created, a later entry could be written
    // through it.
    QTest::newRow("link") << QByteArray("link") << int(AE_IFLNK) << QByteArray("/etc/passwd");
}

void TestZipExtract::hostileEntriesAreRefused()
{
    QFETCH(QByteArray, name);
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    // The good entry shows that a refusal is counted per entry: the result is not ok, yet error
    // stays empty and good.txt is written.
    const QString archive = rawArchive({{"good.txt", AE_IFREG, "good"}, {name, type, data}});
    QTemporaryDir outer;
    // The target lies two levels down, so a name that climbs one level lands in "inside", where
    // the listing below would show it.
    const QString target = outer.filePath(u"inside/target"_s);
    const ExtractResult result = ExtractZip(archive, target, {});
    QVERIFY(!result.ok);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.refused.size(), 1);
    QCOMPARE(contentOf(target + u"/good.txt"_s), QByteArray("good"));
    // Nothing but the good file anywhere around the target.
    QCOMPARE(
        QDir(outer.filePath(u"inside"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{u"target"_s});
    // This also catches a bad name taken literally, such as a file really called ..\escaped.txt or
    // a folder called C: within the target.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{u"good.txt"_s});
    QVERIFY(!QFileInfo::exists(u"/tmp/mstowly-escaped.txt"_s));
}

void TestZipExtract::linkInTheTargetIsNotFollowed()
{
    // A link planted in the target folder must not carry a file to where it points.
    QTemporaryDir elsewhere;
    const QString target = m_dir.filePath(u"planted"_s);
    QVERIFY(QDir().mkpath(target));
    // This link stands where the archive has a folder. The place it points to exists, so following
    // it would succeed and inner.txt would turn up there.
    QVERIFY(QFile::link(elsewhere.path(), target + u"/docs"_s));
    // The second link dangles, since victim.txt is never created. Writing through it would create
    // that file, which is how the test would notice.
    QVERIFY(QFile::link(elsewhere.filePath(u"victim.txt"_s), target + u"/file.txt"_s));
    const QString archive =
        rawArchive({{"docs/inner.txt", AE_IFREG, "inner"}, {"file.txt", AE_IFREG, "new"}});
    ExtractOptions options;
    // Without this, the link named file.txt could count as an existing file to be kept, and its
    // replacement would go untested.
    options.overwrite = true;
    const ExtractResult result = ExtractZip(archive, target, options);
    // Only docs/inner.txt is refused. A link on the way to a file stops the entry, while a link in
    // the file's own place is replaced.
    QCOMPARE(result.refused.size(), 1);
    QVERIFY(!QFileInfo::exists(elsewhere.filePath(u"inner.txt"_s)));
    // The link itself is replaced by the file; what it pointed at is not touched.
    QVERIFY(!QFileInfo::exists(elsewhere.filePath(u"victim.txt"_s)));
    QVERIFY(!QFileInfo(target + u"/file.txt"_s).isSymLink());
    QCOMPARE(contentOf(target + u"/file.txt"_s), QByteArray("new"));
}

void TestZipExtract::existingFilesAreKeptUnlessOverwritten()
{
    const QString archive = rawArchive({{"same.txt", AE_IFREG, "from archive"}});
    const QString target = m_dir.filePath(u"existing"_s);
    QVERIFY(QDir().mkpath(target));
    QFile old(target + u"/same.txt"_s);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("mine");
    // Closing flushes "mine" to the disk before ExtractZip looks at the file.
    old.close();
    ExtractResult result = ExtractZip(archive, target, {});
    // Keeping an existing file is no failure: the result is still ok, and the name is listed in
    // kept so the caller can tell.
    QVERIFY(result.ok);
    QCOMPARE(result.kept, QStringList{u"same.txt"_s});
    QCOMPARE(contentOf(target + u"/same.txt"_s), QByteArray("mine"));
    ExtractOptions options;
    options.overwrite = true;
    result = ExtractZip(archive, target, options);
    QVERIFY(result.ok);
    QCOMPARE(contentOf(target + u"/same.txt"_s), QByteArray("from archive"));
}

void TestZipExtract::masksChooseEntries_data()
{
    QTest::addColumn<QStringList>("masks");
    QTest::addColumn<QStringList>("expected");
    // A mask without a slash is matched against the file name in any folder, so *.txt finds
    // Папка/отчет.txt as well as a.txt.
    QTest::newRow("by name in any folder")
        << QStringList{u"*.txt"_s} << QStringList{u"a.txt"_s, u"Папка/отчет.txt"_s};
    QTest::newRow("a folder") << QStringList{u"Папка/*"_s}
                              << QStringList{u"Папка/вложенная/пусто.bin"_s, u"Папка/отчет.txt"_s};
    // An entry is taken when at least one mask fits it, so the two results add up.
    QTest::newRow("two masks") << QStringList{u"a.txt"_s, u"*.bin"_s}
                               << QStringList{u"a.txt"_s, u"Папка/вложенная/пусто.bin"_s};
    QTest::newRow("none matches") << QStringList{u"*.dt"_s} << QStringList{};
}

void TestZipExtract::masksChooseEntries()
{
    QFETCH(QStringList, masks);
    QFETCH(QStringList, expected);
    const QString archive = writerArchive(ZipWriter::Encryption::None, {});
    ExtractOptions options;
    options.masks = masks;
    const ExtractResult result = ExtractZip(archive, m_dir.filePath(u"masks-%1"_s.arg(m_archives)), options);
    // Masks that match nothing are a mistake to be told, not a restore of nothing that succeeded.
    QCOMPARE(result.error.contains(u"подходящих под маски"_s), expected.isEmpty());
    QCOMPARE(result.ok, !expected.isEmpty());
    QStringList written;
    for (const ExtractedEntry& entry : result.written)
        written << QString::fromUtf8(entry.name);
    // Sorting makes the comparison independent of the order in the archive. The expected lists
    // must therefore be written in sorted order: a.txt before Cyrillic names, and вложенная before
    // отчет.
    written.sort();
    QCOMPARE(written, expected);
}

void TestZipExtract::cancelLeavesNoPartialFile()
{
    const QString archive = writerArchive(ZipWriter::Encryption::None, {});
    const QString target = m_dir.filePath(u"cancelled"_s);
    ExtractOptions options;
    // The mask leaves only the large entry, so Папка is the one folder where a partial or
    // temporary file could remain.
    options.masks = {u"*отчет*"_s};
    // Answers yes the first time it is asked, so the restore is stopped at its first check.
    options.cancel = [] { return true; };
    const ExtractResult result = ExtractZip(archive, target, options);
    QVERIFY(result.cancelled);
    QVERIFY(!result.ok);
    // Hidden files are listed too, because the temporary files of a restore begin with a dot.
    QCOMPARE(QDir(target + u"/Папка"_s).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestZipExtract::damagedDataIsReported()
{
    // A byte of the large entry's data flipped on the disk: the reader's check finds it.
    const QString archive = writerArchive(ZipWriter::Encryption::None, {});
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    // Past the local header's name and its time field, inside the deflated data.
    const qsizetype at = bytes.indexOf("Папка/отчет.txt") + qsizetype(strlen("Папка/отчет.txt")) + 9 + 40;
    // Guards against a name that was not found. indexOf would give -1, and with 25 bytes of name
    // plus 49 the position would be 73, which falls short of 100; the flip would then hit some
    // other part of the archive.
    QVERIFY(at > 100);
    file.seek(at);
    // XOR with a value other than zero always changes the byte, whatever it was. The length stays
    // the same, so the offsets in the archive remain right.
    file.write(QByteArray(1, char(bytes[at] ^ 0x55)));
    file.close();
    ExtractOptions options;
    // Damage must be found in this mode too, so it has to go through the data and not just the
    // list of entries.
    options.readOnly = true;
    const ExtractResult result = ExtractZip(archive, m_dir.filePath(u"damaged"_s), options);
    QVERIFY(!result.error.isEmpty());
    // The message has to name the damaged file, so an administrator knows which one is lost.
    QVERIFY2(result.error.contains(u"отчет.txt"_s), qPrintable(result.error));
}

void TestZipExtract::destroyedDirectoryIsReported()
{
    // The central directory overwritten, the end record kept: the reader finds fewer entries than
    // the end record promises, and nothing may pass for a good restore of nothing.
    const QString archive = writerArchive(ZipWriter::Encryption::None, {});
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    // The first central directory header marks where the directory starts. The end record is
    // searched for from the back, since it closes the archive.
    const qsizetype directory = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    // The comparison also covers a signature that was not found, which would give -1.
    QVERIFY(directory > 0 && end > directory);
    file.seek(directory);
    // Zeros of the same length replace the directory, so the end record stays where it was and
    // still gives the old number of entries.
    file.write(QByteArray(end - directory, '\0'));
    file.close();
    // Both modes have to report it; a check that only reads must not call such an archive good
    // either.
    for (const bool readOnly : {false, true}) {
        ExtractOptions options;
        options.readOnly = readOnly;
        const ExtractResult result = ExtractZip(archive, m_dir.filePath(u"destroyed"_s), options);
        QVERIFY(!result.ok);
        QVERIFY2(!result.error.isEmpty(), qPrintable(result.error));
    }
}

void TestZipExtract::leftoversOfAKilledRestoreGo()
{
    // A restore killed on the way leaves its temporary file; the next restore into the folder takes
    // it away, but never that of a restore still going.
    const QString target = m_dir.filePath(u"leftovers"_s);
    QVERIFY(QDir().mkpath(target));
    // The number in the name is the process that made the file. Linux gives out no process number
    // this high, so its owner counts as gone.
    const QString dead = target + u"/.mst-restore-999999999-0"_s;
    // The parent process stands in for another restore still at work: it is alive during the test
    // and is not the process doing the extraction.
    const QString living = target + u"/.mst-restore-%1-0"_s.arg(::getppid());
    for (const QString& path : {dead, living}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(ExtractZip(rawArchive({{"new.txt", AE_IFREG, "new"}}), target, {}).ok);
    QVERIFY(!QFile::exists(dead));
    QVERIFY(QFile::exists(living));
    QCOMPARE(contentOf(target + u"/new.txt"_s), QByteArray("new"));
}

void TestZipExtract::modesComeBackAsArchived()
{
    // A file nobody may read stays so; a restore gives no file more rights than it had.
    QTemporaryDir source;
    // The set-user-ID row is the one whose mode must change: 04755 in the source has to come back
    // as 0755.
    QList<std::pair<QString, mode_t>> modes{{u"private"_s, 0600}, {u"program"_s, 0755}, {u"setuid"_s, 04755}};
    if (::geteuid() == 0) // only root reads a file of mode 0000 into the archive
        modes.append({u"none"_s, 0000});
    const QString archive = m_dir.filePath(u"modes.zip"_s);
    ZipWriter writer;
    QString error;
    QVERIFY(writer.open(archive, {}, &error));
    for (const auto& [name, mode] : modes) {
        QFile file(source.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // The mode is set after writing, because Linux clears the set-user-ID bit when an ordinary
        // process writes to the file. It must also precede addFile(), which would otherwise
        // archive the mode the file was created with.
        QCOMPARE(::chmod(QFile::encodeName(file.fileName()).constData(), mode), 0);
        QCOMPARE(writer.addFile(
                     file.fileName(), name, [] { return false; }, &error),
                 ZipWriter::Added::Yes);
    }
    QVERIFY(writer.close(&error));
    const QString target = m_dir.filePath(u"modes"_s);
    QVERIFY(ExtractZip(archive, target, {}).ok);
    for (const auto& [name, mode] : modes) {
        struct stat restored
        {
        };
        QCOMPARE(::stat(QFile::encodeName(target + u'/' + name).constData(), &restored), 0);
        // The left mask keeps the special bits and the right one drops them, so a restored file
        // that still had set-user-ID would fail here.
        QCOMPARE(restored.st_mode & 07777, mode & 0777);
    }
}

void TestZipExtract::originalNamesAreCheckedLikeAnyOther()
{
    // The bytes an archive keeps for a name that was not UTF-8 give the restored file its name,
    // and are held to the same rules as the stored name: they never lead out of the folder.
    const QString path = m_dir.filePath(u"original.zip"_s);
    ZipWriter writer;
    QString error;
    QVERIFY(writer.open(path, {}, &error));
    // Both entries take their content from a.txt; only the stored name and the original bytes
    // differ.
    const auto add = [&](const QString& stored, const QByteArray& original) {
        return writer.addFile(
            QFile::encodeName(m_source + u"/a.txt"_s), m_source + u"/a.txt"_s, stored, [] { return false; },
            &error, original);
    };
    // These bytes are not valid UTF-8: 0xcf opens a two-byte sequence that 0xf0 cannot continue.
    // The file on disk must carry them unchanged, not the stored name.
    QCOMPARE(add(u"Привет.txt"_s, QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2.txt")), ZipWriter::Added::Yes);
    // The stored name is harmless and the original one climbs out, so checking the stored name
    // alone would let this entry through. It is the one refusal expected below.
    QCOMPARE(add(u"harmless.txt"_s, QByteArray("../escaped.txt")), ZipWriter::Added::Yes);
    QVERIFY(writer.close(&error));
    QTemporaryDir outer;
    const QString target = outer.filePath(u"target"_s);
    const ExtractResult result = ExtractZip(path, target, {});
    QCOMPARE(result.refused.size(), 1);
    // A name that is not UTF-8 may not survive the way through QString, so the file is also looked
    // up by its raw bytes. Either lookup is enough.
    QVERIFY(QFile::exists(QFile::decodeName(QFile::encodeName(target) + "/\xcf\xf0\xe8\xe2\xe5\xf2.txt")) ||
            ::access((QFile::encodeName(target) + "/\xcf\xf0\xe8\xe2\xe5\xf2.txt").constData(), F_OK) == 0);
    QVERIFY(!QFileInfo::exists(outer.filePath(u"escaped.txt"_s)));
    // Other readers see the stored UTF-8 names.
    QString listError;
    QStringList names;
    for (const ArchiveEntryInfo& entry : ListZip(path, {}, &listError))
        names << QString::fromUtf8(entry.name);
    // The listing keeps the order in which the entries were added, and includes the one that
    // extraction refuses.
    QCOMPARE(names, (QStringList{u"Привет.txt"_s, u"harmless.txt"_s}));
    std::error_code ignored;
    // Removal works on the raw bytes as well, so it does not depend on QString being able to hold
    // the name. With an error code passed in, a failure does not throw and leaves the test result
    // alone.
    std::filesystem::remove_all(QFile::encodeName(target).toStdString(), ignored);
}

MSTOWLY_TEST_MAIN(TestZipExtract)
#include "tst_zipextract.moc"
