/*
 * Runs archive tasks end to end against a throwaway store and folder, then compares the journal
 * record, the rows of arhivefile and the files on disk with what the settings should give, using
 * 7z, unzip and pg_restore as outside judges. A typical test adds a task with addArchiveTask(),
 * runs it with runOnce() and looks at the outcome through archives(), archivePath() and entries().
 * Disk trouble is simulated by replacing mkostemp() and read() for the whole process; three
 * atomics steer them and have to be put back before a test's checks can return. The clock, the
 * store and the source tree are new for each test, while one PostgreSQL cluster serves them all.
 */
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <filesystem>
#include <system_error>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <string_view>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include "agent/AgentTestSupport.h"
#include "agent/run/ArchiveDrill.h"
#include "agent/run/TempFiles.h"
#include "agent/schedule/WorkTaskList.h"
#include "agent/service/AgentStore.h"
#include "agent/tasks/SqlDump.h"
#include "PgCluster.h"
#include "shared/PasswordCodec.h"
#include "shared/SystemInfo.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// While set, reads of a run's archive in the temporary folder give the byte at this offset
// changed: a disk that returns other data than was written.
std::atomic<qint64> corruptArchiveAt = -1;
// While set, the file of this inode reads as if it ended halfway.
std::atomic<ino_t> shrinkingInode = 0;
// While set, no file can be made in this folder: a full disk.
std::atomic<const char*> fullFolder = nullptr;

// Finds the path of an open descriptor through its link in /proc, so it works for files opened
// anywhere in the process. The name must hold "/mst-" and end in ".zip": a hidden name such as
// ".mst-x" does not match, nor does a file already unlinked, because Linux adds " (deleted)" to
// its link.
bool isRunArchive(int fd)
{
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink() writes no terminating zero, so one byte is kept back for the zero set below. A
    // failure returns -1 and counts as "not an archive".
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = 0;
    const QByteArray name(path, length);
    return name.contains("/mst-") && name.endsWith(".zip");
}

} // namespace

// Defined with C linkage under the library's own name, this takes the calls that the dynamic
// linker would otherwise send to the C library. While fullFolder is unset, it only passes them on.
extern "C" int mkostemp(char* pattern, int flags)
{
    using Make = int (*)(char*, int);
    // RTLD_NEXT looks for the next definition after this one; a plain lookup would find this
    // function again and recurse without end. The static keeps the address after the first call.
    static const auto real = reinterpret_cast<Make>(dlsym(RTLD_NEXT, "mkostemp"));
    // Loaded into a local once, so that the null check and both uses below see the same pointer
    // even if a test clears the atomic meanwhile.
    const char* full = fullFolder;
    // The folder counts as full when the pattern starts with its path. With "/t/archives/" set,
    // "/t/archives/x" fails with ENOSPC while "/t/copies/x" is still made, which lets a test fail
    // one destination out of several.
    if (full && std::strncmp(pattern, full, std::strlen(full)) == 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(pattern, flags);
}

// Stands before the C library's read() for the whole process, so it must stay cheap and neutral
// when no test has armed it. The shrinking file is handled before the real call, by lowering the
// size asked for; the corruption is applied after it, to the bytes that came back.
extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    // The file is recognised by inode rather than by path, because a descriptor is all that read()
    // is given. For a file of 4000 bytes the end is 2000: a read at 0 asks for at most 2000 bytes,
    // and one at 2000 reports the end of the file although fstat() still says 4000.
    if (const ino_t inode = shrinkingInode; inode != 0) {
        struct stat status;
        if (::fstat(fd, &status) == 0 && status.st_ino == inode) {
            // The file ends halfway for this reader: it was cut while being read.
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            const off_t end = status.st_size / 2;
            if (at >= end)
                return 0;
            // Reached only with at below end, so the difference is positive and the conversion to
            // an unsigned size cannot wrap.
            size = std::min<size_t>(size, size_t(end - at));
        }
    }
    const qint64 target = corruptArchiveAt;
    // The position has to be taken before the real read moves it. It stays -1 when no corruption
    // is wanted and also for pipes and sockets, which cannot seek; the check below then leaves
    // their data alone.
    const off_t at = target >= 0 ? ::lseek(fd, 0, SEEK_CUR) : off_t(-1);
    const ssize_t got = real(fd, buffer, size);
    // The byte is changed only if it lies in the stretch just read, from at up to but not
    // including at + got. The test by name comes last because it costs a system call, and the
    // cheaper conditions rule out nearly every read. The exclusive-or flips a single bit, so the
    // byte is sure to differ from what was written.
    if (target >= 0 && at >= 0 && got > 0 && at <= target && target < at + got && isRunArchive(fd))
        static_cast<char*>(buffer)[target - at] ^= 0x20;
    return got;
}

namespace {

// What an outside program answered. The default code of -1 stands for a program that did not start
// or did not end in time, so a check for code 0 fails then as well.
struct ToolResult
{
    int code = -1;
    QString output;
};

// An independent ZIP reader (7z, unzip) or another outside tool.
ToolResult tool(const QString& program, const QStringList& args, const QString& workingDir = {})
{
    QProcess process;
    // Error output is merged in, so that a failed check can print what the program complained
    // about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, args);
    // Closes the program's standard input. A tool that asks something, such as 7z wanting a
    // password, then reads the end of its input instead of waiting until the time limit.
    process.closeWriteChannel();
    // Five minutes at most. The call also returns false when the program could not be started, for
    // instance because it is not installed; both cases give the default result.
    if (!process.waitForFinished(300000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// Makes missing folders on the way and replaces a file that is there. The QVERIFY inside returns
// from this helper only: the test is marked as failed, but its caller goes on.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

// The same seed gives the same bytes at every run, so failures can be repeated, and random bytes
// do not compress, which keeps the archive about as large as its source. The size must be a
// multiple of 4, since the buffer is filled in whole 32-bit words and a remainder would stay
// uninitialised.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The entries of an archive as 7z lists them ("Path" lines), sorted.
QStringList entries(const QString& archive, const QString& password = {})
{
    // The password option is passed even when empty. Without it 7z would ask for one as soon as it
    // met an encrypted entry.
    QStringList args{u"l"_s, u"-slt"_s, u"-p"_s + password, archive};
    QStringList paths;
    // In this listing 7z gives the archive's own path in a "Path" line too, so that line is left
    // out by comparing it. "Path = " is 7 characters long, hence mid(7). A folder stored as an
    // entry of its own would be listed as well and upset the comparisons, which expect files
    // alone.
    for (const QString& line : tool(u"7z"_s, args).output.split(u'\n'))
        if (line.startsWith(u"Path = "_s) && line.trimmed() != u"Path = "_s + archive)
            paths << line.mid(7).trimmed();
    paths.sort();
    return paths;
}

// Gives the method of the first entry listed, without its 9 characters of "Method = ". The result
// is empty if 7z lists no entry or fails, so a comparison with an expected method fails then too.
QString methodOf(const QString& archive, const QString& password = {})
{
    for (const QString& line :
         tool(u"7z"_s, {u"l"_s, u"-slt"_s, u"-p"_s + password, archive}).output.split(u'\n'))
        if (line.startsWith(u"Method = "_s))
            return line.mid(9).trimmed();
    return {};
}

} // namespace

// Qt Test calls the private slots in the order they are declared, with init() before and cleanup()
// after each of them, and once per row where a slot of the same name ending in _data supplies
// rows. Every row therefore starts from an untouched store and source folder.
class TestArchiving final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void archivesOpenInIndependentReaders_data();
    void archivesOpenInIndependentReaders();
    void masksChooseTheFiles();
    void emptyArchiveIsValidAndRegistered();
    void verificationIsJournaled_data();
    void verificationIsJournaled();
    void aCorruptArchiveCountsForNothing();
    void unreadablePasswordFailsTheRun_data();
    void unreadablePasswordFailsTheRun();
    void fileCutWhileReadIsArchivedOnce_data();
    void fileCutWhileReadIsArchivedOnce();
    void longAesPasswordIsWarnedAbout_data();
    void longAesPasswordIsWarnedAbout();
    void namesReuseFreedNumbers();
    void nameWithDateAndTime();
    void rotationSparesFixedArchives();
    void clockSteppedBackKeepsTheNewestArchive_data();
    void clockSteppedBackKeepsTheNewestArchive();
    void aFailedMainCopyRotatesNothing();
    void restoreDrillGatesTheRotation_data();
    void restoreDrillGatesTheRotation();
    void aRecordWithoutItsFilesKeepsNoPlace();
    void anArchiveWithoutItsRecordIsNotKept();
    void archiveFoldersInsideTheSourceAreLeftOut_data();
    void archiveFoldersInsideTheSourceAreLeftOut();
    void duplicateFolders();
    void archiveFolderFailsDuplicateSucceeds();
    void unreadableFileAmongMany();
    void stopWhileAddingALargeFile();
    void fullDiskLosesNothing();
    void manyEntriesUseZip64();
    void postgresDumps_data();
    void postgresDumps();
    void postgresWrongPassword();
    void goodDumpWithAFileLeftOut();
    void sqlServerBackupStatements_data();
    void sqlServerBackupStatements();
    void sqlServerUnreachable();
    void overlappingRunsKeepTheNewestArchive();
    void tasksSharingPrefixAndFolderKeepTheirArchives();
    void rotationDeletesOnlyFilesNoOtherRecordNeeds();
    void unsafePrefixesStayInTheArchiveFolder_data();
    void unsafePrefixesStayInTheArchiveFolder();
    void fullTemporaryFolderFailsTheRun();
    void namesThatAreNotUtf8AreArchived();
    void missingSourceFolderKeepsTheBackups_data();
    void missingSourceFolderKeepsTheBackups();
    void specialFilesAreNeverOpened_data();
    void specialFilesAreNeverOpened();
    void temporaryFilesArePrivate();
    void stopDuringTheDumpIsJournaled();
    void partialCopiesOfAKilledRunAreRemoved();
    void namesThatReadAlikeAreNotLostSilently();
    void noFileFoundKeepsTheBackups_data();
    void noFileFoundKeepsTheBackups();
    void archiveFolderMustBeAFullPath_data();
    void archiveFolderMustBeAFullPath();
    void linksCarryNoOtherOwnersFile();

private:
    // Every place every archive record of the task lists is on disk.
    void verifyRecordedFilesExist(qint64 taskId);
    // A pg_dump stand-in: a script that runs `body` with the dump file as $13.
    QString fakePgDump(const QString& body);
    // The defaults make a task that archives the whole source tree, so a test names only what
    // differs. Settings go to the row of taskarhcomon and task to the row of tasks; a column given
    // in the wrong one of the two would not reach its table.
    qint64 addArchiveTask(const StoreValues& settings = {}, const QStringList& include = {u"*"_s},
                          const QStringList& exclude = {}, const StoreValues& task = {});
    StoreValues postgresSettings(const QString& password, const QString& database) const;
    QList<StoreRow> archives(qint64 taskId);
    QString archivePath(qint64 taskId);

    // Started once in initTestCase() and kept for the whole program. Databases made by one row are
    // still there for the next, which is why postgresDumps() drops its database first.
    std::unique_ptr<PgCluster> m_pg;
    // Declared before m_run, which is built on it, so that it is destroyed after it. Tests move it
    // between runs to give archives different times.
    FakeClock m_clock;
    std::unique_ptr<AgentRunFixture> m_run;
    std::unique_ptr<QTemporaryDir> m_dir;
    // This path and m_archives both end in a slash. The tests append file names to them directly,
    // and compare the results with paths in the journal and the store character by character.
    QString m_source;
    QString m_archives;
};

void TestArchiving::initTestCase()
{
    m_pg = std::make_unique<PgCluster>();
    QVERIFY2(m_pg->ok(), qPrintable(m_pg->error()));
}

void TestArchiving::init()
{
    // A set date and time make archive names predictable: 2026-03-10 at noon gives "20260310" in
    // numbered names and "20260310120000" in names with the time. It stands still until a test
    // advances it, so runs without an advance fall in the same second.
    m_clock.set(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
    m_run = std::make_unique<AgentRunFixture>(m_clock);
    m_dir = std::make_unique<QTemporaryDir>();
    m_source = m_dir->filePath(u"source/"_s);
    m_archives = m_dir->filePath(u"archives/"_s);
    QDir().mkpath(m_archives);
    // These five files are the whole source, and several tests compare an archive with the full
    // list of them, so a file added here changes what they expect. One compresses well and one
    // does not, one has a Cyrillic name, and two lie in folders that the exclusion test leaves
    // out.
    writeFile(m_source + u"readme.txt"_s, QByteArray(20000, 'a'));
    writeFile(m_source + u"data.bin"_s, randomBytes(300000, 1));
    writeFile(m_source + u"docs/отчёт.doc"_s, "report");
    writeFile(m_source + u"docs/deep/notes.tmp"_s, "temporary");
    writeFile(m_source + u"cache/x.dat"_s, "cached");
}

void TestArchiving::cleanup()
{
    // The fixture goes first, while the folder it may still be working with exists. Errors of the
    // removal that follows are ignored, so a leftover cannot fail a test that has already passed.
    m_run.reset();
    // By the bytes of the names: some tests leave names that are not UTF-8, which Qt cannot remove.
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(m_dir->path()).toStdString(), ignored);
    m_dir.reset();
}

// Writes the task, its archive settings and one row for each mask, and returns the task's id. The
// settings row points to the task, and the mask rows point to the settings row, so they have to be
// inserted in that order.
qint64 TestArchiving::addArchiveTask(const StoreValues& settings, const QStringList& include,
                                     const QStringList& exclude, const StoreValues& task)
{
    StoreValues taskValues{
        {u"typetask"_s, 1}, {u"Arhive_Path"_s, m_archives}, {u"Arhive_PrefixName"_s, u"base"_s}};
    // Set after the defaults, so a value the caller gives replaces the default of the same column:
    // passing Arhive_PrefixName "50%_off" gives names with that prefix instead of "base".
    for (const auto& [column, value] : task.items())
        taskValues.set(column, value);
    const qint64 id = m_run->store.addTask(u"Архив"_s, taskValues);
    StoreValues values{{u"idtask"_s, id},
                       {u"File_Arhive"_s, true},
                       {u"File_PathBase"_s, m_source},
                       {u"File_Recurs"_s, true}};
    for (const auto& [column, value] : settings.items())
        values.set(column, value);
    const qint64 settingsId = m_run->store.store->insert(u"taskarhcomon"_s, values);
    for (const QString& mask : include)
        m_run->store.store->insert(u"filemaskinclude"_s,
                                   {{u"idtaskarhcomon"_s, settingsId}, {u"name"_s, mask}});
    for (const QString& mask : exclude)
        m_run->store.store->insert(u"filemaskexclude"_s,
                                   {{u"idtaskarhcomon"_s, settingsId}, {u"name"_s, mask}});
    return id;
}

// A PostgreSQL dump of the test cluster's database.
StoreValues TestArchiving::postgresSettings(const QString& password, const QString& database) const
{
    // The server is given as the folder of its Unix socket, so the port only selects the socket in
    // it. File archiving stays on unless the caller also sets File_Arhive to false; otherwise the
    // archive holds the dump and the matching files together.
    return {{u"SQL_Arhive"_s, true},
            {u"SQL_Server_Type"_s, 1},
            {u"PGRES_pg_dump"_s, m_pg->binDirectory() + u"pg_dump"_s},
            {u"PGRES_Server"_s, m_pg->socketDirectory()},
            {u"PGRES_Port"_s, 5432},
            {u"PGRES_User"_s, QString::fromLatin1(PgCluster::Superuser)},
            {u"PGRES_Pass"_s, password},
            {u"PGRES_Base"_s, database}};
}

QList<StoreRow> TestArchiving::archives(qint64 taskId)
{
    // Ordered by rowid, the order of registration, and not by FileDateTime: one test sets the
    // clock back, and last() must still mean the record added last.
    return m_run->store.rows(u"SELECT * FROM arhivefile WHERE idtask = %1 ORDER BY rowid"_s.arg(taskId));
}

QString TestArchiving::archivePath(qint64 taskId)
{
    // FileFullPath holds one path per line, each ended by a line break. The first is the copy in
    // the archive folder, or the first duplicate if the main copy failed. With no record the
    // result is empty, and the tools that get it fail.
    const QList<StoreRow> rows = archives(taskId);
    return rows.isEmpty() ? QString() : rows.last().memo(u"FileFullPath"_s).split(u'\n').first();
}

void TestArchiving::archivesOpenInIndependentReaders_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("usePassword");
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expectedMethod");
    QTest::newRow("stored") << 0 << false << 0 << QString() << u"Store"_s;
    QTest::newRow("fastest") << 1 << false << 0 << QString() << u"Deflate"_s;
    QTest::newRow("normal") << 2 << false << 0 << QString() << u"Deflate"_s;
    QTest::newRow("maximum") << 3 << false << 0 << QString() << u"Deflate"_s;
    // Levels and encryption methods outside the known range fall back instead of failing: level 7
    // has to compress like the normal level, and method 5 below has to encrypt in the traditional
    // way.
    QTest::newRow("level 7 is normal") << 7 << false << 0 << QString() << u"Deflate"_s;
    QTest::newRow("traditional encryption") << 2 << true << 0 << u"пароль 1"_s << u"ZipCrypto Deflate"_s;
    QTest::newRow("AES-128") << 2 << true << 1 << u"secret"_s << u"AES-128 Deflate"_s;
    // The blanks around this password are not part of it. The archive has to open with "secret",
    // which is what the test hands to 7z after trimming.
    QTest::newRow("AES-256") << 2 << true << 2 << u" secret "_s << u"AES-256 Deflate"_s;
    QTest::newRow("method 5 is traditional") << 2 << true << 5 << u"secret"_s << u"ZipCrypto Deflate"_s;
    // Trimming leaves nothing of this password, so the archive has to come out unencrypted
    // although a password is asked for. The expected method then names no cipher, and the
    // wrong-password checks are skipped.
    QTest::newRow("password of blanks: not encrypted") << 2 << true << 2 << u"   "_s << u"Deflate"_s;
}

void TestArchiving::archivesOpenInIndependentReaders()
{
    QFETCH(int, level);
    QFETCH(bool, usePassword);
    QFETCH(int, method);
    QFETCH(QString, password);
    QFETCH(QString, expectedMethod);
    const qint64 id = addArchiveTask({{u"ZIP_CompressLevel"_s, level},
                                      {u"ZIP_UsePassword"_s, usePassword},
                                      {u"ZIP_EncryptionMethod"_s, method},
                                      {u"ZIP_Password"_s, password}});
    const StoreRow record = m_run->runOnce(id);
    // In a journal record standby is 0 for a run that succeeded and 1 for one that failed. The
    // journal text is printed on failure because it tells which step went wrong. In arhivefile the
    // same column name means something else: there 1 marks an archive that rotation must keep.
    QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(record.memo(u"MessageFull"_s)));
    const QString archive = archivePath(id);
    QCOMPARE(archive, m_archives + u"base_20260310(1).zip"_s);
    const QString used = password.trimmed(); // the password is used trimmed
    // Taken from the expected method and not from usePassword, which is also true for the password
    // of blanks. "ZipCrypto Deflate" and "AES-256 Deflate" count as encrypted, plain "Deflate"
    // does not.
    const bool encrypted = expectedMethod.contains(u"Crypto"_s) || expectedMethod.contains(u"AES"_s);

    QCOMPARE(methodOf(archive, used), expectedMethod);
    const ToolResult sevenZip = tool(u"7z"_s, {u"t"_s, u"-p"_s + used, archive});
    QVERIFY2(sevenZip.code == 0, qPrintable(sevenZip.output));
    if (!expectedMethod.contains(u"AES"_s)) { // Info-ZIP unzip does not read WinZip AES
        const ToolResult unzip = tool(u"unzip"_s, {u"-t"_s, u"-P"_s, used, archive});
        QVERIFY2(unzip.code == 0, qPrintable(unzip.output));
    }
    if (encrypted) {
        // A wrong and an empty password both have to fail. Without these two checks an archive
        // written in the clear would pass the ones above, since a reader ignores a password that
        // it does not need.
        QVERIFY(tool(u"7z"_s, {u"t"_s, u"-pwrong"_s, archive}).code != 0);
        QVERIFY(tool(u"7z"_s, {u"t"_s, u"-p"_s, archive}).code != 0);
    }
    // The contents come back as they went in.
    const QString out = m_dir->filePath(u"out"_s);
    QCOMPARE(tool(u"7z"_s, {u"x"_s, u"-p"_s + used, u"-o"_s + out, archive}).code, 0);
    for (const QString& name : {u"readme.txt"_s, u"data.bin"_s, u"docs/отчёт.doc"_s}) {
        QFile original(m_source + name);
        QFile copy(out + u"/"_s + name);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(name));
        QCOMPARE(copy.readAll(), original.readAll());
    }
}

void TestArchiving::masksChooseTheFiles()
{
    const QString outside = m_dir->filePath(u"outside/"_s);
    writeFile(outside + u"far.log"_s, "far");
    const qint64 id = addArchiveTask(
        {}, {u"*.TXT"_s, u"*.txt"_s, u"docs/*.doc"_s, u"*.tmp"_s, u"*.dat"_s, outside + u"*.log"_s},
        {u"*/cache/*"_s, u"*\\DEEP\\*"_s});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 0);
    // The same mask in other case once; relative paths under the base folder; the excluded folders
    // left out also where recursion found them; a file outside the base folder under its full path.
    QStringList expected{u"docs/отчёт.doc"_s, outside.mid(1) + u"far.log"_s, u"readme.txt"_s};
    // The path outside the base folder starts with wherever the temporary folder lies, so its
    // place among the names is not known beforehand. entries() sorts its result in the same way.
    expected.sort();
    QCOMPARE(entries(archivePath(id)), expected);
}

void TestArchiving::emptyArchiveIsValidAndRegistered()
{
    // With neither files nor a database asked for, an archive without entries is the right outcome
    // and not a failure. A task that asks for files and finds none is judged differently, as
    // noFileFoundKeepsTheBackups() shows.
    const qint64 id = addArchiveTask({{u"File_Arhive"_s, false}, {u"SQL_Arhive"_s, false}});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 0);
    QCOMPARE(archives(id).size(), 1);
    const ToolResult test = tool(u"7z"_s, {u"t"_s, archivePath(id)});
    QVERIFY2(test.code == 0, qPrintable(test.output));
    QVERIFY(entries(archivePath(id)).isEmpty());
}

void TestArchiving::verificationIsJournaled_data()
{
    QTest::addColumn<QVariant>("setting"); // the VerifyArchives row; none: no row
    QTest::addColumn<QString>("line");
    QTest::newRow("no row: on") << QVariant() << u"Архив проверен"_s;
    QTest::newRow("on") << QVariant(true) << u"Архив проверен"_s;
    QTest::newRow("off") << QVariant(false) << u"Проверка архива отключена в параметрах программы"_s;
}

void TestArchiving::verificationIsJournaled()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, line);
    // An invalid variant means that no row is written, so the first case covers a store in which
    // the option was never saved; it has to behave as if the option were on.
    if (setting.isValid())
        m_run->store.store->insert(u"sysvars"_s,
                                   {{u"name"_s, u"VerifyArchives"_s}, {u"valbool"_s, setting.toBool()}});
    const qint64 id =
        addArchiveTask({{u"ZIP_UsePassword"_s, true}, {u"ZIP_Password"_s, u"секрет"_s}}, {u"*.txt"_s});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 0);
    const QString text = record.memo(u"MessageFull"_s);
    // The line breaks on both sides make sure that the sentence stands on a line of its own and
    // not inside another message.
    QVERIFY2(text.contains(u"\n"_s + line + u"\n"_s), qPrintable(text));
    // Catches a run that reports both results. The setting is null only in the row without a
    // stored option, so the sentence is expected there and for true, but not for false.
    QCOMPARE(text.contains(u"Архив проверен"_s), setting.isNull() || setting.toBool());
    QCOMPARE(archives(id).size(), 1);
}

void TestArchiving::unreadablePasswordFailsTheRun_data()
{
    // Stored text the key cannot decode: encrypting with what comes out would make an archive no
    // one can open, or none at all.
    QTest::addColumn<QString>("stored");
    const QString key = ActivePasswordKey().key;
    QString foreign; // characters of the set that the key does not use: they decode to nothing
    // Collects the characters of the set that are not in the active key, so the data keeps working
    // if the key is changed.
    for (const char c : std::string_view(PasswordCharacterSet))
        if (!key.contains(QLatin1Char(c)))
            foreign += QLatin1Char(c);
    QTest::newRow("an odd number of key characters") << key.left(1);
    QTest::newRow("no key characters") << foreign.left(6);
}

void TestArchiving::unreadablePasswordFailsTheRun()
{
    QFETCH(QString, stored);
    const qint64 id =
        addArchiveTask({{u"ZIP_UsePassword"_s, true}, {u"ZIP_Password"_s, u"секрет"_s}}, {u"*.txt"_s});
    // The insert was given a readable password; this statement then puts the row's text straight
    // into the column, giving a stored password that the key cannot read.
    m_run->store.store->execute(u"UPDATE taskarhcomon SET ZIP_Password = :text WHERE idtask = :id"_s,
                                QVariantMap{{u"text"_s, stored}, {u"id"_s, id}});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 1);
    QVERIFY2(record.memo(u"MessageFull"_s).contains(u"пароль архива не читается ключом паролей"_s),
             qPrintable(record.memo(u"MessageFull"_s)));
    QVERIFY(archives(id).isEmpty());
    // The list of archives alone would not show a file that was written but left unregistered, so
    // the folder is checked as well.
    QVERIFY(QDir(m_archives).entryList(QDir::Files).isEmpty());
}

void TestArchiving::fileCutWhileReadIsArchivedOnce_data()
{
    QTest::addColumn<QStringList>("masks");
    QTest::newRow("one mask") << QStringList{u"*.log"_s};
    // Here the second mask meets the same file again after it has been read short. It must neither
    // be added a second time nor be tried anew.
    QTest::newRow("found by two masks") << QStringList{u"*.log"_s, u"*"_s};
}

void TestArchiving::fileCutWhileReadIsArchivedOnce()
{
    QFETCH(QStringList, masks);
    const QString path = m_source + u"shrinking.log"_s;
    writeFile(path, QByteArray(4000, 'L'));
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // Armed only once the file is written and its inode known. From here on its 4000 bytes read as
    // 2000.
    shrinkingInode = status.st_ino;
    const qint64 id = addArchiveTask({}, masks);
    const StoreRow record = m_run->runOnce(id);
    // Put back before the first check. A failing check returns from the test at once, and the hook
    // would then stay armed for the tests after it.
    shrinkingInode = 0;
    const QString text = record.memo(u"MessageFull"_s);
    QVERIFY2(text.contains(path + u": файл изменился во время чтения"_s), qPrintable(text));
    // A file that changed during reading still counts as found, so the message about finding
    // nothing must not appear.
    QVERIFY2(!text.contains(u"Не найдено ни одного файла"_s), qPrintable(text));
    const QStringList names = entries(archivePath(id));
    QCOMPARE(names.count(u"shrinking.log"_s), 1);
}

void TestArchiving::longAesPasswordIsWarnedAbout_data()
{
    QTest::addColumn<int>("method"); // 0 traditional, 1 AES-128, 2 AES-256
    QTest::addColumn<int>("length"); // in characters of two UTF-8 bytes
    QTest::addColumn<bool>("warned");
    // The warning is due above 99 bytes, counted in UTF-8 and not in characters. With letters of
    // two bytes, 49 of them make 98 and 50 make 100, the two lengths closest to the limit on
    // either side. Traditional encryption gets no warning at the same length.
    QTest::newRow("AES-256, 98 bytes") << 2 << 49 << false;
    QTest::newRow("AES-256, 100 bytes") << 2 << 50 << true;
    QTest::newRow("AES-128, 100 bytes") << 1 << 50 << true;
    QTest::newRow("traditional, 100 bytes") << 0 << 50 << false;
}

void TestArchiving::longAesPasswordIsWarnedAbout()
{
    QFETCH(int, method);
    QFETCH(int, length);
    QFETCH(bool, warned);
    const qint64 id = addArchiveTask({{u"ZIP_UsePassword"_s, true},
                                      {u"ZIP_EncryptionMethod"_s, method},
                                      {u"ZIP_Password"_s, QString(length, QChar(u'ж'))}},
                                     {u"*.txt"_s});
    const StoreRow record = m_run->runOnce(id);
    const QString text = record.memo(u"MessageFull"_s);
    QCOMPARE(text.contains(u"Внимание! Пароль архива длиннее 99 байт"_s), warned);
    QCOMPARE(archives(id).size(), 1); // the archive is made all the same
}

void TestArchiving::aCorruptArchiveCountsForNothing()
{
    // Three mebibytes stored without compression: the archive then holds the file's bytes in one
    // long stretch behind a short header, and an offset of one mebibyte is sure to fall within
    // them. Compressed data would leave it open what the offset hits.
    writeFile(m_source + u"stored.bin"_s, randomBytes(3 << 20, 9));
    const qint64 id =
        addArchiveTask({{u"ZIP_CompressLevel"_s, 0}}, {u"stored.bin"_s}, {}, {{u"Arhive_MaxCount"_s, 1}});
    QCOMPARE(m_run->runOnce(id).integer(u"standby"_s), 0);
    const QList<StoreRow> before = archives(id);
    QCOMPARE(before.size(), 1);
    const QStringList filesBefore = QDir(m_archives).entryList(QDir::Files);

    // The next run's archive reads back wrong inside the file's data.
    m_clock.advance(60);
    // One bit in the file's data differs on reading, which the CRC-32 kept for every ZIP entry
    // cannot miss. The first run went through with the hook off, so there is a good archive to
    // lose.
    corruptArchiveAt = 1 << 20;
    const StoreRow record = m_run->runOnce(id);
    corruptArchiveAt = -1;
    const QString text = record.memo(u"MessageFull"_s);
    QVERIFY2(text.contains(u"Ошибка! Архив не прошёл проверку: stored.bin: "_s), qPrintable(text));
    QVERIFY(!text.contains(u"Архив проверен"_s));
    // Nothing registered, and the older archive, which rotation would have deleted, is kept.
    const QList<StoreRow> after = archives(id);
    QCOMPARE(after.size(), 1);
    QCOMPARE(after[0].text(u"FileName"_s), before[0].text(u"FileName"_s));
    // With a limit of one archive, a run that counted the bad one would have deleted the good one.
    // The same names on disk as before show that neither a deletion nor a new file took place.
    QCOMPARE(QDir(m_archives).entryList(QDir::Files), filesBefore);
}

void TestArchiving::namesReuseFreedNumbers()
{
    // A prefix with LIKE's own wildcards in it.
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_PrefixName"_s, u"50%_off"_s}});
    for (int run = 0; run < 3; ++run)
        m_run->runOnce(id);
    QStringList names;
    for (const StoreRow& row : archives(id))
        names << row.text(u"FileName"_s);
    // The extra parentheses are needed because the preprocessor would split the braced list at its
    // commas and hand the macro too many arguments.
    QCOMPARE(names, (QStringList{u"50%_off_20260310(1).zip"_s, u"50%_off_20260310(2).zip"_s,
                                 u"50%_off_20260310(3).zip"_s}));
    // A number is used again once its record and its file are gone; while the file is there, or
    // another record lists it, it is not.
    m_run->store.store->execute(u"DELETE FROM arhivefile WHERE FileName = '50%_off_20260310(1).zip'"_s);
    // The record of number 1 is gone, but its file is still in the folder. Numbers 2 and 3 have
    // both, so the next free one is 4.
    m_run->runOnce(id);
    QCOMPARE(archives(id).last().text(u"FileName"_s), u"50%_off_20260310(4).zip"_s);
    QVERIFY(QFile::remove(m_archives + u"50%_off_20260310(1).zip"_s));
    QVERIFY(QFile::remove(m_archives + u"50%_off_20260310(2).zip"_s));
    m_run->store.store->execute(u"DELETE FROM arhivefile WHERE FileName = '50%_off_20260310(1).zip'"_s);
    // Number 1 now has neither record nor file and is given out again. Number 2 lost only its
    // file: its record still lists it, so it stays taken.
    m_run->runOnce(id);
    QCOMPARE(archives(id).last().text(u"FileName"_s), u"50%_off_20260310(1).zip"_s);
    // Another task with the same prefix and folder never takes a name that is there.
    const qint64 other = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_PrefixName"_s, u"50%_off"_s}});
    m_run->runOnce(other);
    // The second task has no records yet, still it gets 5. Files 1, 3 and 4 are in the folder, and
    // 2 is held by the first task's record alone, so the records of other tasks count too when a
    // name is chosen.
    QCOMPARE(archives(other).last().text(u"FileName"_s), u"50%_off_20260310(5).zip"_s);
}

void TestArchiving::nameWithDateAndTime()
{
    // An empty prefix leaves the underscore at the start of the name. Postfix 1 puts the full time
    // in the name instead of a running number, and a number is added only when that name is
    // already taken.
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {},
                                     {{u"Arhive_PostfixName"_s, 1}, {u"Arhive_PrefixName"_s, QString()}});
    m_run->runOnce(id);
    m_run->runOnce(id); // the same second: the second archive takes a number, nothing is replaced
    m_run->runOnce(id);
    const QList<StoreRow> rows = archives(id);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].text(u"FileName"_s), u"_20260310120000.zip"_s);
    QCOMPARE(rows[1].text(u"FileName"_s), u"_20260310120000(2).zip"_s);
    QCOMPARE(rows[2].text(u"FileName"_s), u"_20260310120000(3).zip"_s);
    // Three files for three records: no run wrote over the archive of the one before it.
    QCOMPARE(QDir(m_archives).entryList(QDir::Files).size(), 3);
}

void TestArchiving::rotationSparesFixedArchives()
{
    // With a limit of two and number 1 marked to be kept, the fourth run makes number 4 and
    // deletes 2. The fifth takes the freed number 2 and deletes 3. What remains is 1, 4 and 2 in
    // the order of registration: the marked archive does not use up one of the two places.
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_MaxCount"_s, 2}});
    for (int run = 0; run < 4; ++run) {
        m_run->runOnce(id);
        m_clock.advance(60);
        // The statement has no condition because only one record exists after the first run. Run
        // later, it would mark them all.
        if (run == 0)
            m_run->store.store->execute(u"UPDATE arhivefile SET standby = 1"_s); // the oldest is fixed
    }
    m_run->runOnce(id);
    QStringList names;
    for (const StoreRow& row : archives(id))
        names << row.text(u"FileName"_s);
    QCOMPARE(names,
             (QStringList{u"base_20260310(1).zip"_s, u"base_20260310(4).zip"_s, u"base_20260310(2).zip"_s}));
    QCOMPARE(QDir(m_archives).entryList(QDir::Files),
             (QStringList{u"base_20260310(1).zip"_s, u"base_20260310(2).zip"_s, u"base_20260310(4).zip"_s}));
}

void TestArchiving::clockSteppedBackKeepsTheNewestArchive_data()
{
    QTest::addColumn<int>("postfix");
    QTest::newRow("numbered names") << 0;
    QTest::newRow("names with the time") << 1;
}

void TestArchiving::clockSteppedBackKeepsTheNewestArchive()
{
    QFETCH(int, postfix);
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {},
                                     {{u"Arhive_MaxCount"_s, 2}, {u"Arhive_PostfixName"_s, postfix}});
    QStringList made;
    // The third run comes in the hour the clock repeats when it steps back.
    for (const int step : {0, 1200, -3600}) {
        // The runs fall at 12:00, 12:20 and 11:20. By the clock the third archive is the oldest,
        // and a rotation that went by the time alone would delete the backup just made.
        m_clock.advance(step);
        const StoreRow record = m_run->runOnce(id);
        QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(record.memo(u"MessageFull"_s)));
        made << archives(id).last().text(u"FileName"_s);
    }
    QStringList names;
    for (const StoreRow& row : archives(id))
        names << row.text(u"FileName"_s);
    // The first archive made is the one that goes, in both kinds of names. On disk the list is
    // sorted by name, where an archive named 11:20 comes before one named 12:20, so the expected
    // list has to be sorted as well.
    QCOMPARE(names, made.mid(1));
    QStringList onDisk = made.mid(1);
    onDisk.sort();
    QCOMPARE(QDir(m_archives).entryList(QDir::Files, QDir::Name), onDisk);
}

void TestArchiving::aFailedMainCopyRotatesNothing()
{
    const QString copies = m_dir->filePath(u"copies/"_s);
    QDir().mkpath(copies);
    const qint64 id =
        addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_CopyArhiv"_s, true}, {u"Arhive_MaxCount"_s, 1}});
    m_run->store.store->insert(u"arhivepathcopy"_s, {{u"idtask"_s, id}, {u"name"_s, copies}});
    QCOMPARE(m_run->runOnce(id).integer(u"standby"_s), 0);
    // The archive folder's disk is full; the duplicate's is not.
    const QByteArray full = QFile::encodeName(m_archives);
    fullFolder = full.constData();
    const StoreRow record = m_run->runOnce(id);
    // Reset before the checks, because any of them may leave the test early and the folder would
    // then seem full to later tests.
    fullFolder = nullptr;
    QVERIFY2(record.integer(u"standby"_s) == 1, qPrintable(record.memo(u"MessageFull"_s)));
    QVERIFY2(record.memo(u"MessageFull"_s)
                 .contains(u"\nСтарые архивы не удалены: архив не записан в каталог архивов\n"_s),
             qPrintable(record.memo(u"MessageFull"_s)));
    QVERIFY(record.memo(u"MessageFull"_s)
                .contains(u"\nОшибка! Копирование файла в "_s + m_archives +
                          u"base_20260310(2).zip: No space left on device\n"_s));
    QVERIFY(QFile::exists(m_archives + u"base_20260310(1).zip"_s));
    QVERIFY(QFile::exists(copies + u"base_20260310(1).zip"_s));
    QVERIFY(QFile::exists(copies + u"base_20260310(2).zip"_s));
    // The limit is one archive, yet both records stay. The new one exists only as a duplicate, and
    // deleting the older archive would leave the main folder without any.
    QCOMPARE(archives(id).size(), 2);
    // The record lists the places that were really written, so the main folder does not appear in
    // it. The number is 2 in both folders, since the name is shared by all copies.
    QCOMPARE(archives(id).last().memo(u"FileFullPath"_s), copies + u"base_20260310(2).zip\n"_s);
}

void TestArchiving::restoreDrillGatesTheRotation_data()
{
    QTest::addColumn<int>("drill"); // 0 none handed over, 1 passes, 2 fails
    QTest::addColumn<bool>("rotated");
    QTest::newRow("passes") << 1 << true;
    QTest::newRow("fails") << 2 << false;
    // When a task asks for the drill and none is available, that is treated like a failed drill:
    // nothing older is deleted and the run counts as failed. Otherwise backups could be dropped on
    // the strength of a test nobody made.
    QTest::newRow("not available") << 0 << false;
}

void TestArchiving::restoreDrillGatesTheRotation()
{
    QFETCH(int, drill);
    QFETCH(bool, rotated);
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_MaxCount"_s, 1}});
    // The first run takes place before the drill is switched on for the task, so it leaves an
    // archive that rotation would delete next time.
    QCOMPARE(m_run->runOnce(id).integer(u"standby"_s), 0);
    m_run->store.store->execute(u"UPDATE tasks SET VerifyRestore = 'Y' WHERE id = :id"_s, {{u"id"_s, id}});
    qint64 drilledTask = 0;
    QString newest;
    if (drill != 0)
        SetArchiveDrill([&](Store& store, qint64 taskId, const std::function<bool()>&) {
            drilledTask = taskId;
            // The drill sees the archive just made as the task's newest.
            newest =
                store
                    .queryOne(u"SELECT FileName FROM arhivefile WHERE idtask = :id ORDER BY rowid DESC"_s,
                              {{u"id"_s, taskId}})
                    ->text(u"FileName"_s);
            // The first value decides whether rotation may go on, and the lines after it are
            // copied into the journal below the heading checked further down.
            return ArchiveDrillOutcome{drill == 1, {u"проверено"_s}};
        });
    const StoreRow record = m_run->runOnce(id);
    SetArchiveDrill({});
    const QString text = record.memo(u"MessageFull"_s);
    QCOMPARE(record.integer(u"standby"_s), rotated ? 0 : 1);
    // With a limit of one, a passed drill leaves just number 2. In the two other rows numbers 1
    // and 2 both stay.
    QCOMPARE(archives(id).size(), rotated ? 1 : 2);
    QCOMPARE(QFile::exists(m_archives + u"base_20260310(1).zip"_s), !rotated);
    if (drill != 0) {
        QCOMPARE(drilledTask, id);
        QCOMPARE(newest, u"base_20260310(2).zip"_s);
        QVERIFY2(text.contains(u"\nПроверка архива восстановлением\nпроверено\n"_s), qPrintable(text));
    }
    if (!rotated)
        QVERIFY2(text.contains(u"старые архивы не удалены"_s), qPrintable(text));
}

void TestArchiving::archiveFoldersInsideTheSourceAreLeftOut_data()
{
    QTest::addColumn<QString>("archiveFolder");   // below the test's folder; "source/" is the source
    QTest::addColumn<QString>("duplicateFolder"); // empty: none
    QTest::addColumn<bool>("sourceThroughLink");  // the source given as "link/", which leads to it
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("lines"); // every run says them; "%1" is the test's folder
    const QStringList all{u"cache/x.dat"_s, u"data.bin"_s, u"docs/deep/notes.tmp"_s, u"docs/отчёт.doc"_s,
                          u"readme.txt"_s};
    const QString below =
        u"Каталог архивов %1%2 находится среди архивируемых файлов: его файлы в архив не добавляются."_s;
    // Both values go in with one call, which replaces the two markers in a single pass and so
    // leaves a literal "%1" for the test's folder. Two calls in a row would fill in that new "%1"
    // the second time. The folder is not known until the test runs.
    const QStringList backups{below.arg(u"%1"_s, u"source/backups/"_s)};
    QTest::newRow("below the source, a duplicate folder too")
        << u"source/backups/"_s << u"source/docs/copies"_s << false << true << all
        << QStringList{below.arg(u"%1"_s, u"source/backups/"_s),
                       below.arg(u"%1"_s, u"source/docs/copies/"_s)};
    // Without recursion only the two files directly in the source are expected. The archives lie
    // among them here, so they have to be told apart by file and cannot be left out as a folder.
    QTest::newRow("the source itself, without subfolders")
        << u"source/"_s << QString() << false << false << QStringList{u"data.bin"_s, u"readme.txt"_s}
        << QStringList();
    QTest::newRow("the source itself") << u"source"_s << QString() << false << true << all << QStringList();
    // An empty name makes the test's own folder the archive folder. It holds the source but is not
    // inside it, so nothing needs to be left out and no line is expected.
    QTest::newRow("a folder above the source")
        << QString() << QString() << false << true << all << QStringList();
    // Other spellings of the same places: "//" and "/./", and links.
    QTest::newRow("below the source, spelled with // and /./")
        << u"source/.//backups/"_s << QString() << false << true << all << backups;
    QTest::newRow("below the source, which is given through a link")
        << u"source/backups/"_s << QString() << true << true << all << backups;
    QTest::newRow("the source itself, through a link")
        << u"link"_s << QString() << false << true << all << QStringList();
}

void TestArchiving::archiveFoldersInsideTheSourceAreLeftOut()
{
    QFETCH(QString, archiveFolder);
    QFETCH(QString, duplicateFolder);
    QFETCH(bool, sourceThroughLink);
    QFETCH(bool, recursive);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, lines);
    const QString root = m_dir->path() + u"/"_s;
    // Made for every row, beside the source and not in it, so it never turns up among the archived
    // files. Some rows use it as the archive folder or as the source.
    QVERIFY(QFile::link(m_source, root + u"link"_s));
    QDir().mkpath(root + archiveFolder);
    StoreValues task{{u"Arhive_Path"_s, root + archiveFolder}};
    if (!duplicateFolder.isEmpty())
        task.set(u"Arhive_CopyArhiv"_s, true);
    StoreValues settings{{u"File_Recurs"_s, recursive}};
    if (sourceThroughLink)
        settings.set(u"File_PathBase"_s, root + u"link/"_s);
    const qint64 id = addArchiveTask(settings, {u"*"_s}, {}, task);
    if (!duplicateFolder.isEmpty()) {
        QDir().mkpath(root + duplicateFolder);
        m_run->store.store->insert(u"arhivepathcopy"_s,
                                   {{u"idtask"_s, id}, {u"name"_s, root + duplicateFolder}});
    }
    // Compares the real places, with links, doubled slashes and dots resolved, so "source",
    // "source/" and "link" all count as the source itself, while "source/backups" does not. The
    // folder must exist by now: for a missing one the canonical path is empty.
    const bool inTheSource =
        QFileInfo(root + archiveFolder).canonicalFilePath() == QFileInfo(m_source).canonicalFilePath();
    // The first run finds no archives to leave out. The second and third would store the earlier
    // ones if the exclusion failed, and the archives would grow with every run.
    for (int run = 0; run < 3; ++run) {
        const StoreRow record = m_run->runOnce(id);
        const QString text = record.memo(u"MessageFull"_s);
        QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(text));
        // Said once for each folder at every run, before the first archive exists as well.
        for (const QString& line : lines)
            QCOMPARE(text.count(line.arg(root) + u"\n"_s), 1);
        // Where the archives lie in the folder archived, they are named from the second run on.
        QCOMPARE(text.contains(u"Архивы задачи в каталоге "_s + m_source + u" в архив не добавляются.\n"_s),
                 inTheSource && run > 0);
        // For rows without expected lines, the journal must not speak of an archive folder at all.
        QVERIFY(!text.contains(u"Каталог архивов"_s) || !lines.isEmpty());
        QCOMPARE(entries(archivePath(id)), stored);
    }
}

void TestArchiving::aRecordWithoutItsFilesKeepsNoPlace()
{
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_MaxCount"_s, 2}});
    m_run->runOnce(id);
    m_run->runOnce(id);
    // What an Agent killed before its copies took their names leaves: a record of no file.
    m_run->store.store->insert(u"arhivefile"_s,
                               {{u"idtask"_s, id},
                                {u"FileName"_s, u"base_20260310(9).zip"_s},
                                {u"FileDateTime"_s, m_clock.now()},
                                {u"standby"_s, 0},
                                {u"FileFullPath"_s, m_archives + u"base_20260310(9).zip\n"_s}});
    // This run makes number 3 and counts the archives that have a file: 3 and 2 stay, 1 goes. The
    // empty record is newer than 2, so it takes no place but remains for now. The next run makes
    // number 1 and keeps 1 and 3; number 2 and the empty record are then both beyond the limit and
    // go, which leaves two records.
    QCOMPARE(m_run->runOnce(id).integer(u"standby"_s), 0);
    // Two archives stay, as the task asks; the empty record goes once it is beyond them.
    QCOMPARE(QDir(m_archives).entryList(QDir::Files, QDir::Name),
             (QStringList{u"base_20260310(2).zip"_s, u"base_20260310(3).zip"_s}));
    m_run->runOnce(id); // takes the number freed first
    QCOMPARE(QDir(m_archives).entryList(QDir::Files, QDir::Name),
             (QStringList{u"base_20260310(1).zip"_s, u"base_20260310(3).zip"_s}));
    QCOMPARE(archives(id).size(), 2);
}

void TestArchiving::anArchiveWithoutItsRecordIsNotKept()
{
    const QString copies = m_dir->filePath(u"copies/"_s);
    QDir().mkpath(copies);
    const qint64 id =
        addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_MaxCount"_s, 1}, {u"Arhive_CopyArhiv"_s, true}});
    m_run->store.store->insert(u"arhivepathcopy"_s, {{u"idtask"_s, id}, {u"name"_s, copies}});
    QCOMPARE(m_run->runOnce(id).integer(u"standby"_s), 0);
    // The store refuses the next record (a full disk under it, say).
    m_run->store.store->execute(u"CREATE TRIGGER refuse BEFORE INSERT ON arhivefile BEGIN "
                                u"SELECT RAISE(ABORT, 'database or disk is full'); END"_s);
    const StoreRow record = m_run->runOnce(id);
    m_run->store.store->execute(u"DROP TRIGGER refuse"_s);
    QCOMPARE(record.integer(u"standby"_s), 1);
    QVERIFY2(record.memo(u"MessageFull"_s)
                 .contains(u"\nАрхив не сохранен: его не удалось внести в список архивов задачи\n"_s),
             qPrintable(record.memo(u"MessageFull"_s)));
    // No archive that rotation would never remove; the older one stays.
    for (const QString& folder : {m_archives, copies})
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"base_20260310(1).zip"_s});
    // Had the new archive replaced the old one before its record was refused, this count would be
    // 0 and the task would have no backup.
    QCOMPARE(archives(id).size(), 1);
}

void TestArchiving::duplicateFolders()
{
    const QString copies = m_dir->filePath(u"copies/"_s);
    QDir().mkpath(copies);
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_CopyArhiv"_s, true}});
    m_run->store.store->insert(u"arhivepathcopy"_s, {{u"idtask"_s, id}, {u"name"_s, copies}});
    m_run->store.store->insert(u"arhivepathcopy"_s,
                               {{u"idtask"_s, id}, {u"name"_s, u"/nonexistent/copies"_s}});
    // The same folder in upper case. The record compared below lists the duplicate once, so this
    // spelling must not add a third path.
    m_run->store.store->insert(u"arhivepathcopy"_s, {{u"idtask"_s, id}, {u"name"_s, copies.toUpper()}});
    const StoreRow record = m_run->runOnce(id);
    // One missing duplicate folder makes the whole run count as failed, although the main copy and
    // the other duplicate are in place and recorded.
    QCOMPARE(record.integer(u"standby"_s), 1);
    const QString text = record.memo(u"MessageFull"_s);
    // The folder was stored without a slash at its end; the journal shows it with one.
    QVERIFY(text.contains(u"\nОшибка! Каталог дублей архивов /nonexistent/copies/ не обнаружен.\n"_s));
    QVERIFY(text.contains(u"\nСоздана копия архива "_s + copies + u"base_20260310(1).zip\n"_s));
    QCOMPARE(archives(id)[0].memo(u"FileFullPath"_s),
             m_archives + u"base_20260310(1).zip\n"_s + copies + u"base_20260310(1).zip\n"_s);
    QCOMPARE(tool(u"7z"_s, {u"t"_s, copies + u"base_20260310(1).zip"_s}).code, 0);
}

void TestArchiving::archiveFolderFailsDuplicateSucceeds()
{
    const QString copies = m_dir->filePath(u"copies/"_s);
    QDir().mkpath(copies);
    const qint64 id =
        addArchiveTask({}, {u"readme.txt"_s}, {},
                       {{u"Arhive_CopyArhiv"_s, true}, {u"Arhive_Path"_s, u"/nonexistent/archives"_s}});
    m_run->store.store->insert(u"arhivepathcopy"_s, {{u"idtask"_s, id}, {u"name"_s, copies}});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 1);
    QVERIFY(
        record.memo(u"MessageFull"_s)
            .contains(
                u"\nОшибка! Копирование файла в /nonexistent/archives/base_20260310(1).zip: No such file or directory\n"_s));
    // The archive is registered from its duplicate alone. A failed main copy makes the run fail,
    // but the backup that did succeed stays known to the task.
    QCOMPARE(archives(id)[0].memo(u"FileFullPath"_s), copies + u"base_20260310(1).zip\n"_s);
}

void TestArchiving::unreadableFileAmongMany()
{
    QVERIFY(QFile::link(m_dir->filePath(u"gone"_s), m_source + u"broken.txt"_s)); // cannot be opened
    // Root can read a file whatever its permissions say, so the file without permissions would be
    // archived and break the list below. It is added only for other users; the broken link fails
    // for everyone.
    if (::geteuid() != 0) {
        writeFile(m_source + u"secret.txt"_s, "x");
        QFile::setPermissions(m_source + u"secret.txt"_s, QFile::Permissions());
    }
    const qint64 id = addArchiveTask({}, {u"*.txt"_s, u"*.bin"_s});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 1);
    QVERIFY(record.memo(u"MessageFull"_s).contains(m_source + u"broken.txt: No such file or directory"_s));
    QCOMPARE(archives(id).size(), 1); // still copied and registered
    QCOMPARE(entries(archivePath(id)), (QStringList{u"data.bin"_s, u"readme.txt"_s}));
}

void TestArchiving::stopWhileAddingALargeFile()
{
    const QString big = m_source + u"big.img"_s;
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(qint64(8) << 30)); // sparse: costs no disk, takes long to compress
    file.close();
    const qint64 id = addArchiveTask({{u"ZIP_CompressLevel"_s, 3}}, {u"big.img"_s});
    // The task is queued and started by hand instead of through runOnce(), since the test has to
    // step in while the run is still going.
    m_run->dma.RefreshTasks();
    m_run->work->AddToWorkTaskList(NewGuidString(), id, false);
    m_run->work->CheckWorkTaskList();
    // The archive is open: the run is adding the file.
    QTRY_VERIFY(!QDir(TempDir()).entryList({u"mst-%1-*.zip"_s.arg(id)}, QDir::Files).isEmpty());
    // The temporary archive appears before much of the file is read. The short wait lets the run
    // get well into it, so the stop arrives in the middle of adding and not before.
    QTest::qWait(300);
    QCOMPARE(m_run->work->RunningCount(), 1);
    m_run->work->StopTask(m_run->work->entries()[0].guid_task);
    // Five seconds are far less than compressing 8 GiB at the highest level takes. A run that
    // noticed the stop only after finishing the file would exceed them.
    QTRY_VERIFY_WITH_TIMEOUT(m_run->work->RunningCount() == 0 && m_run->work->entries().isEmpty(), 5000);
    QTRY_COMPARE(m_run->store.rows(u"SELECT * FROM journal"_s).size(), 1);
    const QString text = m_run->store.rows(u"SELECT * FROM journal"_s)[0].memo(u"MessageFull"_s);
    QVERIFY(text.contains(
        u"\nЗапрос прекращения выполнение задачи (требование пользователя). \nСоздание архива прервано!\n"_s));
    QVERIFY(archives(id).isEmpty());
    QVERIFY(QDir(m_archives).isEmpty());
    QVERIFY(QDir(TempDir()).entryList({u"mst-%1-*"_s.arg(id)}, QDir::Files).isEmpty()); // nothing left behind
}

void TestArchiving::fullDiskLosesNothing()
{
    // Uses a real small filesystem instead of the mkostemp() hook: the file can be created here,
    // and the writing fails part of the way through. That is the case in which a partial copy
    // could stay behind.
    const QString small = m_dir->filePath(u"small/"_s);
    QDir().mkpath(small);
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP("mounting a small filesystem needs root");
    writeFile(small + u"earlier.zip"_s, QByteArray(64 * 1024, 'e')); // what was there stays whole
    // 600 KiB of random data stored without compression cannot fit in 256 KiB, of which 64 KiB are
    // taken already.
    writeFile(m_source + u"large.bin"_s, randomBytes(600 * 1024, 7));
    const qint64 id =
        addArchiveTask({{u"ZIP_CompressLevel"_s, 0}}, {u"large.bin"_s}, {}, {{u"Arhive_Path"_s, small}});
    const StoreRow record = m_run->runOnce(id);
    // All that is needed from the small disk is read before it is unmounted, and the checks come
    // after that. A check that failed earlier would return with the disk still mounted, and
    // cleanup() could not remove the folder. Hidden files are listed because a partial copy has a
    // name starting with a dot.
    const QStringList left = QDir(small).entryList(QDir::Files | QDir::Hidden);
    QFile earlier(small + u"earlier.zip"_s);
    const bool earlierWhole =
        earlier.open(QIODevice::ReadOnly) && earlier.readAll() == QByteArray(64 * 1024, 'e');
    // An open file would keep the filesystem busy and make the unmounting fail.
    earlier.close();
    ::umount(QFile::encodeName(small).constData());
    QCOMPARE(record.integer(u"standby"_s), 1);
    QVERIFY(record.memo(u"MessageFull"_s).contains(u": No space left on device"_s));
    QVERIFY(archives(id).isEmpty());
    QCOMPARE(left, QStringList{u"earlier.zip"_s}); // no partial copy
    QVERIFY(earlierWhole);
}

void TestArchiving::manyEntriesUseZip64()
{
    const QString many = m_dir->filePath(u"many/"_s);
    constexpr int count = 66000; // over the 65,535 entries of a plain ZIP
    for (int folder = 0; folder < 66; ++folder) {
        const QString dir = many + QString::number(folder) + u"/"_s;
        QDir().mkpath(dir);
        // 66 folders with 1000 files each give the 66,000 entries, without one huge folder.
        for (int i = 0; i < count / 66; ++i) {
            QFile file(dir + QString::number(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }
    const qint64 id = addArchiveTask({{u"File_PathBase"_s, many}, {u"ZIP_CompressLevel"_s, 1}});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 0);
    const ToolResult test = tool(u"7z"_s, {u"t"_s, archivePath(id)});
    QVERIFY2(test.code == 0, qPrintable(test.output.right(500)));
    // A reader that took the entry count from the old 16-bit field would see a smaller number, so
    // the full count shows that the ZIP64 records are there and are used.
    QVERIFY2(test.output.contains(u"Files: %1"_s.arg(count)), qPrintable(test.output.right(500)));
    const ToolResult unzip = tool(u"unzip"_s, {u"-tqq"_s, archivePath(id)});
    QVERIFY2(unzip.code == 0, qPrintable(unzip.output.right(500)));
}

void TestArchiving::postgresDumps_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("database");
    QTest::newRow("custom") << 0 << u"plain_db"_s;
    QTest::newRow("tar") << 1 << u"plain_db"_s;
    QTest::newRow("plain SQL") << 2 << u"plain_db"_s;
    QTest::newRow("format 5 is plain SQL") << 5 << u"plain_db"_s;
    QTest::newRow("quote, dollar and blank in the name") << 0 << u"it's $HOME db"_s;
}

void TestArchiving::postgresDumps()
{
    QFETCH(int, format);
    QFETCH(QString, database);
    // In a quoted SQL identifier a double quote is written twice. Blanks, dollar signs and single
    // quotes need nothing more there.
    QString quoted = database;
    quoted.replace(u'"', u"\"\""_s);
    // Four of the rows use the same database on the shared cluster, so the one left by an earlier
    // row has to go first. The result is ignored, as there may be nothing to drop.
    m_pg->psql(u"DROP DATABASE IF EXISTS \"%1\""_s.arg(quoted));
    QVERIFY(m_pg->psql(u"CREATE DATABASE \"%1\""_s.arg(quoted)).has_value());
    QVERIFY(m_pg->psql(u"CREATE TABLE backed_up (id int); INSERT INTO backed_up VALUES (42)"_s, database)
                .has_value());

    // Files are switched off, so the dump must be the only entry in the archive.
    const qint64 id = addArchiveTask(postgresSettings(QString::fromLatin1(PgCluster::Password), database)
                                         .set(u"File_Arhive"_s, false)
                                         .set(u"PGRES_Format"_s, format));
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(record.memo(u"MessageFull"_s)));
    const QString dumpName = database + u".backup"_s;
    QCOMPARE(entries(archivePath(id)), QStringList{dumpName});
    QVERIFY(
        QDir(TempDir()).entryList({u"mst-%1-*"_s.arg(id)}, QDir::Files).isEmpty()); // no dump stays behind

    const QString out = m_dir->filePath(u"dump"_s);
    QCOMPARE(tool(u"7z"_s, {u"x"_s, u"-o"_s + out, archivePath(id)}).code, 0);
    const QString dump = out + u"/"_s + dumpName;
    // pg_restore reads the custom and tar formats but not plain SQL, which is therefore checked as
    // text. The value 42 shows that the rows were dumped and not just the table's definition.
    if (format == 0 || format == 1) {
        const ToolResult list = tool(m_pg->binDirectory() + u"pg_restore"_s, {u"--list"_s, dump});
        QVERIFY2(list.code == 0, qPrintable(list.output));
        QVERIFY(list.output.contains(u"TABLE public backed_up"_s));
    } else {
        QFile plain(dump);
        QVERIFY(plain.open(QIODevice::ReadOnly));
        const QString sql = QString::fromUtf8(plain.readAll());
        QVERIFY(sql.contains(u"CREATE TABLE public.backed_up"_s));
        QVERIFY(sql.contains(u"42"_s));
    }
}

void TestArchiving::postgresWrongPassword()
{
    // File archiving is left on, so there would be files to store. Still no archive may be
    // registered: without its dump it would look like a full backup and could push out a good one.
    const qint64 id = addArchiveTask(postgresSettings(u"wrong"_s, u"postgres"_s));
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 1);
    const QString text = record.memo(u"MessageFull"_s);
    QVERIFY2(text.contains(u" выполнена, но вернула ошибку 1\n"_s), qPrintable(text));
    QVERIFY2(text.contains(u"password authentication failed"_s), qPrintable(text));
    QVERIFY(!text.contains(u"wrong"_s)); // the password shows nowhere
    QVERIFY(archives(id).isEmpty());
}

void TestArchiving::goodDumpWithAFileLeftOut()
{
    QVERIFY(QFile::link(m_dir->filePath(u"gone"_s), m_source + u"broken.txt"_s));
    // The opposite of a failed dump: one file that cannot be read makes the run count as failed,
    // but the archive is kept, because the dump and the other files in it are worth having.
    const qint64 id = addArchiveTask(
        postgresSettings(QString::fromLatin1(PgCluster::Password), u"postgres"_s), {u"*.txt"_s});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 1); // the file left out still counts
    QCOMPARE(archives(id).size(), 1);          // but the archive with the good dump is kept
    QCOMPARE(entries(archivePath(id)), (QStringList{u"postgres.backup"_s, u"readme.txt"_s}));
}

void TestArchiving::sqlServerBackupStatements_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("statement");
    // The name "a]b" and the path "/tmp/it's" show the quoting: a closing bracket is doubled
    // within brackets and an apostrophe within quotes. Left single, either would end the name or
    // the path early and turn the rest into SQL.
    QTest::newRow("full")
        << 0 << u"BACKUP DATABASE [a]]b] TO DISK='/tmp/it''s' WITH INIT,NOUNLOAD,NOSKIP,STATS=10,NOFORMAT"_s;
    QTest::newRow("differential")
        << 1
        << u"BACKUP DATABASE [a]]b] TO DISK='/tmp/it''s' WITH DIFFERENTIAL,INIT,NOUNLOAD,NOSKIP,STATS=10,NOFORMAT"_s;
    QTest::newRow("log") << 2
                         << u"BACKUP LOG [a]]b] TO DISK='/tmp/it''s' WITH INIT,NOUNLOAD,NOSKIP,STATS=10"_s;
    QTest::newRow("variant 7 is full")
        << 7 << u"BACKUP DATABASE [a]]b] TO DISK='/tmp/it''s' WITH INIT,NOUNLOAD,NOSKIP,STATS=10,NOFORMAT"_s;
}

void TestArchiving::sqlServerBackupStatements()
{
    QFETCH(int, variant);
    QFETCH(QString, statement);
    QCOMPARE(SqlServerBackupStatement(variant, u"a]b"_s, u"/tmp/it's"_s), statement);
    QCOMPARE(SqlServerDumpSuffix(7), u"_full.backup"_s);
    // Slashes in a database name become underscores, so the dump keeps to one file name in its
    // folder whatever the database is called.
    QCOMPARE(DumpFileBaseName(u"../etc/x"_s), u".._etc_x"_s);
    QCOMPARE(PgDumpArguments(u"h"_s, 5432, u"u"_s, 2, u"/f"_s, u"-db"_s).mid(13),
             (QStringList{u"--"_s, u"-db"_s}));
}

void TestArchiving::sqlServerUnreachable()
{
    const qint64 id = addArchiveTask({{u"SQL_Arhive"_s, true},
                                      {u"SQL_Server_Type"_s, 0},
                                      {u"SQL_Server"_s, u"127.0.0.1"_s},
                                      {u"SQL_Authorise"_s, true},
                                      {u"SQL_User"_s, u"sa"_s},
                                      {u"SQL_Pass"_s, u"x"_s},
                                      {u"SQL_Base"_s, u"base"_s}});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 1);
    // Only the start of the line is compared, up to the bracket, since what follows depends on the
    // database driver installed.
    QVERIFY2(record.memo(u"MessageFull"_s).contains(u"\nОшибка при создании бэкапа MSSQL базы : ["_s),
             qPrintable(record.memo(u"MessageFull"_s)));
    QVERIFY(archives(id).isEmpty());
}

// Passes when the task has no records at all, so the tests that call it also compare the number of
// records.
void TestArchiving::verifyRecordedFilesExist(qint64 taskId)
{
    for (const StoreRow& row : archives(taskId))
        for (const QString& path : row.memo(u"FileFullPath"_s).split(u'\n', Qt::SkipEmptyParts))
            QVERIFY2(QFile::exists(path), qPrintable(path));
}

QString TestArchiving::fakePgDump(const QString& body)
{
    // Placed in the test's folder, so cleanup() removes it with the rest. A second call in one
    // test replaces the first script.
    const QString path = m_dir->filePath(u"pg_dump"_s);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write((u"#!/bin/sh\n"_s + body + u"\n"_s).toUtf8());
    // Closing writes out what is still buffered; the script must be complete before a run starts
    // it.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void TestArchiving::overlappingRunsKeepTheNewestArchive()
{
    m_run->store.store->insert(u"sysvars"_s, {{u"name"_s, u"EnableMultiThread"_s}, {u"valbool"_s, true}});
    m_run->dma.RefreshSysvars();
    const QString gate = m_dir->filePath(u"gate"_s);
    // Both runs wait at their pre-command until both have started, then name their archives.
    const qint64 id = addArchiveTask(
        {}, {u"readme.txt"_s}, {},
        {{u"Arhive_MaxCount"_s, 1},
         {u"CommandPre"_s,
          u"echo x >> '%1'; while [ $(wc -l < '%1') -lt 2 ]; do sleep 0.05; done"_s.arg(gate)}});
    m_run->dma.RefreshTasks();
    m_run->work->AddToWorkTaskList(NewGuidString(), id, false);
    m_run->work->AddToWorkTaskList(NewGuidString(), id, false);
    m_run->work->CheckWorkTaskList();
    m_run->work->CheckWorkTaskList();
    // Both have to be running at this point. If the second waited for the first to end, the first
    // would wait at the gate until the time limit below.
    QCOMPARE(m_run->work->RunningCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(m_run->idle(), 60000);
    for (const StoreRow& record : m_run->store.rows(u"SELECT * FROM journal"_s))
        QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(record.memo(u"MessageFull"_s)));
    // One record, its file present, and one file in the folder: neither a record without a file
    // nor a file without a record came out of the overlap.
    QCOMPARE(archives(id).size(), 1);
    verifyRecordedFilesExist(id);
    QCOMPARE(QDir(m_archives).entryList(QDir::Files).size(), 1);
}

void TestArchiving::tasksSharingPrefixAndFolderKeepTheirArchives()
{
    // A copied task: the same prefix and folder, one archive kept by each.
    const qint64 first = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_MaxCount"_s, 1}});
    const qint64 second = addArchiveTask({}, {u"data.bin"_s}, {}, {{u"Arhive_MaxCount"_s, 1}});
    // The tasks draw numbers from the same folder and pass them on. The first gets 1, 3 and 2, the
    // second 2, 1 and 3, each taking a number that the other's rotation has freed. Deleting by a
    // remembered name would sooner or later hit the other task's archive.
    for (int round = 0; round < 3; ++round) {
        for (const qint64 id : {first, second}) {
            QCOMPARE(m_run->runOnce(id).integer(u"standby"_s), 0);
            m_clock.advance(60);
        }
    }
    QCOMPARE(archives(first).size(), 1);
    QCOMPARE(archives(second).size(), 1);
    verifyRecordedFilesExist(first);
    verifyRecordedFilesExist(second);
    // The contents tell whose archive it is: one task stores only readme.txt, the other only
    // data.bin.
    QCOMPARE(entries(archivePath(first)), QStringList{u"readme.txt"_s});
    QCOMPARE(entries(archivePath(second)), QStringList{u"data.bin"_s});
}

void TestArchiving::rotationDeletesOnlyFilesNoOtherRecordNeeds()
{
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_MaxCount"_s, 1}});
    const QString shared = m_archives + u"shared.zip"_s;
    const QString victim = m_dir->filePath(u"unrelated.txt"_s);
    const QString own = m_archives + u"old.zip"_s;
    for (const QString& path : {shared, victim, own})
        writeFile(path, "x");
    // Nine days before the runs of this test, so the limit of one archive makes both old records
    // of the task due for deletion.
    const QDateTime old(QDate(2026, 3, 1), QTime(10, 0));
    const auto addRecord = [&](qint64 task, const QString& name, const QString& paths, int fixed) {
        m_run->store.store->insert(u"arhivefile"_s, {{u"idtask"_s, task},
                                                     {u"FileName"_s, name},
                                                     {u"FileDateTime"_s, old},
                                                     {u"standby"_s, fixed},
                                                     {u"FileFullPath"_s, paths}});
    };
    // An old record of the task whose file a fixed record lists too, one that lists a file that is
    // not its archive (a name that once held a line break), and an ordinary old one.
    addRecord(id, u"shared.zip"_s, shared + u"\n"_s, 0);
    // This record belongs to another task id and is marked to be kept. The file may go only when
    // no record needs it any longer.
    addRecord(id + 100, u"shared.zip"_s, shared + u"\n"_s, 1);
    // Of the two paths in this record only the second ends in the recorded name "old.zip". The
    // other must not be deleted, although the record lists it.
    addRecord(id, u"old.zip"_s, victim + u"\n"_s + own + u"\n"_s, 0);
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(record.memo(u"MessageFull"_s)));
    QCOMPARE(archives(id).size(), 1);
    QVERIFY(QFile::exists(shared));
    QVERIFY(QFile::exists(victim));
    QVERIFY(!QFile::exists(own));
    verifyRecordedFilesExist(id);
}

void TestArchiving::unsafePrefixesStayInTheArchiveFolder_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("name");
    // The characters are dropped and not replaced. A line break kept in the name would also split
    // its entry in FileFullPath, where each line is taken for a path of its own.
    QTest::newRow("line break") << u"day\nnight"_s << u"daynight_20260310(1).zip"_s;
    QTest::newRow("parent folder") << u"../../escape"_s << u"escape_20260310(1).zip"_s;
    QTest::newRow("slash") << u"a/b"_s << u"ab_20260310(1).zip"_s;
    QTest::newRow("control characters") << u"\u0001bell\u0007\t"_s << u"bell_20260310(1).zip"_s;
}

void TestArchiving::unsafePrefixesStayInTheArchiveFolder()
{
    QFETCH(QString, prefix);
    QFETCH(QString, name);
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_PrefixName"_s, prefix}});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(record.memo(u"MessageFull"_s)));
    QCOMPARE(archives(id).size(), 1);
    QCOMPARE(archives(id)[0].memo(u"FileFullPath"_s), m_archives + name + u"\n"_s);
    QCOMPARE(QDir(m_archives).entryList(QDir::Files), QStringList{name});
    // The test's folder holds only folders, so a file that landed one level above the archives
    // would show up here.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
}

void TestArchiving::fullTemporaryFolderFailsTheRun()
{
    const QString small = m_dir->filePath(u"tmp/"_s);
    QDir().mkpath(small);
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("mounting a small filesystem needs root");
    // Both rows are needed: one switches the custom temporary folder on, the other names it. With
    // it on the small disk, building the archive fails before anything is copied.
    m_run->store.store->insert(u"sysvars"_s, {{u"name"_s, u"UseTempFolder"_s}, {u"valbool"_s, true}});
    m_run->store.store->insert(u"sysvars"_s, {{u"name"_s, u"TempFolder"_s}, {u"valstr"_s, small}});
    writeFile(m_source + u"large.bin"_s, randomBytes(3 * 1024 * 1024, 9));
    const qint64 id = addArchiveTask({{u"ZIP_CompressLevel"_s, 0}}, {u"*.bin"_s, u"*.txt"_s});
    const StoreRow record = m_run->runOnce(id);
    // Listed before unmounting and checked after it, so the folder is released whatever the
    // outcome. Nothing of the unfinished archive may remain on a disk that is already full.
    const QStringList left = QDir(small).entryList(QDir::Files | QDir::Hidden);
    ::umount(QFile::encodeName(small).constData());
    QCOMPARE(record.integer(u"standby"_s), 1);
    QVERIFY2(record.memo(u"MessageFull"_s).contains(u"No space left on device"_s),
             qPrintable(record.memo(u"MessageFull"_s)));
    // The full folder is named once, in a line that reads as one.
    QCOMPARE(record.memo(u"MessageFull"_s).count(small), 1);
    QVERIFY(!record.memo(u"MessageFull"_s).contains(u" . "_s));
    QVERIFY(archives(id).isEmpty());
    QVERIFY(QDir(m_archives).isEmpty());
    QCOMPARE(left, QStringList());
}

void TestArchiving::namesThatAreNotUtf8AreArchived()
{
    const QByteArray source = QFile::encodeName(m_source);
    // "Привет.txt" and the folder "Отчёт" written by a CP1251 system, and a name with a byte that
    // is not CP1251 either.
    const QByteArray cp1251File = source + "\xcf\xf0\xe8\xe2\xe5\xf2.txt";
    const QByteArray cp1251Folder = source + "\xce\xf2\xf7\xb8\xf2";
    // 0x98 is the one byte to which CP1251 assigns no character, so it is expected as U+FFFD in
    // the archive, with the rest of the name intact.
    const QByteArray broken = source + "bad\x98name.txt";
    QCOMPARE(::mkdir(cp1251Folder.constData(), 0755), 0);
    for (const QByteArray& path : {cp1251File, QByteArray(cp1251Folder + "/inner.txt"), broken}) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        // Each file contains its own path in the original bytes. What is extracted later thus
        // proves that the right file was read and not just that the right name was stored.
        QCOMPARE(::write(fd, path.constData(), size_t(path.size())), ssize_t(path.size()));
        ::close(fd);
    }
    const qint64 id = addArchiveTask({}, {u"*.txt"_s});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(record.memo(u"MessageFull"_s)));
    const QStringList stored = entries(archivePath(id));
    QVERIFY2(stored.contains(u"Привет.txt"_s), qPrintable(stored.join(u", "_s)));
    QVERIFY2(stored.contains(u"Отчёт/inner.txt"_s), qPrintable(stored.join(u", "_s)));
    QVERIFY2(stored.contains(u"bad\uFFFDname.txt"_s), qPrintable(stored.join(u", "_s)));
    const QString text = record.memo(u"MessageFull"_s);
    // The folder is reported under its own name, so someone reading the journal can find each
    // place where the stored name differs from the one on disk.
    for (const QString& name : {u"Привет.txt"_s, u"Отчёт"_s, u"bad\uFFFDname.txt"_s})
        QVERIFY2(text.contains(u"Имя не в кодировке UTF-8, записано как "_s + m_source + name + u"\n"_s),
                 qPrintable(text));
    // The contents are the files' own.
    const QString out = m_dir->filePath(u"out"_s);
    QCOMPARE(tool(u"7z"_s, {u"x"_s, u"-o"_s + out, archivePath(id)}).code, 0);
    QFile inner(out + u"/Отчёт/inner.txt"_s);
    QVERIFY(inner.open(QIODevice::ReadOnly));
    QCOMPARE(inner.readAll(), QByteArray(cp1251Folder + "/inner.txt"));
}

void TestArchiving::missingSourceFolderKeepsTheBackups_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("folder gone") << u"gone"_s;
    QTest::newRow("link loop") << u"loop"_s;
}

void TestArchiving::missingSourceFolderKeepsTheBackups()
{
    QFETCH(QString, how);
    const qint64 id = addArchiveTask({}, {u"*"_s}, {}, {{u"Arhive_MaxCount"_s, 2}});
    for (int run = 0; run < 2; ++run) {
        QCOMPARE(m_run->runOnce(id).integer(u"standby"_s), 0);
        m_clock.advance(60);
    }
    QVERIFY(QDir(m_source).removeRecursively());
    if (how == u"loop"_s) {
        // The slash at the end has to go, since a link cannot be created under a name that ends in
        // one. The two links then lead to each other, and opening the folder fails with an error
        // other than "not found".
        const QString folder = QDir::cleanPath(m_source);
        QVERIFY(QFile::link(folder + u"-other"_s, folder));
        QVERIFY(QFile::link(folder, folder + u"-other"_s));
    }
    // Two failed runs against a limit of two: if each counted as a backup, both good archives
    // would be gone after them.
    for (int run = 0; run < 2; ++run) {
        const StoreRow record = m_run->runOnce(id);
        QCOMPARE(record.integer(u"standby"_s), 1);
        QVERIFY2(record.memo(u"MessageFull"_s).contains(u"Архив не создан."_s),
                 qPrintable(record.memo(u"MessageFull"_s)));
        m_clock.advance(60);
    }
    QCOMPARE(archives(id).size(), 2);
    verifyRecordedFilesExist(id);
    QCOMPARE(QDir(m_archives).entryList(QDir::Files),
             (QStringList{u"base_20260310(1).zip"_s, u"base_20260310(2).zip"_s}));
}

void TestArchiving::specialFilesAreNeverOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("failed");
    // Pipes and sockets hold no contents to back up, so they are skipped with a note and the run
    // still succeeds. A device under the name of a file counts as a failure.
    QTest::newRow("a named pipe") << u"fifo"_s << u"Пропущен именованный канал %1"_s << false;
    QTest::newRow("a socket") << u"socket"_s << u"Пропущен сокет %1"_s << false;
    QTest::newRow("a device") << u"device"_s << u"%1: не является обычным файлом"_s << true;
}

void TestArchiving::specialFilesAreNeverOpened()
{
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QFETCH(bool, failed);
    const QString path = m_source + u"special.txt"_s;
    const QByteArray local = QFile::encodeName(path);
    // A writer waiting on a FIFO goes on only when someone opens it for reading.
    std::atomic<bool> opened = false;
    std::thread writer;
    int socketFd = -1;
    if (kind == u"fifo"_s) {
        QCOMPARE(::mkfifo(local.constData(), 0644), 0);
        // Opening a pipe for writing blocks until there is a reader, so the thread stays in open()
        // unless the run opens the pipe, and the flag then tells.
        writer = std::thread([&] {
            const int fd = ::open(local.constData(), O_WRONLY);
            opened = true;
            if (fd >= 0)
                ::close(fd);
        });
    } else if (kind == u"socket"_s) {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The comparison is strict to leave room for the terminating zero, which the zeroed
        // structure already supplies.
        QVERIFY(size_t(local.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, local.constData(), size_t(local.size()));
        QCOMPARE(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    } else {
        // A link, so the run must judge what it leads to and not the link itself.
        QVERIFY(QFile::link(u"/dev/null"_s, path));
    }
    const qint64 id = addArchiveTask({}, {u"*.txt"_s});
    const StoreRow record = m_run->runOnce(id);
    if (writer.joinable()) {
        // If the run did open the pipe, the writer has just been woken; the wait gives it time to
        // set the flag before it is read.
        QTest::qWait(200);
        const bool openedByTheRun = opened;
        // This open lets the writer go on, so the flag has to be read before it. Without
        // O_NONBLOCK the call could block in turn if the writer had already left. The check waits
        // until after join(), since leaving the test with a thread still joinable would end the
        // program.
        const int release = ::open(local.constData(), O_RDONLY | O_NONBLOCK);
        writer.join();
        ::close(release);
        QVERIFY(!openedByTheRun);
    }
    if (socketFd >= 0)
        ::close(socketFd);
    QVERIFY2(record.memo(u"MessageFull"_s).contains(line.arg(path) + u"\n"_s),
             qPrintable(record.memo(u"MessageFull"_s)));
    QCOMPARE(record.integer(u"standby"_s) != 0, failed);
    QCOMPARE(entries(archivePath(id)), QStringList{u"readme.txt"_s});
}

void TestArchiving::temporaryFilesArePrivate()
{
    const QString modes = m_dir->filePath(u"modes"_s);
    // The dump file as pg_dump finds it, and the archive being built while the dump runs.
    const qint64 id = addArchiveTask(
        postgresSettings(u"x"_s, u"db"_s).set(u"PGRES_pg_dump"_s, m_dir->filePath(u"pg_dump"_s)));
    fakePgDump(u"stat -c %a \"${13}\" >> '%1'; for f in \"$(dirname \"${13}\")\"/mst-%2-*.zip; do "
               u"stat -c %a \"$f\" >> '%1'; done; echo dump > \"${13}\""_s.arg(modes)
                   .arg(id));
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(record.memo(u"MessageFull"_s)));
    QFile file(modes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Exactly two lines: the dump file, which exists with its mode set before pg_dump starts, and
    // the one archive being built beside it. Both hold data that other users of the computer may
    // not be allowed to read.
    QCOMPARE(file.readAll(), QByteArray("600\n600\n"));
    QVERIFY(entries(archivePath(id)).contains(u"db.backup"_s));
}

void TestArchiving::stopDuringTheDumpIsJournaled()
{
    const QString started = m_dir->filePath(u"started"_s);
    const qint64 id =
        addArchiveTask(postgresSettings(u"x"_s, u"db"_s)
                           .set(u"PGRES_pg_dump"_s, fakePgDump(u"touch '%1'; exec sleep 60"_s.arg(started))),
                       {u"readme.txt"_s}, {}, {{u"CommandPost"_s, u"touch '%1-post'"_s.arg(started)}});
    const std::optional<StoreRow> stopped = m_run->runAndStop(id, [&] { return QFile::exists(started); });
    QVERIFY(stopped);
    const StoreRow& record = *stopped;
    QCOMPARE(record.integer(u"standby"_s), 1);
    const QString text = record.memo(u"MessageFull"_s);
    QVERIFY2(
        text.contains(u" прервано.\nЗапрос прекращения выполнение задачи (требование пользователя). \n"_s),
        qPrintable(text));
    QVERIFY(archives(id).isEmpty());
    // The command meant for the end of the task must not run once the user has stopped it.
    QVERIFY(!QFile::exists(started + u"-post"_s));
}

void TestArchiving::partialCopiesOfAKilledRunAreRemoved()
{
    const QString copies = m_dir->filePath(u"copies/"_s);
    QDir().mkpath(copies);
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_CopyArhiv"_s, true}});
    m_run->store.store->insert(u"arhivepathcopy"_s, {{u"idtask"_s, id}, {u"name"_s, copies}});
    // The process id of an Agent that is gone.
    QProcess ended;
    ended.start(u"true"_s);
    QVERIFY(ended.waitForStarted());
    // Read while QProcess still has the process as running; afterwards it gives 0. Waiting for the
    // end below makes sure that the number belongs to no living process when the run looks at it.
    const qint64 deadPid = ended.processId();
    QVERIFY(ended.waitForFinished());
    // A partial copy of this computer's Agent names the computer, the task and the process.
    QString ours = TempFiles::PartialCopyPrefix(id);
    // The prefix contains the id of this process, whose copies would count as being in progress.
    // Putting the dead one in its place gives the name that a killed Agent would have left.
    ours.replace(u"-%1-"_s.arg(::getpid()), u"-%1-"_s.arg(deadPid));
    QString otherTask = TempFiles::PartialCopyPrefix(id + 1);
    otherTask.replace(u"-%1-"_s.arg(::getpid()), u"-%1-"_s.arg(deadPid));
    const struct
    {
        QString name;
        bool removed;
    } leftovers[] = {
        {ours + u"Ab12Cd"_s, true},
        {otherTask + u"Ab12Cd"_s, false}, // another task's run clears its own
        {u".mst-other_server-%1-%2-Ab12Cd"_s.arg(id).arg(deadPid),
         false},                                                  // another server's copy in progress
        {u"mst-%1-%2-archive.zip"_s.arg(id).arg(deadPid), false}, // not a partial copy at all
    };
    // The same names go into the main and the duplicate folder, as a run may be killed while
    // writing to either.
    for (const QString& folder : {m_archives, copies})
        for (const auto& leftover : leftovers)
            writeFile(folder + leftover.name, QByteArray(1000, 'p'));
    QCOMPARE(m_run->runOnce(id).integer(u"standby"_s), 0);
    for (const QString& folder : {m_archives, copies})
        for (const auto& leftover : leftovers)
            QVERIFY2(QFile::exists(folder + leftover.name) != leftover.removed, qPrintable(leftover.name));
}

void TestArchiving::namesThatReadAlikeAreNotLostSilently()
{
    // "Привет.txt" once in UTF-8 and once in CP1251: both read the same.
    writeFile(m_source + u"Привет.txt"_s, "utf-8");
    const QByteArray cp1251 = QFile::encodeName(m_source) + "\xcf\xf0\xe8\xe2\xe5\xf2.txt";
    const int fd = ::open(cp1251.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    // A CP1251 name that takes more than 255 bytes once converted.
    const QByteArray longName = QFile::encodeName(m_source) + QByteArray(200, '\xff') + ".txt";
    const int longFd = ::open(longName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(longFd >= 0);
    ::close(longFd);
    const qint64 id = addArchiveTask({}, {u"*.txt"_s});
    const StoreRow record = m_run->runOnce(id);
    const QString text = record.memo(u"MessageFull"_s);
    QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(text));
    // Both are kept; the journal says which took the number, and under which name the other is.
    QVERIFY2(text.contains(u"\nФайл "_s + m_source +
                           u"Привет.txt записан в архив как Привет (2).txt: имя "
                           u"Привет.txt уже занято файлом "_s +
                           m_source + u"Привет.txt\n"_s),
             qPrintable(text));
    // 125 letters of two bytes and ".txt" make 254 bytes. One letter more would give 256, over the
    // limit of 255, so the name is cut between letters and keeps its extension.
    const QString shortened = QString(125, QChar(0x044f)) + u".txt"_s;
    QVERIFY(text.contains(u"\nИмя файла "_s + m_source + QString(200, QChar(0x044f)) +
                          u".txt длиннее 255 байт в UTF-8, в архиве сокращено до "_s + shortened + u"\n"_s));
    QCOMPARE(entries(archivePath(id)),
             (QStringList{u"readme.txt"_s, u"Привет (2).txt"_s, u"Привет.txt"_s, shortened}));
    // Every name restores with a standard tool.
    const QString restored = m_dir->filePath(u"restored"_s);
    QCOMPARE(tool(u"7z"_s, {u"x"_s, u"-o"_s + restored, archivePath(id)}).code, 0);
    // Two names that were stored alike would overwrite each other on extraction and leave fewer
    // than four files.
    QCOMPARE(QDir(restored).entryList(QDir::Files).size(), 4);
}

void TestArchiving::noFileFoundKeepsTheBackups_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("dump");
    QTest::addColumn<bool>("archived");
    QTest::newRow("nothing matches") << u"*.gone"_s << false << false;
    QTest::newRow("no mask") << QString() << false << false;
    QTest::newRow("nothing matches, but a dump") << u"*.gone"_s << true << true;
}

void TestArchiving::noFileFoundKeepsTheBackups()
{
    QFETCH(QString, mask);
    QFETCH(bool, dump);
    QFETCH(bool, archived);
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_MaxCount"_s, 1}});
    QCOMPARE(m_run->runOnce(id).integer(u"standby"_s), 0);
    m_clock.advance(60);
    // The same task once its files are gone: only the mask changes.
    m_run->store.store->execute(u"DELETE FROM filemaskinclude"_s);
    if (!mask.isEmpty())
        m_run->store.store->execute(
            u"INSERT INTO filemaskinclude (idtaskarhcomon, name) SELECT id, :mask FROM taskarhcomon"_s,
            {{u"mask"_s, mask}});
    if (dump) {
        m_run->store.store->update(u"taskarhcomon"_s,
                                   postgresSettings(QString::fromLatin1(PgCluster::Password), u"postgres"_s),
                                   u"idtask = :id"_s, {{u"id"_s, id}});
    }
    const StoreRow record = m_run->runOnce(id);
    // The run counts as failed even in the row with a dump: files were asked for and none were
    // found.
    QCOMPARE(record.integer(u"standby"_s), 1);
    QVERIFY2(
        record.memo(u"MessageFull"_s).contains(u"Ошибка! Не найдено ни одного файла для архивирования."_s),
        qPrintable(record.memo(u"MessageFull"_s)));
    QCOMPARE(archives(id).size(), 1);
    verifyRecordedFilesExist(id);
    // Without a dump nothing new is made, and number 1 survives the limit of one. With a dump the
    // new archive has something in it, so it is kept as number 2 and replaces the first.
    QCOMPARE(archives(id)[0].text(u"FileName"_s),
             archived ? u"base_20260310(2).zip"_s : u"base_20260310(1).zip"_s);
    if (archived)
        QCOMPARE(entries(archivePath(id)), QStringList{u"postgres.backup"_s});
}

void TestArchiving::archiveFolderMustBeAFullPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("line");
    // Blanks alone count as no folder. The relative name in the next row is refused, because it
    // would depend on the folder in which the Agent happens to be started.
    QTest::newRow("not set") << u"  "_s << u"\nОшибка! Не указан каталог архивов\n"_s;
    QTest::newRow("relative") << u"archives"_s
                              << u"\nОшибка! Каталог архивов archives/ задан не полным путем\n"_s;
}

void TestArchiving::archiveFolderMustBeAFullPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, line);
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_Path"_s, folder}});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 1);
    QVERIFY2(record.memo(u"MessageFull"_s).contains(line), qPrintable(record.memo(u"MessageFull"_s)));
    QVERIFY(archives(id).isEmpty());
    // A relative path would have been resolved against the current folder, so this is where a
    // stray archive would lie.
    QVERIFY(QDir::current().entryList({u"base_*.zip"_s}, QDir::Files).isEmpty());
}

void TestArchiving::linksCarryNoOtherOwnersFile()
{
    if (::geteuid() != 0)
        QSKIP("giving a link another owner needs root");
    // A root-only file, a link to it that a user made in the backed-up folder, and one root made.
    const QString secret = m_dir->filePath(u"secret"_s);
    writeFile(secret, "root only");
    QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(QFile::link(secret, m_source + u"users-link.txt"_s));
    // lchown() changes the owner of the link and leaves the file it leads to alone. The link now
    // has an owner other than root, while its target still belongs to root.
    QCOMPARE(::lchown(QFile::encodeName(m_source + u"users-link.txt"_s).constData(), 65534, 65534), 0);
    QVERIFY(QFile::link(secret, m_source + u"roots-link.txt"_s));
    const qint64 id = addArchiveTask({}, {u"*.txt"_s});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY(
        record.memo(u"MessageFull"_s)
            .contains(m_source + u"users-link.txt: ссылка на файл другого владельца не архивируется\n"_s));
    // The owner of a link has to match that of its target. The user's link would otherwise carry a
    // root-only file into an archive that the user may be able to read; root's own link to the
    // same file is followed.
    QCOMPARE(entries(archivePath(id)), (QStringList{u"readme.txt"_s, u"roots-link.txt"_s}));
}

// Supplies the program's main() for this test class. The generated moc code is included after it
// because the class with Q_OBJECT is defined in this source and not in a header.
MSTOWLY_TEST_MAIN(TestArchiving)
#include "tst_archiving.moc"
