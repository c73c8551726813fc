/*
 * Runs copy tasks end to end against a temporary store, a fake clock and a Python FTP server, then
 * compares the journal record, the files at the destination and the archive records. A test first
 * adds a source task with its archives, then a copy task that points at it, and runs the copy
 * task. One FTP server and one scratch folder serve the whole class, while init() gives each test
 * or data row a new store and its own numbered folders. After each of them cleanup() searches the
 * journal and the log for the FTP password.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include "agent/AgentTestSupport.h"
#include "agent/schedule/WorkTaskList.h"
#include "NetPeers.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

namespace {

const QString FtpUser = u"copier"_s;
// The space, dollar sign and quotes must reach the server unchanged for a login to work. cleanup()
// looks for this exact text.
const QString FtpPassword = u"ftp $ecret \"x\""_s;

// A failed check in here returns from this helper alone: the calling test goes on, but is counted
// as failed.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

// A file that cannot be opened reads as empty, so the caller's comparison of contents is what
// fails.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Additional copies of another task's newest archive: into a folder, and onto a real FTP server
// on loopback with the rotation of the copies there.
class TestAddCopying final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void folderCopyIsNamedByThisTask();
    void missingSourceData_data();
    void missingSourceData();
    void ftpCopyIsRegisteredAndOldCopiesRotated_data();
    void ftpCopyIsRegisteredAndOldCopiesRotated();
    void ftpFailures_data();
    void ftpFailures();
    void serverWithoutSizeQueriesForgetsOldCopies();
    void anUploadCutShortLeavesNoCopy_data();
    void anUploadCutShortLeavesNoCopy();
    void clockSteppedBackKeepsTheNewestCopies();
    void recordsOfCopiesTheServerLacksKeepNoPlace();

private:
    // The source task with one archive record per (name, content, fixed), oldest first.
    qint64 addSource(const QList<std::tuple<QString, QByteArray, bool>>& archives);
    qint64 addCopyTask(qint64 source, const StoreValues& settings, const StoreValues& task = {});
    // The copy task's own archive record, at `daysAgo`.
    void registerCopy(qint64 task, const QString& name, double daysAgo, bool fixed = false);
    QStringList ownRecords(qint64 task) const;
    // Copies onto the test's FTP server at `port`, into this round's folder, in passive mode.
    StoreValues ftpSettings(int port) const;
    // The same column name has two meanings here: in a journal record a non-zero standby is a
    // failed run, in arhivefile it marks an archive the user fixed.
    static bool failed(const StoreRow& record) { return record.integer(u"standby"_s) != 0; }
    static QString text(const StoreRow& record) { return record.memo(u"MessageFull"_s); }

    FakeClock m_clock;
    std::unique_ptr<AgentRunFixture> m_run;
    // Declared before m_ftp, so at the end the server object is destroyed before the folder it
    // serves.
    QTemporaryDir m_scratch;
    QString m_ftpRoot;
    PythonServer m_ftp;
    // Raised for each test and each data row. The server's root outlives them, so without a new
    // number the files of one round would be counted in the next.
    int m_round = 0;
    QString m_work;
};

void TestAddCopying::initTestCase()
{
    m_ftpRoot = m_scratch.filePath(u"ftp"_s);
    QVERIFY(QDir().mkpath(m_ftpRoot));
    QVERIFY(m_ftp.start(u"ftpserver.py"_s, {m_ftpRoot, FtpUser, FtpPassword}));
    QDir().mkpath(DataDir());
    writeFile(DebugFlagFile(), {}); // the log is written, and searched for passwords
}

void TestAddCopying::init()
{
    // The fixed date is what makes expected names such as copy_20260504(1).zip possible.
    m_clock.set(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
    m_run = std::make_unique<AgentRunFixture>(m_clock);
    m_work = m_scratch.filePath(u"round"_s + QString::number(++m_round));
    QDir().mkpath(m_work);
    QDir().mkpath(m_ftpRoot + u"/round"_s + QString::number(m_round));
}

void TestAddCopying::cleanup()
{
    // The text is taken while the store still exists, and checked only after the reset, so the
    // fixture is released even when the check fails.
    const QString written = JournalAndLogText(m_run->store);
    m_run.reset();
    QVERIFY2(!written.contains(FtpPassword), qPrintable(written));
}

qint64 TestAddCopying::addSource(const QList<std::tuple<QString, QByteArray, bool>>& archives)
{
    const qint64 id = m_run->store.addTask(u"source"_s, {{u"typetask"_s, 1}});
    // The first archive is as many days old as there are archives, the last one day old: two
    // archives get ages 2 and 1.
    int age = archives.size();
    for (const auto& [name, content, fixed] : archives) {
        const QString path = m_work + u"/source/"_s + name;
        // Null content gives a record whose file does not exist; empty but non-null content would
        // still create a file.
        if (!content.isNull())
            writeFile(path, content);
        // FileFullPath holds one place per line. The real file comes first and a place that does
        // not exist second, so a copy has to be made from a list in which not every line leads to
        // a file. With neither name nor content the path stays null, for a record that tells
        // nothing of its archive.
        m_run->store.store->insert(
            u"arhivefile"_s,
            {{u"idtask"_s, id},
             {u"FileName"_s, name},
             {u"FileDateTime"_s, m_clock.now().addDays(-age--)},
             {u"standby"_s, fixed ? 1 : 0},
             {u"FileFullPath"_s,
              content.isNull() && name.isEmpty() ? QString() : path + u"\n/elsewhere/"_s + name + u"\n"_s}});
    }
    return id;
}

// The task goes in first because its id links the row in taskaddcopying to it. `settings` fills
// that row, `task` the task's own one, each set after the defaults. The post command creates a
// file named "post" in the round's folder, by which a test can see that the command ran.
qint64 TestAddCopying::addCopyTask(qint64 source, const StoreValues& settings, const StoreValues& task)
{
    StoreValues taskValues{{u"typetask"_s, 8},
                           {u"Arhive_PrefixName"_s, u"copy"_s},
                           {u"CommandPost"_s, u"touch '%1'"_s.arg(m_work + u"/post"_s)}};
    for (const auto& [column, value] : task.items())
        taskValues.set(column, value);
    const qint64 id = m_run->store.addTask(u"copies"_s, taskValues);
    StoreValues row{{u"idtask"_s, id}, {u"idtasksource"_s, source}};
    for (const auto& [column, value] : settings.items())
        row.set(column, value);
    m_run->store.store->insert(u"taskaddcopying"_s, row);
    return id;
}

// Adds only the record; a test that wants the file on the server writes it separately. Days may be
// fractions: 1.5 becomes 129600 seconds, which places a copy between those of one and two days
// ago.
void TestAddCopying::registerCopy(qint64 task, const QString& name, double daysAgo, bool fixed)
{
    m_run->store.store->insert(u"arhivefile"_s,
                               {{u"idtask"_s, task},
                                {u"FileName"_s, name},
                                {u"FileDateTime"_s, m_clock.now().addSecs(-qint64(daysAgo * 86400))},
                                {u"standby"_s, fixed ? 1 : 0},
                                {u"FileFullPath"_s, name + u"\n"_s}});
}

// The path is built from the current round, so this must be called after init(). The port is a
// parameter because some tests start a second server with other options.
StoreValues TestAddCopying::ftpSettings(int port) const
{
    return {{u"typecopy"_s, 1},           {u"ftp_server"_s, u"127.0.0.1"_s},
            {u"ftp_port"_s, port},        {u"ftp_user"_s, FtpUser},
            {u"ftp_pass"_s, FtpPassword}, {u"ftp_path"_s, u"round"_s + QString::number(m_round)},
            {u"ftp_passive"_s, true}};
}

// Oldest first by recorded time. Records with equal times have no order among themselves, so tests
// that create such ties sort the names before comparing.
QStringList TestAddCopying::ownRecords(qint64 task) const
{
    QStringList names;
    for (const StoreRow& row :
         m_run->store.rows(u"SELECT FileName FROM arhivefile WHERE idtask = :id ORDER BY FileDateTime"_s,
                           {{u"id"_s, task}}))
        names << row.text(u"FileName"_s);
    return names;
}

void TestAddCopying::folderCopyIsNamedByThisTask()
{
    // The newest archive is copied although the user fixed it.
    const qint64 source =
        addSource({{u"base_20260501(1).zip"_s, "older", false}, {u"base_20260502(1).zip"_s, "newest", true}});
    const QString copies = m_work + u"/copies"_s;
    QDir().mkpath(copies);
    const qint64 id = addCopyTask(source, {{u"typecopy"_s, 0}}, {{u"Arhive_Path"_s, copies}});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(!failed(record), qPrintable(text(record)));
    // The prefix comes from this task, the date from the fake clock and the extension from the
    // source file; nothing of base_20260502 is left in the name.
    QCOMPARE(QDir(copies).entryList(QDir::Files), QStringList{u"copy_20260504(1).zip"_s});
    QCOMPARE(readAll(copies + u"/copy_20260504(1).zip"_s), QByteArray("newest"));
    QCOMPARE(ownRecords(id), QStringList{u"copy_20260504(1).zip"_s});
    QVERIFY(QFile::exists(m_work + u"/post"_s));
}

void TestAddCopying::missingSourceData_data()
{
    QTest::addColumn<QString>("name");       // of the source's record; empty: no record at all
    QTest::addColumn<QByteArray>("content"); // null: the file is not there
    QTest::addColumn<QString>("message");
    QTest::newRow("no record") << QString() << QByteArray() << u"Ошибка! Нет данных об архивах"_s;
    // An empty string that is not null: the test adds a record for it, but one without a path.
    QTest::newRow("no path") << u""_s << QByteArray() << u"Ошибка! Нет данных о последнем архиве"_s;
    // %1 is filled in by the test itself, since this table is built before init() sets the round's
    // folder.
    QTest::newRow("file gone") << u"gone.zip"_s << QByteArray()
                               << u"Ошибка! файл %1/source/gone.zip не найден"_s;
}

void TestAddCopying::missingSourceData()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    // Must ask for null, not for empty, or the "no path" row would lose its record and repeat the
    // first case.
    const qint64 source = name.isNull() ? addSource({}) : addSource({{name, content, false}});
    const QString copies = m_work + u"/copies"_s;
    QDir().mkpath(copies);
    const qint64 id = addCopyTask(source, {{u"typecopy"_s, 0}}, {{u"Arhive_Path"_s, copies}});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY(failed(record));
    QVERIFY2(text(record).contains(QString(message).replace(u"%1"_s, m_work) + u"\n"_s),
             qPrintable(text(record)));
    // A run without a source leaves neither a file nor a record of its own, so nothing later
    // counts a copy that was never made.
    QVERIFY(QDir(copies).isEmpty());
    QVERIFY(ownRecords(id).isEmpty());
}

void TestAddCopying::ftpCopyIsRegisteredAndOldCopiesRotated_data()
{
    // In passive mode the client opens the data connection, in active mode the server connects
    // back to it. Both must end in the same files and records.
    QTest::addColumn<bool>("passive");
    QTest::newRow("passive") << true;
    QTest::newRow("active") << false;
}

void TestAddCopying::ftpCopyIsRegisteredAndOldCopiesRotated()
{
    QFETCH(bool, passive);
    const QString folder = u"round"_s + QString::number(m_round);
    const QString server = m_ftpRoot + u"/"_s + folder;
    const qint64 source = addSource({{u"base.dt"_s, "the dump", false}});
    // The spaces around the address are deliberate: the run has to succeed in spite of them.
    const qint64 id = addCopyTask(source,
                                  {{u"typecopy"_s, 1},
                                   {u"ftp_server"_s, u" 127.0.0.1 "_s},
                                   {u"ftp_port"_s, m_ftp.port},
                                   {u"ftp_user"_s, FtpUser},
                                   {u"ftp_pass"_s, FtpPassword},
                                   {u"ftp_path"_s, folder},
                                   {u"ftp_passive"_s, passive}},
                                  {{u"Arhive_MaxCount"_s, 3}, {u"Arhive_PostfixName"_s, 1}});
    // Four copies of earlier runs and one the user fixed among them, all on the server: the fixed
    // one neither counts nor goes.
    registerCopy(id, u"fixed.dt"_s, 1.5, true);
    // The number in the name is the age in days, so old4 is the oldest. With the new copy there
    // are five unfixed ones against a limit of 3, and old4 and old3 have to go.
    for (int age = 4; age >= 1; --age) {
        registerCopy(id, u"old%1.dt"_s.arg(age), age);
        writeFile(server + u"/old%1.dt"_s.arg(age), "old");
    }
    writeFile(server + u"/fixed.dt"_s, "kept");

    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(!failed(record), qPrintable(text(record)));
    // With Arhive_PostfixName at 1 the name carries the full time: at 09:00:00 it is
    // copy_20260504090000.dt.
    const QString name = u"copy_"_s + m_clock.now().toString(u"yyyyMMddHHmmss"_s) + u".dt"_s;
    QVERIFY2(text(record).contains(u"Создана копия файла на FTP-сервер: "_s + name + u"\n"_s),
             qPrintable(text(record)));
    QCOMPARE(readAll(server + u"/"_s + name), QByteArray("the dump"));
    // Five unfixed copies, three kept: the two oldest go from the server and the store.
    QCOMPARE(QDir(server).entryList(QDir::Files, QDir::Name),
             (QStringList{name, u"fixed.dt"_s, u"old1.dt"_s, u"old2.dt"_s}));
    // Ordered by time, the fixed copy of 1.5 days ago stands between old2 and old1.
    QCOMPARE(ownRecords(id), (QStringList{u"old2.dt"_s, u"fixed.dt"_s, u"old1.dt"_s, name}));
    const QList<StoreRow> rows =
        m_run->store.rows(u"SELECT FileFullPath FROM arhivefile WHERE FileName = :n"_s, {{u"n"_s, name}});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].memo(u"FileFullPath"_s), name + u"\n"_s); // the bare name is its only place
}

void TestAddCopying::ftpFailures_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    // No folder is given, as the login fails before one could matter.
    QTest::newRow("wrong password") << u"wrong"_s << QString()
                                    << u"Ошибка соединения! Authentication failed."_s;
    QTest::newRow("missing folder") << FtpPassword << u"nowhere"_s
                                    << u"Ошибка смены каталога! No such file or directory."_s;
}

void TestAddCopying::ftpFailures()
{
    QFETCH(QString, password);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    const qint64 source = addSource({{u"base.dt"_s, "the dump", false}});
    const qint64 id = addCopyTask(source, {{u"typecopy"_s, 1},
                                           {u"ftp_server"_s, u"127.0.0.1"_s},
                                           {u"ftp_port"_s, m_ftp.port},
                                           {u"ftp_user"_s, FtpUser},
                                           {u"ftp_pass"_s, password},
                                           {u"ftp_path"_s, folder},
                                           {u"ftp_passive"_s, true}});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY(failed(record));
    QVERIFY2(text(record).contains(message), qPrintable(text(record)));
    // A copy that failed must not be registered, or it would take a place in later rotations.
    QVERIFY(ownRecords(id).isEmpty());
    // The post command runs after a failed copy too.
    QVERIFY(QFile::exists(m_work + u"/post"_s));
}

void TestAddCopying::serverWithoutSizeQueriesForgetsOldCopies()
{
    // A second server over the same root, so its files appear in this round's folder like those of
    // the shared one.
    PythonServer noSize;
    QVERIFY(noSize.start(u"ftpserver.py"_s, {m_ftpRoot, FtpUser, FtpPassword, u"--no-size"_s}));
    const QString folder = u"round"_s + QString::number(m_round);
    const qint64 source = addSource({{u"base.dt"_s, "the dump", false}});
    const qint64 id = addCopyTask(source,
                                  {{u"typecopy"_s, 1},
                                   {u"ftp_server"_s, u"127.0.0.1"_s},
                                   {u"ftp_port"_s, noSize.port},
                                   {u"ftp_user"_s, FtpUser},
                                   {u"ftp_pass"_s, FtpPassword},
                                   {u"ftp_path"_s, folder},
                                   {u"ftp_passive"_s, true}},
                                  {{u"Arhive_MaxCount"_s, 1}});
    // With a limit of 1 the new copy takes the only place, and this older one has to give way.
    registerCopy(id, u"old.dt"_s, 3);
    writeFile(m_ftpRoot + u"/"_s + folder + u"/old.dt"_s, "old");
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QCOMPARE(ownRecords(id).size(), 1);
    QVERIFY(!ownRecords(id).contains(u"old.dt"_s));
    // Only the record goes here. The file stays on the server, unlike in the rotation test, where
    // both are removed.
    QVERIFY(QFile::exists(m_ftpRoot + u"/"_s + folder + u"/old.dt"_s));
}

void TestAddCopying::anUploadCutShortLeavesNoCopy_data()
{
    QTest::addColumn<bool>("serverKilled"); // else stopped by the user
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("left"); // on the server; "*" stands for the copy's name
    QTest::newRow("stopped") << false << u"Ошибка выгрузки файла! Передача файла прервана клиентом\n"_s
                             << QStringList();
    // What a dead server keeps is under the upload's own name, not the copy's.
    QTest::newRow("the server killed") << true << u"Ошибка выгрузки файла! "_s << QStringList{u"*.mstpart"_s};
}

void TestAddCopying::anUploadCutShortLeavesNoCopy()
{
    QFETCH(bool, serverKilled);
    QFETCH(QString, line);
    QFETCH(QStringList, left);
    PythonServer slow;
    QVERIFY(slow.start(u"ftpserver.py"_s, {m_ftpRoot, FtpUser, FtpPassword, u"--slow"_s}));
    // 4 MiB sent to a server started with --slow, so that the transfer is still going on when it
    // is cut.
    const qint64 source = addSource({{u"big.dt"_s, QByteArray(4 * 1024 * 1024, 'x'), false}});
    const qint64 id = addCopyTask(source, ftpSettings(slow.port));
    const QDir server(m_ftpRoot + u"/round"_s + QString::number(m_round));
    // init() made the folder empty, so the first file in it, hidden or not, shows that the upload
    // has begun.
    const auto uploading = [&] { return !server.entryList(QDir::Files | QDir::Hidden).isEmpty(); };
    std::optional<StoreRow> record;
    if (serverKilled) {
        // The run is started by hand instead of through runOnce(), because the server has to be
        // killed while the run is still under way.
        m_run->dma.RefreshTasks();
        m_run->work->AddToWorkTaskList(NewGuidString(), id, false);
        m_run->work->CheckWorkTaskList();
        QTRY_VERIFY_WITH_TIMEOUT(uploading(), 10000);
        // Lets the transfer go on for a while after its file appears, so the server dies in the
        // middle of the data.
        QTest::qWait(300);
        slow.kill();
        QTRY_VERIFY_WITH_TIMEOUT(m_run->idle(), 60000);
        // The latest journal row comes first, and it is the one of this run.
        record = m_run->store.rows(u"SELECT * FROM journal ORDER BY rowid DESC"_s).first();
    } else {
        record = m_run->runAndStop(id, uploading);
    }
    QVERIFY(record);
    QVERIFY(failed(*record));
    QVERIFY2(text(*record).contains(line), qPrintable(text(*record)));
    // Counts the files that fit the expected pattern, and the next check counts all of them; equal
    // numbers mean nothing else is there. With nothing expected the filter is empty and matches
    // every file, so both checks ask for none.
    QCOMPARE(server.entryList(left.isEmpty() ? QStringList() : left, QDir::Files | QDir::Hidden).size(),
             left.size());
    QCOMPARE(server.entryList(QDir::Files | QDir::Hidden).size(), left.size());
    QVERIFY(ownRecords(id).isEmpty());
}

void TestAddCopying::clockSteppedBackKeepsTheNewestCopies()
{
    // The source's newest archive was made after the clock stepped back: its time reads earlier.
    const qint64 source = addSource({{u"base_a.dt"_s, "older", false}});
    const QString newest = m_work + u"/source/base_b.dt"_s;
    writeFile(newest, "newest");
    // Added last but dated five days ago, while base_a.dt is one day old. Choosing by date would
    // copy "older"; the order of insertion has to decide.
    m_run->store.store->insert(u"arhivefile"_s, {{u"idtask"_s, source},
                                                 {u"FileName"_s, u"base_b.dt"_s},
                                                 {u"FileDateTime"_s, m_clock.now().addDays(-5)},
                                                 {u"standby"_s, 0},
                                                 {u"FileFullPath"_s, newest + u"\n"_s}});
    const QString folder = u"round"_s + QString::number(m_round);
    const QString server = m_ftpRoot + u"/"_s + folder;
    // The time in the name gives each of the three runs a name of its own, and the limit of 2
    // forces one copy out at the third.
    const qint64 id = addCopyTask(source, ftpSettings(m_ftp.port),
                                  {{u"Arhive_MaxCount"_s, 2}, {u"Arhive_PostfixName"_s, 1}});
    QStringList names;
    // Three runs, the third in the hour the clock repeats when it steps back.
    for (const int step : {0, 600, -3600}) {
        // The runs take place at 09:00, 09:10 and 08:10, so the last copy made has the earliest
        // time in both its name and its record.
        m_clock.advance(step);
        const StoreRow record = m_run->runOnce(id);
        QVERIFY2(!failed(record), qPrintable(text(record)));
        // Built after the run but before the next step, while the clock still shows the time the
        // copy was named by.
        names << u"copy_"_s + m_clock.now().toString(u"yyyyMMddHHmmss"_s) + u".dt"_s;
    }
    QStringList expected = names.mid(1); // the first run's copy goes, the newest stays
    // Sorting gives the 08:10 name before the 09:10 one, the order in which the folder is listed.
    // Rotation by time would have removed the 08:10 copy, the newest, instead of the 09:00 one.
    expected.sort();
    QCOMPARE(QDir(server).entryList(QDir::Files, QDir::Name), expected);
    // Shows that the last run copied base_b.dt, the archive with the earlier date.
    QCOMPARE(readAll(server + u"/"_s + names.last()), QByteArray("newest"));
    QStringList kept = ownRecords(id);
    kept.sort();
    QCOMPARE(kept, expected);
}

void TestAddCopying::recordsOfCopiesTheServerLacksKeepNoPlace()
{
    const QString server = m_ftpRoot + u"/round"_s + QString::number(m_round);
    const qint64 source = addSource({{u"base.dt"_s, "the dump", false}});
    const qint64 id = addCopyTask(source, ftpSettings(m_ftp.port), {{u"Arhive_MaxCount"_s, 2}});
    // Two good copies, then two records whose Agent was killed before the copy took its name.
    for (const QString& name : {u"old2.dt"_s, u"old1.dt"_s}) {
        // Both get the same time, so only the order in which they were added makes old2 the older
        // one.
        registerCopy(id, name, 3);
        writeFile(server + u"/"_s + name, "old");
    }
    // Neither cut1 nor cut2 has a finished file on the server; cut2 has only the partial one
    // written below. If their records counted, the limit of 2 would be filled by the new copy and
    // cut2, and the good old1 would be removed.
    registerCopy(id, u"cut1.dt"_s, 2);
    registerCopy(id, u"cut2.dt"_s, 1);
    writeFile(server + u"/cut2.dt.mstpart"_s, "half");
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(!failed(record), qPrintable(text(record)));
    // Without Arhive_PostfixName the name has the date and a number in brackets instead of the
    // time.
    const QString name = u"copy_20260504(1).dt"_s;
    // Of the two places the new copy takes one and old1 the other. old2 goes as surplus, and the
    // partial file of cut2 goes as well; hidden files are listed so that no other leftover is
    // missed.
    QCOMPARE(QDir(server).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{name, u"old1.dt"_s}));
    QStringList records = ownRecords(id);
    records.sort();
    // The records must match the files on the server exactly, with both cut ones gone.
    QCOMPARE(records, (QStringList{name, u"old1.dt"_s}));
}

MSTOWLY_TEST_MAIN(TestAddCopying)
#include "tst_addcopying.moc"
