/*
 * Runs archiving tasks end to end in throwaway folders and judges the outcome with outside
 * programs such as 7z, unzip and pg_restore. Typically a test has `addArchiveTask` store a task
 * with its settings and masks, carries it out with `runOnce`, and then checks three things: the
 * returned run record, the `arhivefile` rows and the archive on disk. `init` gives every test its
 * own folder, source tree, store fixture and fixed clock, so archive names can be written out
 * literally. The PostgreSQL cluster alone is started once and shared, so databases created in it
 * outlast the test that made them.
 */
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include "AgentTestSupport.h"
#include "PgCluster.h"
#include "TestMain.h"
#include "agent/AgentStore.h"
#include "agent/WorkTaskList.h"
#include "agent/tasks/SqlDump.h"
#include "shared/SystemInfo.h"

using namespace Qt::StringLiterals;

namespace {

struct ToolResult
{
    // Stays -1 when the program did not finish, so a missing or hanging tool cannot pass for exit
    // code 0.
    int code = -1;
    QString output;
};

// An independent ZIP reader (7z, unzip) or another outside tool.
ToolResult tool(const QString& program, const QStringList& args, const QString& workingDir = {})
{
    QProcess process;
    // Errors and normal output land in one text, so a failed check can print whatever the tool
    // said.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, args);
    // A tool that asks for a password meets end of input here instead of waiting until the
    // five-minute limit below.
    process.closeWriteChannel();
    if (!process.waitForFinished(300000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// Creates missing parent folders first, so a path like docs/deep/notes.tmp needs no preparation.
// By default a failed QVERIFY returns from this helper alone: the test is marked failed, but its
// next statement still runs.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

// Gives the same bytes for the same seed, and bytes that hardly compress. The size has to be a
// multiple of 4, because the buffer is filled in 32-bit words: 300000 bytes are 75000 words, and a
// remainder would stay uninitialised.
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
    QStringList args{u"l"_s, u"-slt"_s, u"-p"_s + password, archive};
    QStringList paths;
    // 7z also prints a "Path" line for the archive itself, which is skipped by comparing it with
    // the name passed in. A failed 7z call yields an empty list too, so a test that expects no
    // entries must check the archive separately.
    for (const QString& line : tool(u"7z"_s, args).output.split(u'\n'))
        if (line.startsWith(u"Path = "_s) && line.trimmed() != u"Path = "_s + archive)
            paths << line.mid(7).trimmed();
    paths.sort();
    return paths;
}

// Reports the first "Method" line only, which is enough where one setting applies to the whole
// archive. The result is empty if 7z printed no such line.
QString methodOf(const QString& archive, const QString& password = {})
{
    for (const QString& line :
         tool(u"7z"_s, {u"l"_s, u"-slt"_s, u"-p"_s + password, archive}).output.split(u'\n'))
        if (line.startsWith(u"Method = "_s))
            return line.mid(9).trimmed();
    return {};
}

} // namespace

// One object serves all tests: `m_pg` lives from `initTestCase` to the end, while `m_run`, `m_dir`
// and the two paths are replaced by `init` before each test or data row. A test may therefore
// change files, rows and the clock freely, but has to allow for databases left by earlier ones.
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
    void namesReuseFreedNumbers();
    void nameWithDateAndTime();
    void rotationSparesFixedArchives();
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

private:
    qint64 addArchiveTask(const StoreValues& settings = {}, const QStringList& include = {u"*"_s},
                          const QStringList& exclude = {}, const StoreValues& task = {});
    StoreValues postgresSettings(const QString& password, const QString& database) const;
    QList<StoreRow> archives(qint64 taskId);
    QString archivePath(qint64 taskId);

    std::unique_ptr<PgCluster> m_pg;
    // Declared ahead of `m_run`, which is constructed from it, so that it is destroyed later.
    FakeClock m_clock;
    std::unique_ptr<AgentRunFixture> m_run;
    std::unique_ptr<QTemporaryDir> m_dir;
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
    // Expected names depend on this moment: the date gives base_20260310(1).zip, and date with
    // time gives 20260310120000.
    m_clock.set(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
    m_run = std::make_unique<AgentRunFixture>(m_clock);
    m_dir = std::make_unique<QTemporaryDir>();
    m_source = m_dir->filePath(u"source/"_s);
    m_archives = m_dir->filePath(u"archives/"_s);
    QDir().mkpath(m_archives);
    // The tree mixes what archiving has to cope with: text that compresses well, random data that
    // does not, a Cyrillic name, and nested folders for the recursion and exclude masks.
    writeFile(m_source + u"readme.txt"_s, QByteArray(20000, 'a'));
    writeFile(m_source + u"data.bin"_s, randomBytes(300000, 1));
    writeFile(m_source + u"docs/отчёт.doc"_s, "report");
    writeFile(m_source + u"docs/deep/notes.tmp"_s, "temporary");
    writeFile(m_source + u"cache/x.dat"_s, "cached");
}

void TestArchiving::cleanup()
{
    // The fixture is destroyed before the folder its tasks read from and write to is deleted.
    m_run.reset();
    m_dir.reset();
}

// Writes a task as the rows the agent reads: the task itself, one settings row pointing to it by
// `idtask`, and one row per mask. The defaults archive the whole source tree recursively into
// `m_archives` with the prefix "base". The result is the task's id, which `runOnce` and `archives`
// expect, not the id of the settings row.
qint64 TestArchiving::addArchiveTask(const StoreValues& settings, const QStringList& include,
                                     const QStringList& exclude, const StoreValues& task)
{
    StoreValues taskValues{
        {u"typetask"_s, 1}, {u"Arhive_Path"_s, m_archives}, {u"Arhive_PrefixName"_s, u"base"_s}};
    // Applied after the defaults, so a caller's value wins: passing `Arhive_PrefixName` replaces
    // "base".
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
    // Masks belong to the settings row, so they carry `settingsId` and not the task's id.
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
    return {{u"SQL_Arhive"_s, true},
            {u"SQL_Server_Type"_s, 1},
            {u"PGRES_pg_dump"_s, m_pg->binDirectory() + u"pg_dump"_s},
            {u"PGRES_Server"_s, m_pg->socketDirectory()},
            {u"PGRES_Port"_s, 5432},
            {u"PGRES_User"_s, QString::fromLatin1(PgCluster::Superuser)},
            {u"PGRES_Pass"_s, password},
            {u"PGRES_Base"_s, database}};
}

// Rows come in the order they were added, so `last()` is the newest archive even when its name
// holds a reused lower number.
QList<StoreRow> TestArchiving::archives(qint64 taskId)
{
    return m_run->store.rows(u"SELECT * FROM arhivefile WHERE idtask = %1 ORDER BY rowid"_s.arg(taskId));
}

// `FileFullPath` holds one path per line, with the archive folder's copy ahead of the duplicates.
// The first line of the newest row is returned, or an empty string if nothing was registered.
QString TestArchiving::archivePath(qint64 taskId)
{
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
    // Values outside the known range must fall back instead of failing: level 7 still deflates,
    // and encryption method 5 further down still gives ZipCrypto. 7z reports "Deflate" for levels
    // 1 to 3 alike, so these rows cannot tell the levels apart.
    QTest::newRow("level 7 is normal") << 7 << false << 0 << QString() << u"Deflate"_s;
    QTest::newRow("traditional encryption") << 2 << true << 0 << u"пароль 1"_s << u"ZipCrypto Deflate"_s;
    QTest::newRow("AES-128") << 2 << true << 1 << u"secret"_s << u"AES-128 Deflate"_s;
    QTest::newRow("AES-256") << 2 << true << 2 << u" secret "_s << u"AES-256 Deflate"_s;
    QTest::newRow("method 5 is traditional") << 2 << true << 5 << u"secret"_s << u"ZipCrypto Deflate"_s;
    // Trimming leaves nothing of this password, so the archive is expected to be plain although
    // encryption is switched on.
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
    // In a run record `standby` 0 means the run had no errors and 1 that it had some; the message
    // text is printed to show which.
    QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(record.memo(u"MessageFull"_s)));
    const QString archive = archivePath(id);
    QCOMPARE(archive, m_archives + u"base_20260310(1).zip"_s);
    const QString used = password.trimmed(); // the password is used trimmed
    // Derived from the expected method, not from `usePassword`, because the row with a password of
    // blanks asks for encryption and gets none.
    const bool encrypted = expectedMethod.contains(u"Crypto"_s) || expectedMethod.contains(u"AES"_s);

    QCOMPARE(methodOf(archive, used), expectedMethod);
    const ToolResult sevenZip = tool(u"7z"_s, {u"t"_s, u"-p"_s + used, archive});
    QVERIFY2(sevenZip.code == 0, qPrintable(sevenZip.output));
    if (!expectedMethod.contains(u"AES"_s)) { // Info-ZIP unzip does not read WinZip AES
        const ToolResult unzip = tool(u"unzip"_s, {u"-t"_s, u"-P"_s, used, archive});
        QVERIFY2(unzip.code == 0, qPrintable(unzip.output));
    }
    if (encrypted) {
        // A wrong password and an empty one must both fail; otherwise the method name could
        // promise encryption that does not protect the contents.
        QVERIFY(tool(u"7z"_s, {u"t"_s, u"-pwrong"_s, archive}).code != 0);
        QVERIFY(tool(u"7z"_s, {u"t"_s, u"-p"_s, archive}).code != 0);
    }
    // The contents come back as they went in.
    const QString out = m_dir->filePath(u"out"_s);
    // A bare "-p" passes an empty password, so the same call serves archives without encryption.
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
    // Traced over the tree from `init`: recursion lets *.tmp reach docs/deep/notes.tmp and *.dat
    // reach cache/x.dat, and the two excludes then drop them, one despite its capitals and
    // backslashes. data.bin matches no include mask at all.
    const qint64 id = addArchiveTask(
        {}, {u"*.TXT"_s, u"*.txt"_s, u"docs/*.doc"_s, u"*.tmp"_s, u"*.dat"_s, outside + u"*.log"_s},
        {u"*/cache/*"_s, u"*\\DEEP\\*"_s});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 0);
    // The same mask in other case once; relative paths under the base folder; the excluded folders
    // left out also where recursion found them; a file outside the base folder under its full path.
    QStringList expected{u"docs/отчёт.doc"_s, outside.mid(1) + u"far.log"_s, u"readme.txt"_s};
    // `entries` returns a sorted list, and the place of the outside file depends on where the
    // temporary folder lies.
    expected.sort();
    QCOMPARE(entries(archivePath(id)), expected);
}

void TestArchiving::emptyArchiveIsValidAndRegistered()
{
    // With both the file part and the database part switched off there is nothing to put in, yet
    // the run must succeed and leave a registered archive.
    const qint64 id = addArchiveTask({{u"File_Arhive"_s, false}, {u"SQL_Arhive"_s, false}});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 0);
    QCOMPARE(archives(id).size(), 1);
    // The integrity test comes first because `entries` would also be empty for an archive 7z
    // cannot read.
    const ToolResult test = tool(u"7z"_s, {u"t"_s, archivePath(id)});
    QVERIFY2(test.code == 0, qPrintable(test.output));
    QVERIFY(entries(archivePath(id)).isEmpty());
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
    QCOMPARE(names, (QStringList{u"50%_off_20260310(1).zip"_s, u"50%_off_20260310(2).zip"_s,
                                 u"50%_off_20260310(3).zip"_s}));
    // Only the row is deleted here, not the file in the archive folder. Number 1 is free again
    // because no row of this task holds it, so the next run takes 1 and not 4.
    m_run->store.store->execute(u"DELETE FROM arhivefile WHERE FileName = '50%_off_20260310(1).zip'"_s);
    m_run->runOnce(id);
    QCOMPARE(archives(id).last().text(u"FileName"_s), u"50%_off_20260310(1).zip"_s);
    // Another task's names do not count.
    const qint64 other = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_PrefixName"_s, u"50%_off"_s}});
    m_run->runOnce(other);
    QCOMPARE(archives(other).last().text(u"FileName"_s), u"50%_off_20260310(1).zip"_s);
}

void TestArchiving::nameWithDateAndTime()
{
    // Postfix 1 puts the time in the name and leaves out the number in brackets. The empty prefix
    // still keeps its underscore, hence the leading one in _20260310120000.zip.
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {},
                                     {{u"Arhive_PostfixName"_s, 1}, {u"Arhive_PrefixName"_s, QString()}});
    m_run->runOnce(id);
    m_run->runOnce(id); // the same second: the same name, the file replaced, a second row
    const QList<StoreRow> rows = archives(id);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].text(u"FileName"_s), u"_20260310120000.zip"_s);
    QCOMPARE(rows[1].text(u"FileName"_s), u"_20260310120000.zip"_s);
}

void TestArchiving::rotationSparesFixedArchives()
{
    // With a limit of 2 and (1) fixed, runs two and three add (2) and (3). Run four takes the name
    // (4) before the oldest unfixed archive, (2), is removed. Run five takes the freed number 2
    // and pushes out (3), which leaves (1), (4) and (2).
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_MaxCount"_s, 2}});
    for (int run = 0; run < 4; ++run) {
        m_run->runOnce(id);
        m_clock.advance(60);
        // Only one row exists at this point, so the update needs no condition. In `arhivefile` a
        // `standby` of 1 marks a fixed archive, unlike in the run record, where it marks errors.
        if (run == 0)
            m_run->store.store->execute(u"UPDATE arhivefile SET standby = 1"_s); // the oldest is fixed
    }
    m_run->runOnce(id);
    QStringList names;
    for (const StoreRow& row : archives(id))
        names << row.text(u"FileName"_s);
    QCOMPARE(names,
             (QStringList{u"base_20260310(1).zip"_s, u"base_20260310(4).zip"_s, u"base_20260310(2).zip"_s}));
    // The folder must agree with the rows: the same three files, here in name order instead of the
    // order they were added.
    QCOMPARE(QDir(m_archives).entryList(QDir::Files),
             (QStringList{u"base_20260310(1).zip"_s, u"base_20260310(2).zip"_s, u"base_20260310(4).zip"_s}));
}

void TestArchiving::duplicateFolders()
{
    const QString copies = m_dir->filePath(u"copies/"_s);
    QDir().mkpath(copies);
    const qint64 id = addArchiveTask({}, {u"readme.txt"_s}, {}, {{u"Arhive_CopyArhiv"_s, true}});
    m_run->store.store->insert(u"arhivepathcopy"_s, {{u"idtask"_s, id}, {u"name"_s, copies}});
    m_run->store.store->insert(u"arhivepathcopy"_s,
                               {{u"idtask"_s, id}, {u"name"_s, u"/nonexistent/copies"_s}});
    // The same folder in capitals. The exact path list checked below leaves no room for a second
    // entry from this row.
    m_run->store.store->insert(u"arhivepathcopy"_s, {{u"idtask"_s, id}, {u"name"_s, copies.toUpper()}});
    const StoreRow record = m_run->runOnce(id);
    // A missing duplicate folder marks the run as having errors, but the archive and the copy that
    // worked are kept and registered.
    QCOMPARE(record.integer(u"standby"_s), 1);
    const QString text = record.memo(u"MessageFull"_s);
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
    // The reverse of a missing duplicate folder: here the main folder is the one that does not
    // exist. The registered paths must then list the duplicate alone, without the place where
    // copying failed.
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
    QCOMPARE(archives(id)[0].memo(u"FileFullPath"_s), copies + u"base_20260310(1).zip\n"_s);
}

void TestArchiving::unreadableFileAmongMany()
{
    QVERIFY(QFile::link(m_dir->filePath(u"gone"_s), m_source + u"broken.txt"_s)); // cannot be opened
    // Root can read a file whatever its permission bits say, so this second unreadable file is
    // only made for other users. The expected entries are the same in both cases.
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
    // 8 shifted left by 30 is 8 GiB; the cast keeps the shift from overflowing a 32-bit int.
    QVERIFY(file.resize(qint64(8) << 30)); // sparse: costs no disk, takes long to compress
    file.close();
    const qint64 id = addArchiveTask({{u"ZIP_CompressLevel"_s, 3}}, {u"big.img"_s});
    // Unlike `runOnce`, which hands back a finished record, these calls leave the run going in the
    // background, so the test can interrupt it.
    m_run->dma.RefreshTasks();
    m_run->work->AddToWorkTaskList(NewGuidString(), id, false);
    m_run->work->CheckWorkTaskList();
    // The archive is open: the run is adding the file.
    QTRY_VERIFY(!QDir(TempDir()).entryList({u"mst-%1-*.zip"_s.arg(id)}, QDir::Files).isEmpty());
    // Lets compression get well into the file. The next check makes sure the run is still going,
    // since stopping a finished one would prove nothing.
    QTest::qWait(300);
    QCOMPARE(m_run->work->RunningCount(), 1);
    m_run->work->StopTask(m_run->work->entries()[0].guid_task);
    // Five seconds is far less than the file should need, so the stop has to take effect in the
    // middle of it and not at its end.
    QTRY_VERIFY_WITH_TIMEOUT(m_run->work->RunningCount() == 0 && m_run->work->entries().isEmpty(), 5000);
    QTRY_COMPARE(m_run->store.rows(u"SELECT * FROM journal"_s).size(), 1);
    const QString text = m_run->store.rows(u"SELECT * FROM journal"_s)[0].memo(u"MessageFull"_s);
    QVERIFY(text.contains(
        u"\nЗапрос прекращения выполнение задачи (требование пользователя). \nСоздание архива прервано!\n"_s));
    QVERIFY(archives(id).isEmpty());
    QVERIFY(QDir(m_archives).isEmpty());
    // The pattern has no .zip ending here, so any other working file of this task would be found
    // as well.
    QVERIFY(QDir(TempDir()).entryList({u"mst-%1-*"_s.arg(id)}, QDir::Files).isEmpty()); // nothing left behind
}

void TestArchiving::fullDiskLosesNothing()
{
    const QString small = m_dir->filePath(u"small/"_s);
    QDir().mkpath(small);
    // The filesystem holds 256 KiB and the earlier file takes 64 KiB of it. That leaves at most
    // 192 KiB for an archive of 600 KiB, which is stored uncompressed and made of random bytes.
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP("mounting a small filesystem needs root");
    writeFile(small + u"earlier.zip"_s, QByteArray(64 * 1024, 'e')); // what was there stays whole
    writeFile(m_source + u"large.bin"_s, randomBytes(600 * 1024, 7));
    const qint64 id =
        addArchiveTask({{u"ZIP_CompressLevel"_s, 0}}, {u"large.bin"_s}, {}, {{u"Arhive_Path"_s, small}});
    const StoreRow record = m_run->runOnce(id);
    // Everything needed from the small filesystem is read before it is unmounted, and checked only
    // afterwards: a failed check returns from the test at once and would leave it mounted. Hidden
    // files are listed too, so a partial copy under a dotted name would show.
    const QStringList left = QDir(small).entryList(QDir::Files | QDir::Hidden);
    QFile earlier(small + u"earlier.zip"_s);
    const bool earlierWhole =
        earlier.open(QIODevice::ReadOnly) && earlier.readAll() == QByteArray(64 * 1024, 'e');
    // An open file would keep the filesystem busy and make the unmount fail.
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
    // Spread over 66 folders of 1000 files each.
    constexpr int count = 66000; // over the 65,535 entries of a plain ZIP
    for (int folder = 0; folder < 66; ++folder) {
        const QString dir = many + QString::number(folder) + u"/"_s;
        QDir().mkpath(dir);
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
    // Passing the integrity test is not enough, since an entry count cut to 16 bits would show
    // 66000 as 464. The number of files 7z saw must match exactly.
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
    // An unknown format falls back to plain SQL, so the test reads this dump as text.
    QTest::newRow("format 5 is plain SQL") << 5 << u"plain_db"_s;
    // These characters mean something to a shell. The name must reach pg_dump unchanged and also
    // appear unchanged as the dump's file name.
    QTest::newRow("quote, dollar and blank in the name") << 0 << u"it's $HOME db"_s;
}

void TestArchiving::postgresDumps()
{
    QFETCH(int, format);
    QFETCH(QString, database);
    QString quoted = database;
    quoted.replace(u'"', u"\"\""_s);
    // Several data rows use plain_db on the shared cluster, so without this the second one could
    // not create it. The result is ignored because a database that could not be dropped makes the
    // CREATE below fail.
    m_pg->psql(u"DROP DATABASE IF EXISTS \"%1\""_s.arg(quoted));
    QVERIFY(m_pg->psql(u"CREATE DATABASE \"%1\""_s.arg(quoted)).has_value());
    QVERIFY(m_pg->psql(u"CREATE TABLE backed_up (id int); INSERT INTO backed_up VALUES (42)"_s, database)
                .has_value());

    // Files are switched off so that the dump must be the only entry.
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
    // pg_restore reads the custom and tar formats but not plain SQL, which is searched as text
    // instead, including for the inserted value 42.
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
    // The file part stays switched on, so there would be files to archive. A failed dump still
    // means that no archive is registered.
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
    // The counterpart of the wrong password: a skipped file marks the run as having errors but
    // does not cost the archive, while a failed dump does.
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
    // Inside square brackets a closing bracket is doubled, so a]b becomes [a]]b]. Inside quotes
    // the apostrophe is doubled, so it's becomes 'it''s'. The log variant carries no NOFORMAT, and
    // variant 7 falls back to a full backup.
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

// Checks the text-building functions directly, so it needs neither a server nor a run.
void TestArchiving::sqlServerBackupStatements()
{
    QFETCH(int, variant);
    QFETCH(QString, statement);
    QCOMPARE(SqlServerBackupStatement(variant, u"a]b"_s, u"/tmp/it's"_s), statement);
    QCOMPARE(SqlServerDumpSuffix(7), u"_full.backup"_s);
    // Slashes become underscores, so a database name cannot lead the dump file into another
    // folder.
    QCOMPARE(DumpFileBaseName(u"../etc/x"_s), u".._etc_x"_s);
    // For these values 13 arguments come before the "--". It ends the options, so a database
    // called -db is taken as a name and not as a switch.
    QCOMPARE(PgDumpArguments(u"h"_s, 5432, u"u"_s, 2, u"/f"_s, u"-db"_s).mid(13),
             (QStringList{u"--"_s, u"-db"_s}));
}

void TestArchiving::sqlServerUnreachable()
{
    // Relies on no SQL Server answering on the loopback address. As with a failed PostgreSQL dump,
    // the files alone must not produce a registered archive.
    const qint64 id = addArchiveTask({{u"SQL_Arhive"_s, true},
                                      {u"SQL_Server_Type"_s, 0},
                                      {u"SQL_Server"_s, u"127.0.0.1"_s},
                                      {u"SQL_Authorise"_s, true},
                                      {u"SQL_User"_s, u"sa"_s},
                                      {u"SQL_Pass"_s, u"x"_s},
                                      {u"SQL_Base"_s, u"base"_s}});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 1);
    QVERIFY2(record.memo(u"MessageFull"_s).contains(u"\nОшибка при создании бэкапа MSSQL базы : . ["_s),
             qPrintable(record.memo(u"MessageFull"_s)));
    QVERIFY(archives(id).isEmpty());
}

MSTOWLY_TEST_MAIN(TestArchiving)
#include "tst_archiving.moc"
