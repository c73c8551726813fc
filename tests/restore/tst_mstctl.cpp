/*
 * Runs mstctl as a separate process and checks its exit code, its output and what it leaves on
 * disk, in the store and in PostgreSQL. initTestCase lays down the store, opens it as m_dm, starts
 * the Agent and builds the source tree that file tasks archive. Cases write their tasks straight
 * into the store through m_dm and then work through ctl(), which returns the exit code and both
 * output streams. Zero is expected for success, 1 for work that failed or was refused, and 2 for a
 * wrong command line. The store is shared, so tasks of earlier cases are still there in later
 * ones.
 */
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "manager/data/DataModule.h"
#include "PeerProcess.h"
#include "PgCluster.h"
#include "shared/Paths.h"
#include "shared/StoreInstaller.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

// mstctl as an administrator uses it on a server without a desktop: against a real Agent on the
// same store, real archives and a real PostgreSQL cluster.
class TestMstctl final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runWaitsAndTellsTheResult();
    void filesComeBackByteForByte_data();
    void filesComeBackByteForByte();
    void postgresDumpRestoresIntoANewDatabase();
    void oneCDumpGoesToIbcmd();
    void oneC77UnloadIsLoadedByTheConfigurator();
    void exportImportRoundTrip();
    void usageErrorsExitWithTwo_data();
    void usageErrorsExitWithTwo();

private:
    struct Result
    {
        // Stays -1 when mstctl timed out or crashed, which matches none of the codes the tests
        // expect.
        int exit = -1;
        QString out;
        QString err;
    };
    // Run against the store of `dataDir` when given; `input` goes to standard input.
    Result ctl(const QStringList& args, const QString& dataDir = {}, const QByteArray& input = {});
    qint64 addFilesTask(const QString& name, const StoreValues& settings,
                        const QStringList& masks = {u"*"_s});

    // Declared first and so destroyed last, after the store, the Agent and the cluster that may
    // still use files in it.
    QTemporaryDir m_dir;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<PeerProcess> m_agent;
    // Made by the PostgreSQL case itself, so the other cases need no cluster.
    std::unique_ptr<PgCluster> m_pg;
    QString m_source;
    // Numbers the archive folders, so no two tasks from addFilesTask share one.
    int m_tasks = 0;
};

void TestMstctl::initTestCase()
{
    // The store has to be in place before m_dm opens it and before the Agent is started on it.
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
    m_agent = std::make_unique<PeerProcess>();
    QVERIFY(m_agent->start(QStringLiteral(MSTAGENT_PATH), {}));
    // The row of client 0 is taken as the sign that the Agent is up. Without this wait the first
    // run could be asked for before anyone is there to take it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_dm->store().query(u"SELECT * FROM clientsmslot WHERE client = 0"_s).isEmpty(),
                             10000);

    m_source = m_dir.filePath(u"source"_s);
    QVERIFY(QDir().mkpath(m_source + u"/Папка/глубже"_s));
    // A short file, a long one that packs well, and an empty one in the deepest folder, the last
    // two under Cyrillic names.
    const QList<std::pair<QString, QByteArray>> files{{u"a.txt"_s, "alpha\n"},
                                                      {u"Папка/отчет.txt"_s, QByteArray(200000, 'z')},
                                                      {u"Папка/глубже/пусто"_s, QByteArray()}};
    for (const auto& [name, content] : files) {
        QFile file(m_source + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Names from a server that once ran under CP1251 ("Привет.txt", "Отчёт/inner.txt"), and the
    // UTF-8 twin of one of them, which reads alike once converted.
    const QByteArray source = QFile::encodeName(m_source);
    // POSIX calls take a name as raw bytes. QFile would encode a QString instead, and these bytes
    // are not valid UTF-8. The folder must exist before inner.txt is created in it.
    QCOMPARE(::mkdir((source + "/\xce\xf2\xf7\xb8\xf2").constData(), 0755), 0);
    for (const QByteArray& name :
         {QByteArray("/\xcf\xf0\xe8\xe2\xe5\xf2.txt"), QByteArray("/\xce\xf2\xf7\xb8\xf2/inner.txt"),
          QByteArray("/Привет.txt")}) {
        const int fd = ::open((source + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        // Each file holds its own name, so the two that read alike after conversion still differ
        // in content, and a mix-up shows in the comparison.
        QCOMPARE(::write(fd, name.constData(), size_t(name.size())), ssize_t(name.size()));
        ::close(fd);
    }
}

void TestMstctl::cleanupTestCase()
{
    // Null when initTestCase failed before it got to the Agent. The Agent is stopped before the
    // folder is removed, first by request and after 15 seconds by force, so that it no longer
    // writes there.
    if (m_agent) {
        m_agent->process().terminate();
        if (!m_agent->waitForExit(15000))
            m_agent->kill();
    }
    // Names that are not UTF-8 are beyond Qt's own removal.
    std::error_code ignored;
    // With an error code passed in, remove_all reports failures there and does not throw.
    std::filesystem::remove_all(QFile::encodeName(m_dir.path()).toStdString(), ignored);
}

// Starts mstctl, feeds it the input and waits up to four minutes for its end. After a timeout only
// err is set, and exit keeps its -1.
TestMstctl::Result TestMstctl::ctl(const QStringList& args, const QString& dataDir, const QByteArray& input)
{
    QProcess process;
    // Without a folder the child inherits this process's environment, and with it the store of the
    // test and any variable a case has set by qputenv.
    if (!dataDir.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"MSTOWLY_DATA_DIR"_s, dataDir);
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral(MSTCTL_PATH), args);
    process.write(input);
    // Tells the child that its input has ended; a command that reads standard input to the end,
    // such as import with a dash, would otherwise wait for more.
    process.closeWriteChannel();
    Result result;
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        result.err = u"timed out"_s;
        return result;
    }
    // An exit code means something only after a normal exit, so a crash is turned into -1.
    result.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Adds a task that packs m_source into an archive folder of its own and returns the task's id. It
// relies on AppendTask to create the task's row in taskarhcomon, which is then updated and not
// inserted.
qint64 TestMstctl::addFilesTask(const QString& name, const StoreValues& settings, const QStringList& masks)
{
    const QString archives = m_dir.filePath(u"archives-%1"_s.arg(++m_tasks));
    QDir().mkpath(archives);
    // Weekly on no day: only a run asked for by hand.
    const qint64 id = m_dm->AppendTask(1, {{u"name"_s, name},
                                           {u"isgroup"_s, false},
                                           {u"typetask"_s, 1},
                                           {u"periodicity"_s, 2},
                                           {u"active"_s, true},
                                           {u"Arhive_Path"_s, archives},
                                           {u"Arhive_PrefixName"_s, u"arch"_s}});
    StoreValues values{{u"File_Arhive"_s, true}, {u"File_PathBase"_s, m_source}, {u"File_Recurs"_s, true}};
    // The caller's settings come after the defaults and replace them: the failing task overrides
    // File_PathBase, the PostgreSQL one switches File_Arhive off.
    for (const auto& [column, value] : settings.items())
        values.set(column, value);
    m_dm->store().update(u"taskarhcomon"_s, values, u"idtask = :id"_s, {{u"id"_s, id}});
    // Masks belong to the settings row and not to the task, so its own id has to be looked up. An
    // empty list of masks adds no rows.
    const qint64 settingsId =
        m_dm->store()
            .queryOne(u"SELECT id FROM taskarhcomon WHERE idtask = :id"_s, {{u"id"_s, id}})
            ->integer(u"id"_s);
    for (const QString& mask : masks)
        m_dm->store().insert(u"filemaskinclude"_s, {{u"idtaskarhcomon"_s, settingsId}, {u"name"_s, mask}});
    return id;
}

void TestMstctl::runWaitsAndTellsTheResult()
{
    const qint64 good = addFilesTask(u"Хорошая"_s, {});
    // The source folder does not exist, so the run starts but cannot succeed.
    const qint64 bad = addFilesTask(u"Плохая"_s, {{u"File_PathBase"_s, m_dir.filePath(u"нет такой"_s)}});
    // The good one is also proven by a restore within its run.
    m_dm->store().execute(u"UPDATE tasks SET VerifyRestore = 'Y' WHERE id = :id"_s, {{u"id"_s, good}});
    Result run = ctl({u"run"_s, QString::number(good), u"--wait"_s});
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    const QString goodRun =
        m_dm->store()
            .queryOne(u"SELECT MessageFull FROM journal WHERE idtask = :id"_s, {{u"id"_s, good}})
            ->memo(u"MessageFull"_s);
    // Six files: the three written through QFile, the empty one included, and the three created
    // under raw byte names.
    QVERIFY2(goodRun.contains(u"Файлы восстановлены и сверены с архивом (размеры и CRC-32): 6,"_s),
             qPrintable(goodRun));
    // This time the task is given by its name, where the run above used the id.
    run = ctl({u"run"_s, u"Плохая"_s, u"--wait"_s});
    QCOMPARE(run.exit, 1);
    QVERIFY(!run.err.isEmpty());

    const Result errors = ctl({u"journal"_s, u"--errors"_s, u"--since"_s, u"1d"_s});
    QCOMPARE(errors.exit, 0);
    const QStringList lines = errors.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // The filter must hold for each line, so one record of a successful run would fail the test.
    for (const QString& line : lines)
        QVERIFY2(line.contains(u"ОШИБКИ"_s), qPrintable(errors.out));
    QVERIFY2(errors.out.contains(u"Плохая"_s) && !errors.out.contains(u"Хорошая"_s), qPrintable(errors.out));

    const Result tasks = ctl({u"tasks"_s, u"--json"_s});
    QCOMPARE(tasks.exit, 0);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(tasks.out.toUtf8(), &parseError);
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(parseError.errorString()));
    // Results are keyed by id, so the check does not depend on the order in which tasks are
    // listed.
    QHash<qint64, QString> results;
    for (const QJsonValue& task : document.array())
        results.insert(task[u"id"_s].toInteger(), task[u"lastResult"_s].toString());
    QCOMPARE(results.value(good), u"success"_s);
    QCOMPARE(results.value(bad), u"errors"_s);

    const Result files = ctl({u"files"_s, u"Хорошая"_s});
    QCOMPARE(files.exit, 0);
    QVERIFY2(files.out.contains(u"байт"_s), qPrintable(files.out));

    const Result full = ctl({u"journal"_s, u"Хорошая"_s, u"--full"_s});
    QCOMPARE(full.exit, 0);
    QVERIFY2(full.out.contains(u"Задача : Хорошая"_s), qPrintable(full.out + full.err));

    // Records deleted meanwhile, as "Удалить все записи" does: the next run's record comes under a
    // key given again, and still ends the wait.
    m_dm->store().execute(u"DELETE FROM journal"_s);
    // A wait that looked only for keys above the last one seen would miss this record. The 120
    // seconds are less than the four minutes of ctl(), so in that case mstctl gives up by itself
    // and is not killed.
    const Result afterDeletion =
        ctl({u"run"_s, QString::number(good), u"--wait"_s, u"--timeout"_s, u"120"_s});
    QVERIFY2(afterDeletion.exit == 0, qPrintable(afterDeletion.err));
}

void TestMstctl::filesComeBackByteForByte_data()
{
    QTest::addColumn<StoreValues>("settings");
    // No settings of its own, so the defaults of addFilesTask apply.
    QTest::newRow("plain") << StoreValues{};
    // The password has a blank and Cyrillic letters, so packing and restoring must turn it into
    // the same bytes.
    QTest::newRow("AES-256") << StoreValues{{u"ZIP_UsePassword"_s, true},
                                            {u"ZIP_EncryptionMethod"_s, 2},
                                            {u"ZIP_Password"_s, u"секрет пароль"_s}};
}

void TestMstctl::filesComeBackByteForByte()
{
    QFETCH(StoreValues, settings);
    const QString name = u"Файлы %1"_s.arg(QString::fromLatin1(QTest::currentDataTag()));
    const qint64 id = addFilesTask(name, settings);
    QCOMPARE(ctl({u"run"_s, QString::number(id), u"--wait"_s}).exit, 0);
    const QString target = m_dir.filePath(u"restored-%1"_s.arg(id));
    // The password is not on the command line: restore has to take it from the task's settings in
    // the store.
    const Result restore = ctl({u"restore"_s, name, u"--to"_s, target});
    QVERIFY2(restore.exit == 0, qPrintable(restore.out + restore.err));
    QProcess diff;
    // A recursive diff ends with 0 only if both trees hold the same names and contents. A name
    // restored in converted form instead of its original bytes would be reported as missing on one
    // side and extra on the other.
    diff.start(u"diff"_s, {u"-r"_s, m_source, target});
    QVERIFY(diff.waitForFinished());
    QVERIFY2(diff.exitCode() == 0, diff.readAll().constData());

    // A second restore keeps what is there, and says so.
    const Result again = ctl({u"restore"_s, name, u"--to"_s, target});
    // Keeping files that are already there counts as success, not as a failure.
    QCOMPARE(again.exit, 0);
    QVERIFY2(again.out.contains(u"Оставлены без изменений"_s), qPrintable(again.out));

    // The restore has its own record; the task's last result is still its run's.
    const auto record = m_dm->store().queryOne(
        u"SELECT Message, standby FROM journal WHERE idtask = :id ORDER BY rowid DESC LIMIT 1"_s,
        {{u"id"_s, id}});
    QVERIFY(record);
    QCOMPARE(record->text(u"Message"_s), u"Восстановление из архива выполнено: "_s + name);
    // Had the restore's record been counted as a run, its outcome would take the place of the
    // run's here.
    QCOMPARE(m_dm->LastRunResults().value(id).state, LastResult::Success);
}

void TestMstctl::postgresDumpRestoresIntoANewDatabase()
{
    m_pg = std::make_unique<PgCluster>();
    // A machine without a usable PostgreSQL skips this case instead of failing it.
    if (!m_pg->ok())
        QSKIP(qPrintable(u"no PostgreSQL cluster: "_s + m_pg->error()));
    QVERIFY(m_pg->psql(u"CREATE DATABASE shop"_s).has_value());
    QVERIFY(
        m_pg->psql(u"CREATE TABLE items (id int, name text); INSERT INTO items SELECT g, 'вещь ' || g FROM "
                   "generate_series(1, 500) g"_s,
                   u"shop"_s)
            .has_value());
    // Turns the file task into a database dump: file packing off, SQL on, and no masks. The server
    // is given as a socket directory; the port still matters, as PostgreSQL makes it part of the
    // socket's file name.
    const qint64 id = addFilesTask(u"База"_s,
                                   {{u"File_Arhive"_s, false},
                                    {u"SQL_Arhive"_s, true},
                                    {u"SQL_Server_Type"_s, 1},
                                    {u"PGRES_pg_dump"_s, m_pg->binDirectory() + u"pg_dump"_s},
                                    {u"PGRES_Server"_s, m_pg->socketDirectory()},
                                    {u"PGRES_Port"_s, 5432},
                                    {u"PGRES_User"_s, QString::fromLatin1(PgCluster::Superuser)},
                                    {u"PGRES_Pass"_s, QString::fromLatin1(PgCluster::Password)},
                                    {u"PGRES_Base"_s, u"shop"_s}},
                                   {});
    const Result run = ctl({u"run"_s, QString::number(id), u"--wait"_s});
    QVERIFY2(run.exit == 0, qPrintable(run.err));

    // The blank in the database name checks that it reaches the PostgreSQL tools as one piece.
    Result restore = ctl({u"restore"_s, QString::number(id), u"--database"_s, u"shop copy"_s});
    QVERIFY2(restore.exit == 0, qPrintable(restore.out + restore.err));
    // The ids run from 1 to 500, so their sum is 500 * 501 / 2 = 125250. Count and sum together
    // show missing as well as doubled rows.
    QCOMPARE(m_pg->psql(u"SELECT count(*), sum(id) FROM items"_s, u"shop copy"_s).value_or(QString()),
             u"500|125250"_s);
    // A database that is there is not replaced unless asked.
    restore = ctl({u"restore"_s, QString::number(id), u"--database"_s, u"shop copy"_s});
    QCOMPARE(restore.exit, 1);
    QVERIFY2(restore.err.contains(u"уже существует"_s), qPrintable(restore.err));
    // The extra row makes the copy differ from the dump. It holds 501 rows now, so 500 after
    // --clean proves that the old content was dropped; loading on top of it would give more.
    QVERIFY(m_pg->psql(u"INSERT INTO items VALUES (9999, 'later')"_s, u"shop copy"_s).has_value());
    restore = ctl({u"restore"_s, QString::number(id), u"--database"_s, u"shop copy"_s, u"--clean"_s});
    QVERIFY2(restore.exit == 0, qPrintable(restore.out + restore.err));
    QCOMPARE(m_pg->psql(u"SELECT count(*) FROM items"_s, u"shop copy"_s).value_or(QString()), u"500"_s);

    // The tar and plain formats come back the same way (pg_restore and psql).
    for (const int format : {1, 2}) {
        // The same task is switched to another format, so it has to run again before there is a
        // dump of that kind to restore.
        m_dm->store().execute(u"UPDATE taskarhcomon SET PGRES_Format = :format WHERE idtask = :id"_s,
                              {{u"format"_s, format}, {u"id"_s, id}});
        QCOMPARE(ctl({u"run"_s, QString::number(id), u"--wait"_s}).exit, 0);
        // One database for each format, since a restore into an existing one is refused.
        const QString name = u"shop format %1"_s.arg(format);
        const Result formatted = ctl({u"restore"_s, QString::number(id), u"--database"_s, name});
        QVERIFY2(formatted.exit == 0, qPrintable(formatted.out + formatted.err));
        // The tool named in the output shows that the newly made dump was used and not one from an
        // earlier format.
        QVERIFY2(formatted.out.contains(format == 1 ? u"(pg_restore)"_s : u"(psql)"_s),
                 qPrintable(formatted.out));
        QCOMPARE(m_pg->psql(u"SELECT count(*), sum(id) FROM items"_s, name).value_or(QString()),
                 u"500|125250"_s);
    }

    // The drill restores into a scratch database and leaves none behind.
    const Result verify = ctl({u"verify"_s, QString::number(id)});
    QVERIFY2(verify.exit == 0, qPrintable(verify.out + verify.err));
    // The shop database has a single table, items, hence the 1.
    QVERIFY2(verify.out.contains(u"все таблицы дампа: 1"_s), qPrintable(verify.out));
    QCOMPARE(m_pg->psql(u"SELECT count(*) FROM pg_database WHERE datname LIKE 'mst_verify%'"_s)
                 .value_or(QString()),
             u"0"_s);
}

void TestMstctl::oneCDumpGoesToIbcmd()
{
    // A platform's install folder with 1cv8 and ibcmd, both the stand-in.
    const QString platform = m_dir.filePath(u"root/opt/1cv8/x86_64/8.3.24.1000"_s);
    QVERIFY(QDir().mkpath(platform));
    QVERIFY(QFile::link(QStringLiteral(ONECSTANDIN_PATH), platform + u"/1cv8"_s));
    QVERIFY(QFile::link(QStringLiteral(ONECSTANDIN_PATH), platform + u"/ibcmd"_s));
    const qint64 id =
        m_dm->AppendTask(1, {{u"name"_s, u"Бухгалтерия"_s}, {u"isgroup"_s, false}, {u"typetask"_s, 2}});
    // The task knows only the path of 1cv8; ibcmd has to be found next to it in the same folder.
    m_dm->store().update(u"taskbackup1c"_s, {{u"v8FileExe"_s, platform + u"/1cv8"_s}}, u"idtask = :id"_s,
                         {{u"id"_s, id}});
    // No task run makes this dump: it is written by hand and entered in arhivefile below, so the
    // case needs no backup beforehand.
    const QString dump = m_dir.filePath(u"base_20261218.dt"_s);
    QFile file(dump);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\xFF\xFF\xFF\x7F", 4) + QByteArray(600, '\0'));
    file.close();
    // FileFullPath lists the copies of one archive, each ended by CR LF. The first path given here
    // was never created.
    m_dm->store().insert(u"arhivefile"_s,
                         {{u"idtask"_s, id},
                          {u"FileName"_s, u"base_20261218.dt"_s},
                          {u"FileDateTime"_s, QDateTime::currentDateTime()},
                          {u"standby"_s, 0},
                          {u"FileFullPath"_s, m_dir.filePath(u"gone.dt"_s) + u"\r\n"_s + dump + u"\r\n"_s}});
    const QString record = m_dir.filePath(u"onec.jsonl"_s);
    qputenv("ONEC_STANDIN_RECORD", QFile::encodeName(record));
    const QString infobase = m_dir.filePath(u"новая база"_s);
    const Result restore = ctl({u"restore"_s, u"Бухгалтерия"_s, u"--to"_s, infobase});
    qunsetenv("ONEC_STANDIN_RECORD");
    QVERIFY2(restore.exit == 0, qPrintable(restore.out + restore.err));
    QFile log(record);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The record has one JSON object a line, and the first line is the first program started.
    const QJsonObject start = QJsonDocument::fromJson(log.readLine()).object();
    QCOMPARE(start[u"program"_s].toString(), u"ibcmd"_s);
    // The first copy is gone: the one that exists is restored.
    QCOMPARE(start[u"args"_s].toArray().toVariantList(),
             (QVariantList{u"infobase"_s, u"create"_s, u"--db-path="_s + infobase, u"--create-database"_s,
                           u"--restore="_s + dump}));
    // An infobase is there now: a second restore into the same folder is refused.
    QVERIFY(QFileInfo::exists(infobase + u"/1Cv8.1CD"_s));
    // The command line is correct and only the content of the folder stands in the way, so the
    // code is 1 and not 2.
    const Result again = ctl({u"restore"_s, u"Бухгалтерия"_s, u"--to"_s, infobase});
    QCOMPARE(again.exit, 1);
    QVERIFY2(again.err.contains(u"уже есть информационная база"_s), qPrintable(again.err));
}

void TestMstctl::oneC77UnloadIsLoadedByTheConfigurator()
{
    const QString configurator = m_dir.filePath(u"1Cv77/BIN/1cv7s"_s);
    QVERIFY(QDir().mkpath(QFileInfo(configurator).path()));
    QVERIFY(QFile::link(QStringLiteral(ONECSTANDIN_PATH), configurator));
    const qint64 id =
        m_dm->AppendTask(1, {{u"name"_s, u"Склад"_s}, {u"isgroup"_s, false}, {u"typetask"_s, 3}});
    // A user is set but no password, and the arguments checked below name that user after /n.
    m_dm->store().update(u"taskbackup1c"_s, {{u"v7FileExe"_s, configurator}, {u"v7User"_s, u"Админ"_s}},
                         u"idtask = :id"_s, {{u"id"_s, id}});
    const QString unload = m_dir.filePath(u"sklad_20261218.zip"_s);
    QFile file(unload);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("PK\x05\x06" + QByteArray(18, '\0'));
    file.close();
    // Again one archive entered by hand, this time with a single copy that exists.
    m_dm->store().insert(u"arhivefile"_s, {{u"idtask"_s, id},
                                           {u"FileName"_s, u"sklad_20261218.zip"_s},
                                           {u"FileDateTime"_s, QDateTime::currentDateTime()},
                                           {u"standby"_s, 0},
                                           {u"FileFullPath"_s, unload + u"\r\n"_s}});
    const QString record = m_dir.filePath(u"onec77.jsonl"_s);
    qputenv("ONEC_STANDIN_RECORD", QFile::encodeName(record));
    const QString infobase = m_dir.filePath(u"база 7.7"_s);
    const Result restore = ctl({u"restore"_s, u"Склад"_s, u"--infobase"_s, u"--to"_s, infobase});
    qunsetenv("ONEC_STANDIN_RECORD");
    QVERIFY2(restore.exit == 0, qPrintable(restore.out + restore.err));
    QFile log(record);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QJsonObject start = QJsonDocument::fromJson(log.readLine()).object();
    const QStringList args = start[u"args"_s].toVariant().toStringList();
    // Only the first five arguments are fixed here; what follows them is left open.
    QCOMPARE(args.mid(0, 5), (QStringList{u"CONFIG"_s, u"/d"_s, infobase, u"/n"_s, u"Админ"_s}));
    const QString params = start[u"params"_s].toString();
    // The load is ordered through the recorded parameters and not through an argument. The text
    // expects CR LF line ends, the section header right after LoadData=1, and the path in quotes.
    QVERIFY2(params.contains(u"\r\nLoadData=1\r\n[LoadData]\r\nLoadFromFile=\""_s + unload + u"\"\r\n"_s),
             qPrintable(params));
}

void TestMstctl::exportImportRoundTrip()
{
    // The tasks of this store (the tests' before, and one with a password), into the empty store
    // of another machine and back.
    addFilesTask(u"Выгружаемая"_s, {{u"ZIP_UsePassword"_s, true}, {u"ZIP_Password"_s, u"тайна"_s}},
                 {u"*.txt"_s});
    const Result exported = ctl({u"export"_s});
    QVERIFY2(exported.exit == 0, qPrintable(exported.err));
    QVERIFY(exported.out.contains(u"\"format\": \"mstowly-tasks\""_s));
    QTemporaryDir other;
    // Another store without tasks and without an Agent: export and import must work on it all the
    // same.
    LayDownStore(other.filePath(u"mstowly.db"_s));
    // The dash makes import read the exported text from standard input, so no file is needed
    // between the two stores.
    const Result dryRun =
        ctl({u"import"_s, u"--dry-run"_s, u"--json"_s, u"-"_s}, other.path(), exported.out.toUtf8());
    QVERIFY2(dryRun.exit == 0, qPrintable(dryRun.err));
    const QJsonObject planned = QJsonDocument::fromJson(dryRun.out.toUtf8()).object();
    // The dry run must list what it would add; the export that follows shows that it added
    // nothing.
    QVERIFY2(!planned[u"added"_s].toArray().isEmpty(), qPrintable(dryRun.out));
    const Result before = ctl({u"export"_s}, other.path());
    QVERIFY2(before.exit == 0 && !before.out.contains(u"Выгружаемая"_s),
             qPrintable(before.out)); // still empty
    const Result imported = ctl({u"import"_s, u"-"_s}, other.path(), exported.out.toUtf8());
    QVERIFY2(imported.exit == 0, qPrintable(imported.err));
    // The whole text is compared, so the test fails if import loses a field that export shows, or
    // if values or their order differ between the two stores.
    QCOMPARE(ctl({u"export"_s}, other.path()).out, exported.out);
    // The same file again changes nothing.
    const Result again = ctl({u"import"_s, u"--json"_s, u"-"_s}, other.path(), exported.out.toUtf8());
    QCOMPARE(again.exit, 0);
    const QJsonObject report = QJsonDocument::fromJson(again.out.toUtf8()).object();
    // Tasks already there have to be recognized as the same ones, or a second import would double
    // them.
    QVERIFY2(report[u"added"_s].toArray().isEmpty() && report[u"changed"_s].toArray().isEmpty(),
             qPrintable(again.out));
    // A file that is not one changes nothing and says why.
    const Result bad = ctl({u"import"_s, u"-"_s}, other.path(), "{\"format\": 1}");
    QCOMPARE(bad.exit, 1);
    // One line of explanation, not a list of follow-up errors.
    QCOMPARE(bad.err.count(u'\n'), 1);
}

void TestMstctl::usageErrorsExitWithTwo_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{u"frobnicate"_s};
    QTest::newRow("unknown option") << QStringList{u"tasks"_s, u"--colour"_s};
    // The task is given but not where to restore it, and that is expected to count as a usage
    // error whatever task 1 may be.
    QTest::newRow("restore without a target") << QStringList{u"restore"_s, u"1"_s};
    // A word is not accepted as a time span, unlike the "1d" used earlier.
    QTest::newRow("bad since") << QStringList{u"journal"_s, u"--since"_s, u"yesterday"_s};
}

void TestMstctl::usageErrorsExitWithTwo()
{
    QFETCH(QStringList, args);
    const Result result = ctl(args);
    QCOMPARE(result.exit, 2);
    QVERIFY(!result.err.isEmpty());
    // One line break means a single line of reason, without a page of help after it, so scripts
    // and logs can take it as it is.
    QCOMPARE(result.err.count(u'\n'), 1);
}

MSTOWLY_TEST_MAIN(TestMstctl)
#include "tst_mstctl.moc"
