#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTest>

#include "agent/AgentTestSupport.h"
#include "agent/FakeConnectors.h"
#include "agent/onec/LockRecords.h"
#include "agent/schedule/WorkTaskList.h"
#include "agent/tasks/LeftoverLocks.h"
#include "shared/Paths.h"
#include "shared/WineAccountRegistry.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Passwords that a run must hand to 1C:Enterprise or rac whole and write nowhere.
const QString UserPassword = u"pa$s \"w\" d"_s;
// The blank, the dollar sign and the quote are characters that a shell would split on, expand or
// strip, so a value that arrives unchanged was passed without one interpreting it.
const QString AdminPassword = u"c p$w'"_s;
// The "8.3" prefix makes platform() use the opt/1cv8 layout, and for this version the session
// tests expect rac beside the executable.
const QString PlatformVersion = u"8.3.25.1257"_s;

// One start of the 1C:Enterprise stand-in.
struct Start
{
    // starts() fills this struct by position, so the order of the fields has to match the order of
    // the values there.
    QStringList args;
    QString params;
    // The display the program saw: the one init() sets, or a virtual one that begins with a colon.
    QString display;
    QString program; // the name it was started by
    QString wine;    // the program Wine was asked to run, empty for a program started itself
};

// Makes the parent folders and replaces an existing file. A failed check in here marks the test as
// failed but returns only from this helper, so the calling test goes on.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

// Reads a recording that holds one JSON document per line, an object for a program start and an
// array for a rac call. A file that does not exist gives an empty list, which is how the tests see
// that nothing was started or called.
QList<QJsonValue> jsonLines(const QString& path)
{
    QList<QJsonValue> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    // The line break at the end of the file leaves an empty last piece, which is passed over.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) {
            // A line that does not parse, for instance one still being written while a test polls,
            // gives an empty object and so matches nothing that is searched for.
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            values << (doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
        }
    return values;
}

// Keeps the order of the array, which the tests rely on when they compare arguments by position.
QStringList strings(const QJsonArray& array)
{
    QStringList list;
    for (const QJsonValue& value : array)
        list << value.toString();
    return list;
}

} // namespace

Q_DECLARE_METATYPE(Variant)

// The 1C:Enterprise kinds run end to end through the real Agent code against stand-ins of
// 1C:Enterprise (8.x and 7.7), of the server administration client and of the connectors.
class TestOneCTasks final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other tests, while init() and cleanup() run around every test and, for
    // a test with data, around each of its rows.
    void initTestCase();
    void init();
    void cleanup();

    void dumpIsArchivedCopiedAndRotated();
    // A slot that ends in _data fills the table for the slot of the same name without that ending.
    // The columns are fetched there by name with QFETCH, so the names and types in both have to
    // agree.
    void failedChecksEndTheRunBeforePreCommands_data();
    void failedChecksEndTheRunBeforePreCommands();
    void missingDumpFailsTheRunAndPostCommandsStillRun();
    void fullTemporaryFolderIsNamedOnce();
    void oneCFailingFailsTheRunAndKeepsItsLog_data();
    void oneCFailingFailsTheRunAndKeepsItsLog();
    void hangingOneCIsEndedByAStop();
    void withoutDisplayOneCGetsAVirtualOne();

    void unload77RegistersTheInfobaseAndWritesItsParameterFile();
    void registryThatCannotBeWrittenFailsThe77Run();
    void repair77ParameterFileOfADefaultRow();
    void repair8PassesTheChosenKeys();

    void builtInTerminationEndsAndAllowsWork_data();
    void builtInTerminationEndsAndAllowsWork();
    void builtInTerminationStopsWhenOneCCannotStart();
    void terminationThatCannotApply_data();
    void terminationThatCannotApply();
    void racEndsTheSessionsOfTheInfobaseOnly();
    void racRefusalIsReportedAndTheTaskGoesOn();
    void connectorOfTheExecutablesVersionIsUsed();

    void evaluatedValueZeroFailsTheTask_data();
    void evaluatedValueZeroFailsTheTask();
    void changedConfigurationIsUpdatedOnceAndTheExchangeRepeated();
    void exchangeWithoutUpdate_data();
    void exchangeWithoutUpdate();
    void procedureSettingsAreChecked_data();
    void procedureSettingsAreChecked();
    void hangingConnectorIsAbandonedOnAStop();

    void callWithoutAWayFailsBeforeAnythingIsTouched_data();
    void callWithoutAWayFailsBeforeAnythingIsTouched();
    void processorCallsTheProcedure_data();
    void processorCallsTheProcedure();
    void processorExchangeUpdatesAChangedConfigurationOnce();

    void serverDumpHoldsTheInfobaseLocked_data();
    void serverDumpHoldsTheInfobaseLocked();
    void stoppedRunPutsTheLockBack_data();
    void stoppedRunPutsTheLockBack();
    void lockOfAKilledAgentIsPutBack_data();
    void lockOfAKilledAgentIsPutBack();
    void secondTaskSharesTheLockOfTheFirst();
    void unreachableAdministrationServerFallsBackToTheBuiltInVariant();
    void clusterThatCannotBeToldApartIsNotGuessed();
    void administrationServerAndClusterOfTheTask_data();
    void administrationServerAndClusterOfTheTask();

    void fileDumpGoesThroughIbcmdWhereThePlatformHasIt();
    void unfitDumpFailsAndKeepsTheOlderArchive_data();
    void unfitDumpFailsAndKeepsTheOlderArchive();
    void missingPiecesAreNamed_data();
    void missingPiecesAreNamed();
    void linkedExecutableFindsItsPlatformsTools();

private:
    // A 1cv8 of the version in its install folder (8.3 and later, or /opt/1C/v8.x before),
    // optionally with rac beside it.
    QString platform(const QString& version = PlatformVersion, bool withRac = false, bool withIbcmd = false);
    // The 7.7 configurator: a Windows one ("1cv7s.exe", started through the Wine stand-in on
    // PATH) or one that starts itself.
    QString configurator77(bool windows = false);
    // A task of the kind with its settings row; archive folder, pre- and post-commands set.
    qint64 addTask(int kind, const StoreValues& settings, const StoreValues& task = {});
    // Settings of a server infobase without an executable, which the caller has to add.
    StoreValues serverInfobase() const;
    // A server infobase of an 8.3 platform with rac beside it, its sessions to be ended by rac.
    StoreValues racInfobase();
    // The starts recorded in this test so far, oldest first. They add up over the runs of one
    // test.
    QList<Start> starts() const;
    QList<QStringList> racCalls() const;
    // Replaces the whole state of the simulated administration server; the runs that follow read
    // it and change it.
    void writeRacState(const QJsonObject& state);
    QJsonObject racState() const;
    // The first infobase of the first cluster, as ras keeps it now.
    QJsonObject infobaseState() const;
    // One cluster on srv:1541 whose infobase Buh has a session, its lock as ras keeps it.
    QJsonObject lockableServer(const QJsonObject& infobaseExtra = {}) const;
    // True when the pre- or post-commands of a task ran: the defaults in addTask() touch a file
    // named "pre" or "post" in m_work.
    bool ran(const char* marker) const { return QFile::exists(m_work.filePath(QString::fromLatin1(marker))); }
    // The journal keeps the outcome of a run in standby, where 0 stands for success.
    static bool failed(const StoreRow& record) { return record.integer(u"standby"_s) != 0; }
    static QString text(const StoreRow& record) { return record.memo(u"MessageFull"_s); }

    FakeClock m_clock;
    // A new fixture for each test. cleanup() searches its journal and log for passwords before it
    // drops it.
    std::unique_ptr<AgentRunFixture> m_run;
    // Kept for the whole class: the data folder of the Agent lies in it, so what is stored there
    // outlives a single test unless init() removes it.
    QTemporaryDir m_scratch;
    QTemporaryDir m_work; // one per test: record files, folders, markers
    // The archive folder of the current test, set by init() and given to each task as a default by
    // addTask().
    QString m_archives;
    // The folder of the file infobase. Its name holds Cyrillic letters and a blank, so every test
    // that passes it on also checks encoding and quoting.
    QString m_infobase;
    // Numbers the install roots, so that two platforms made in one test do not share a folder and
    // do not see each other's rac or ibcmd.
    int m_platforms = 0;
    // PATH as it was before the first init(). Each init() puts its own bin folder before this
    // value, so the folders of earlier tests do not pile up.
    const QString m_path = qEnvironmentVariable("PATH");
};

namespace {

// A connector whose connection offers the configuration's modules; each call is logged.
struct ProcedureConnector
{
    // Shared by the fake objects below, so their calls stand in one list in the order they were
    // made. It comes first because the members after it use it in their initializers.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::shared_ptr<FakeObject> connector = FakeObject::make(u"connector"_s, log);
    std::shared_ptr<FakeObject> connection = FakeObject::make(u"connection"_s, log);
    std::shared_ptr<FakeObject> exchange = FakeObject::make(u"МодульРегламентныхЗаданий"_s, log);
    std::shared_ptr<FakeObject> web = FakeObject::make(u"ПроцедурыОбменаССайтом"_s, log);
    std::shared_ptr<FakeObject> own = FakeObject::make(u"MarvossStowly"_s, log);

    // The value 1 as a default makes an evaluated call succeed, as only a 0 counts as an error.
    // The flag changed is what the connection answers to ConfigurationChanged, before and after an
    // update alike.
    explicit ProcedureConnector(const Variant& evaluated = 1, bool changed = false)
    {
        connector->returning(u"Connect"_s, ObjectOf(connection));
        // The modules hang on the connection and not on the connector, so a call reaches them only
        // after Connect has been answered.
        connection->with(u"МодульРегламентныхЗаданий"_s, ObjectOf(exchange))
            .with(u"ПроцедурыОбменаССайтом"_s, ObjectOf(web))
            .with(u"MarvossStowly"_s, ObjectOf(own))
            .returning(u"ConfigurationChanged"_s, changed);
        // Each exchange procedure gets an answer here, so a test can pick any of them through
        // v8VariantProc without preparing the fake again.
        exchange.get()
            ->returning(u"ВыполнитьОбменДаннымиДляНастройкиАвтоматическогоОбменаДанными"_s, {})
            .returning(u"ВыполнитьОбменДаннымиДляНастройкиОбмена"_s, {});
        web->returning(u"ЗаданиеОбменССайтом"_s, {});
        own->returning(u"ВычислитьКод"_s, evaluated).returning(u"ВыполнитьКод"_s, {});
    }
    // Registered under the v81 class name, although most executables here are 8.3. It is the last
    // member, so it goes first on destruction, and it must not outlast the test, since others in
    // the same process expect to find no connector.
    ScopedConnector registered{u"v81.COMConnector"_s, [c = connector] { return c; }};
};

} // namespace

void TestOneCTasks::initTestCase()
{
    // Checked once up front, so a missing package gives one clear message instead of failures in
    // the tests that run without a display.
    QVERIFY2(!QStandardPaths::findExecutable(u"xvfb-run"_s).isEmpty(), "xvfb-run is missing (package xvfb)");
    // Set before DataDir() is asked for the first time, so the database, the log and the lock
    // records go to the scratch folder and not to the user's own data.
    qputenv("XDG_DATA_HOME", m_scratch.filePath(u"xdg"_s).toUtf8());
    QDir().mkpath(DataDir());
    writeFile(DebugFlagFile(), {}); // the log is written, and searched for passwords
}

void TestOneCTasks::init()
{
    // Ends the old folder and builds a new one in the same place, so files of the previous test
    // are removed and the path changes. It comes first because every path below is derived from
    // m_work.
    m_work.~QTemporaryDir();
    // The member has to be a live object again after the explicit destructor call, as it is
    // destroyed once more together with the test class.
    new (&m_work) QTemporaryDir;
    // The clock outlives the fixture and some tests move it on. The fixed day also gives the
    // archive names their date: a dump made now is called base_20260504(1).
    m_clock.set(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
    m_run = std::make_unique<AgentRunFixture>(m_clock);
    qputenv("ONEC_STANDIN_RECORD", m_work.filePath(u"starts"_s).toUtf8());
    qputenv("RAC_STANDIN_RECORD", m_work.filePath(u"rac-calls"_s).toUtf8());
    qputenv("RAC_STANDIN_STATE", m_work.filePath(u"rac-state"_s).toUtf8());
    // The lock records lie in the data folder, which is kept between tests. A record left by a
    // failed test would make the next run lift a lock it knows nothing of.
    QDir(DataDir() + u"onec-locks"_s).removeRecursively();
    // A test that ends early at a failed check does not clean up the mode it set, so it is cleared
    // here for the next one.
    qunsetenv("ONEC_STANDIN_MODE");
    // Wine is the stand-in, and its prefix is the test's own.
    const QString bin = m_work.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::link(QStringLiteral(ONECSTANDIN_PATH), bin + u"/wine"_s));
    // The test's folder comes first, so its "wine" is found before one that is installed, while
    // the shell tools are still found behind it.
    qputenv("PATH", (bin + u":"_s + m_path).toUtf8());
    qputenv("WINEPREFIX", m_work.filePath(u"wineprefix"_s).toUtf8());
    // A display is there, as on a desktop; one test takes it away.
    qputenv("DISPLAY", ":mstowly-test");
    // The folders are only named and made here; the tests get at them through the members, or
    // through the task defaults in addTask().
    m_archives = m_work.filePath(u"archives"_s);
    m_infobase = m_work.filePath(u"Бухгалтерия base"_s);
    QVERIFY(QDir().mkpath(m_archives));
    QVERIFY(QDir().mkpath(m_infobase));
}

void TestOneCTasks::cleanup()
{
    // No password of any run reaches the journal or the log.
    const QString written = JournalAndLogText(m_run->store);
    // The text was gathered just before, because the journal can no longer be read once the
    // fixture is gone.
    m_run.reset();
    // The third password belongs to the 7.7 repair test. Since cleanup() runs after every test and
    // data row, each new test is searched as well, as long as it uses one of these three.
    for (const QString& password : {UserPassword, AdminPassword, u"7p$w"_s})
        QVERIFY2(!written.contains(password), qPrintable(u"password in the journal or log: "_s + written));
}

// Gives back the path of 1cv8 inside a folder tree shaped like a real installation, from which the
// Agent takes the version. "8.3.25.1257" gives opt/1cv8/x86_64/8.3.25.1257, while "8.2" gives
// opt/1C/v8.2/x86_64.
QString TestOneCTasks::platform(const QString& version, bool withRac, bool withIbcmd)
{
    const QString root = m_work.filePath(u"root"_s + QString::number(++m_platforms));
    const QString folder = version.startsWith(u"8.3"_s) ? root + u"/opt/1cv8/x86_64/"_s + version
                                                        : root + u"/opt/1C/v"_s + version + u"/x86_64"_s;
    QDir().mkpath(folder);
    QFile::link(QStringLiteral(ONECSTANDIN_PATH), folder + u"/1cv8"_s);
    if (withRac)
        QFile::link(QStringLiteral(RACSTANDIN_PATH), folder + u"/rac"_s);
    if (withIbcmd)
        QFile::link(QStringLiteral(ONECSTANDIN_PATH), folder + u"/ibcmd"_s);
    return folder + u"/1cv8"_s;
}

// The file ending decides how the Agent starts it: "1cv7s.exe" goes through the wine link in the
// bin folder, "1cv7s" is started directly.
QString TestOneCTasks::configurator77(bool windows)
{
    const QString folder = m_work.filePath(u"1Cv77/BIN"_s);
    QDir().mkpath(folder);
    const QString program = folder + (windows ? u"/1cv7s.exe"_s : u"/1cv7s"_s);
    QFile::link(QStringLiteral(ONECSTANDIN_PATH), program);
    return program;
}

// Stores the task row first, because the settings row needs its id. The values of the caller
// replace the defaults of the same column, so a test names only what differs.
qint64 TestOneCTasks::addTask(int kind, const StoreValues& settings, const StoreValues& task)
{
    StoreValues taskValues{{u"typetask"_s, kind},
                           {u"Arhive_Path"_s, m_archives},
                           {u"Arhive_PrefixName"_s, u"base"_s},
                           {u"CommandPre"_s, u"touch '%1'"_s.arg(m_work.filePath(u"pre"_s))},
                           {u"CommandPost"_s, u"touch '%1'"_s.arg(m_work.filePath(u"post"_s))}};
    for (const auto& [column, value] : task.items())
        taskValues.set(column, value);
    const qint64 id = m_run->store.addTask(u"1C task"_s, taskValues);
    // Kinds 2 and 3 are dumps (8 and 7.7), 9 is a procedure call, and the rest used here, 6 and 7,
    // are checks and repairs. Each group has its own settings table, and a row in the wrong one
    // would not be found by the run.
    const QString table = kind == 2 || kind == 3 ? u"taskbackup1c"_s
                          : kind == 9            ? u"taskcallproc1c"_s
                                                 : u"taskrepair1c"_s;
    // Holds just the task id and the given columns; a column that is not given is left to the
    // store.
    StoreValues row{{u"idtask"_s, id}};
    for (const auto& [column, value] : settings.items())
        row.set(column, value);
    m_run->store.store->insert(table, row);
    return id;
}

// v8VariantBase is 1 for an infobase on a server and 0 for one in a folder. The two ports differ
// on purpose: 1541 in the server string picks the cluster, while 1540 is where a connector goes
// for the server agent.
StoreValues TestOneCTasks::serverInfobase() const
{
    return {{u"v8VariantBase"_s, 1},   {u"v8NameServer"_s, u"srv:1541"_s}, {u"v8NameBase"_s, u"Buh"_s},
            {u"v8User"_s, u"Admin"_s}, {u"v8Password"_s, UserPassword},    {u"v8ServerPort"_s, 1540}};
}

// Each call makes another platform folder. The cluster administrator's name and password match
// those in lockableServer(), so with that state the administration calls are let in.
StoreValues TestOneCTasks::racInfobase()
{
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, platform(PlatformVersion, true));
    settings.set(u"v8TerminateUsers"_s, true);
    settings.set(u"v8NameAdminClusters"_s, u"cadmin"_s);
    settings.set(u"v8PassAdminClusters"_s, AdminPassword);
    return settings;
}

// Values missing from a record come back as empty texts, so Start::wine is empty for a program
// that was not started through Wine.
QList<Start> TestOneCTasks::starts() const
{
    QList<Start> list;
    for (const QJsonValue& value : jsonLines(m_work.filePath(u"starts"_s))) {
        const QJsonObject o = value.toObject();
        list.append({strings(o.value(u"args"_s).toArray()), o.value(u"params"_s).toString(),
                     o.value(u"display"_s).toString(), o.value(u"program"_s).toString(),
                     o.value(u"wine"_s).toString()});
    }
    return list;
}

// Each call is the bare argument list, with the address of the administration server as its last
// argument.
QList<QStringList> TestOneCTasks::racCalls() const
{
    QList<QStringList> calls;
    for (const QJsonValue& value : jsonLines(m_work.filePath(u"rac-calls"_s)))
        calls << strings(value.toArray());
    return calls;
}

void TestOneCTasks::writeRacState(const QJsonObject& state)
{
    writeFile(m_work.filePath(u"rac-state"_s), QJsonDocument(state).toJson());
}

// Reads the file anew each time, so it shows what the calls of a run have changed. Without a file
// it gives an empty object.
QJsonObject TestOneCTasks::racState() const
{
    QFile file(m_work.filePath(u"rac-state"_s));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QJsonObject TestOneCTasks::infobaseState() const
{
    return racState()[u"clusters"_s].toArray()[0].toObject()[u"infobases"_s].toArray()[0].toObject();
}

// A cluster with one infobase and one session, for runs that lock. The refusal text "обед" stands
// for one the administrator had set before, which has to be there again after the lock is lifted.
QJsonObject TestOneCTasks::lockableServer(const QJsonObject& infobaseExtra) const
{
    QJsonObject infobase{{u"id"_s, u"ib1"_s},
                         {u"name"_s, u"Buh"_s},
                         {u"denied-message"_s, u"обед"_s},
                         {u"sessions"_s, QJsonArray{QJsonObject{{u"session"_s, u"s1"_s},
                                                                {u"user-name"_s, u"Иванов"_s},
                                                                {u"host"_s, u"pc1"_s},
                                                                {u"app-id"_s, u"1CV8C"_s}}}}};
    // Inserting replaces a value of the same name, so a test can start from an infobase already
    // locked or can ask for a failure such as lockFails.
    for (auto it = infobaseExtra.begin(); it != infobaseExtra.end(); ++it)
        infobase.insert(it.key(), it.value());
    return QJsonObject{
        {u"user"_s, u"cadmin"_s},
        {u"password"_s, AdminPassword},
        {u"clusters"_s, QJsonArray{QJsonObject{{u"id"_s, u"c1"_s}, {u"infobases"_s, QJsonArray{infobase}}}}}};
}

// Three runs, a day apart, with room for two archives, so dump, copy, registration and rotation
// are seen together.
void TestOneCTasks::dumpIsArchivedCopiedAndRotated()
{
    const QString copies = m_work.filePath(u"copies"_s);
    QDir().mkpath(copies);
    // The blanks around the executable and the delimiter after the folder are meant: the
    // comparisons further down expect both to be gone.
    const qint64 id = addTask(2,
                              {{u"v8FileExe"_s, u" "_s + platform() + u" "_s},
                               {u"v8PathBase"_s, m_infobase + u"/"_s},
                               {u"v8User"_s, u"Admin"_s},
                               {u"v8Password"_s, UserPassword},
                               {u"v8CodePermit"_s, u"777"_s}},
                              {{u"Arhive_MaxCount"_s, 2}, {u"Arhive_CopyArhiv"_s, true}});
    // The copy folder is a row of its own that refers to the task, so it can be added only when
    // the task has its id.
    m_run->store.store->insert(u"arhivepathcopy"_s, {{u"idtask"_s, id}, {u"name"_s, copies}});

    for (int run = 0; run < 3; ++run) {
        const StoreRow record = m_run->runOnce(id);
        QVERIFY2(!failed(record), qPrintable(text(record)));
        QVERIFY(text(record).contains(u"\nВыгрузка информационной базы успешно завершена\n"_s));
        // One day in seconds, so each run archives under a new date: 4, 5 and 6 May.
        m_clock.advance(86400);
    }
    const QList<Start> list = starts();
    QCOMPARE(list.size(), 3);
    // Every value reaches 1C:Enterprise whole: the folder without its trailing delimiter, the
    // password with its blanks, quotes and "$", the permission code before the batch switches.
    const QStringList args = list[0].args;
    // The first ten arguments are compared by position because their order matters: the infobase
    // comes first, then the user and password, then the permission code.
    QCOMPARE(args.mid(0, 10), QStringList({u"CONFIG"_s, u"/F"_s, m_infobase, u"/WA-"_s, u"/n"_s, u"Admin"_s,
                                           u"/p"_s, UserPassword, u"/UC777"_s, u"/AU-"_s}));
    QCOMPARE(args.mid(10, 3),
             QStringList({u"/DisableStartupMessages"_s, u"/DisableStartupDialogs"_s, u"/Out"_s}));
    // The log path stands at 13, right after /Out, and the dump path at 15, right after this
    // switch. Both are temporary files, which the next checks rely on.
    QCOMPARE(args.value(14), u"/DumpIB"_s);
    QVERIFY(args.value(15).endsWith(u".dt"_s));
    QVERIFY(!QFile::exists(args.value(13))); // the log, collected and deleted
    QVERIFY(!QFile::exists(args.value(15))); // the temporary dump

    const QStringList archives = QDir(m_archives).entryList({u"*.dt"_s}, QDir::Files, QDir::Name);
    // The third run pushes out base_20260504(1), the oldest, and the copy folder is thinned out in
    // the same way.
    QCOMPARE(archives, QStringList({u"base_20260505(1).dt"_s, u"base_20260506(1).dt"_s}));
    QCOMPARE(QDir(copies).entryList({u"*.dt"_s}, QDir::Files, QDir::Name), archives);
    QFile dump(m_archives + u"/"_s + archives.last());
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QVERIFY(dump.readAll().contains(u"1C dump of "_s.toUtf8() + m_infobase.toUtf8() + '\n'));
    // Rotation takes the row along with the file: three archives were registered and two rows are
    // left.
    QCOMPARE(m_run->store.rows(u"SELECT * FROM arhivefile"_s).size(), 2);
    QVERIFY(ran("pre") && ran("post"));
}

// An empty exe or folder in a row means a good one, which the test fills in, so each row has
// exactly one thing wrong. The column kind is the infobase kind, not the task kind.
void TestOneCTasks::failedChecksEndTheRunBeforePreCommands_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("executable") << u"/nowhere/1cv8"_s << 0 << QString() << QString() << QString()
                                << u"Ошибка! Не верно указан исполняемый файл 1С:Предприятия /nowhere/1cv8"_s;
    // The message names the folder without the trailing delimiter, which shows that it is cut off
    // before the check.
    QTest::newRow("folder") << QString() << 0 << u"/nowhere/base/"_s << QString() << QString()
                            << u"Ошибка! Не верно указан каталог базы данных 1С:Предприятия /nowhere/base"_s;
    // The folder given here does not exist either, but for a server infobase it is not looked at,
    // so the message is about the server.
    QTest::newRow("server") << QString() << 1 << u"/nowhere"_s << QString() << u"Buh"_s
                            << u"Ошибка! Не указан кластер серверов 1С:Предприятия"_s;
    // A name made of a blank alone counts as no name.
    QTest::newRow("infobase name") << QString() << 1 << u"/nowhere"_s << u"srv"_s << u" "_s
                                   << u"Ошибка! Не указано имя базы на сервере 1С:Предприятия"_s;
}

// The checks come before any step with an effect: no program is started, and neither the pre- nor
// the post-commands run. That differs from a failure later on, after which the post-commands still
// run.
void TestOneCTasks::failedChecksEndTheRunBeforePreCommands()
{
    QFETCH(QString, exe);
    QFETCH(int, kind);
    QFETCH(QString, folder);
    QFETCH(QString, server);
    QFETCH(QString, name);
    QFETCH(QString, message);
    const qint64 id = addTask(2, {{u"v8FileExe"_s, exe.isEmpty() ? platform() : exe},
                                  {u"v8VariantBase"_s, kind},
                                  {u"v8PathBase"_s, folder.isEmpty() ? m_infobase : folder},
                                  {u"v8NameServer"_s, server},
                                  {u"v8NameBase"_s, name}});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY(failed(record));
    QVERIFY2(text(record).contains(message + u"\n"_s), qPrintable(text(record)));
    QVERIFY(starts().isEmpty());
    QVERIFY(!ran("pre"));
    QVERIFY(!ran("post"));
}

// The program runs but leaves no dump, so its exit alone must not count as success: the dump file
// itself is checked.
void TestOneCTasks::missingDumpFailsTheRunAndPostCommandsStillRun()
{
    qputenv("ONEC_STANDIN_MODE", "nodump");
    const qint64 id = addTask(2, {{u"v8FileExe"_s, platform()}, {u"v8PathBase"_s, m_infobase}});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY(failed(record));
    QVERIFY2(text(record).contains(u"Ошибка! Выгрузка 1С не годится в архив: файл выгрузки не создан\n"_s),
             qPrintable(text(record)));
    QVERIFY(ran("post"));
    QVERIFY(m_run->store.rows(u"SELECT * FROM arhivefile"_s).isEmpty());
    // Hidden files are listed too, so a half-made archive under a dotted name would not go
    // unnoticed.
    QVERIFY(QDir(m_archives).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestOneCTasks::fullTemporaryFolderIsNamedOnce()
{
    // On a tmpfs with one inode the root folder takes that inode, so creating anything in it fails
    // with "No space left on device" although the 64k are free.
    const QString small = m_work.filePath(u"small"_s);
    QDir().mkpath(small);
    // No room for one more file or folder.
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k,nr_inodes=1") != 0)
        QSKIP("mounting a small filesystem needs root");
    // Two settings work together: UseTempFolder turns the choice on and TempFolder says where,
    // which puts the dump's temporary folder on the full filesystem.
    m_run->store.store->insert(u"sysvars"_s, {{u"name"_s, u"UseTempFolder"_s}, {u"valbool"_s, true}});
    m_run->store.store->insert(u"sysvars"_s, {{u"name"_s, u"TempFolder"_s}, {u"valstr"_s, small}});
    const qint64 id = addTask(2, {{u"v8FileExe"_s, platform()}, {u"v8PathBase"_s, m_infobase}});
    // The filesystem is taken away right after the run and before the first check, since a failed
    // check returns at once and would leave it mounted.
    const StoreRow record = m_run->runOnce(id);
    ::umount(QFile::encodeName(small).constData());
    QVERIFY(failed(record));
    const QString line = u"Ошибка при содании файла выгрузки 1С: Не удалось создать временный каталог в "_s +
                         small + u"/: No space left on device\n"_s;
    QVERIFY2(text(record).contains(line), qPrintable(text(record)));
    // The path is in the error line already, so finding it once in the whole record shows that no
    // second message repeats it.
    QCOMPARE(text(record).count(small), 1);
    QVERIFY(m_run->store.rows(u"SELECT * FROM arhivefile"_s).isEmpty());
}

// Both kinds go through the same start of 1C:Enterprise; the dump also has a half-written file
// that must not be archived.
void TestOneCTasks::oneCFailingFailsTheRunAndKeepsItsLog_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("test and repair") << 6;
    QTest::newRow("dump") << 2;
}

void TestOneCTasks::oneCFailingFailsTheRunAndKeepsItsLog()
{
    // It prints its command line, password and all, writes half a dump and exits with 3.
    QFETCH(int, kind);
    qputenv("ONEC_STANDIN_MODE", "fail");
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, platform());
    // With a limit of one archive, a rotation after this failed run would have something to
    // decide, so the checks below cover it too.
    const StoreRow record = m_run->runOnce(addTask(kind, settings, {{u"Arhive_MaxCount"_s, 1}}));
    QVERIFY(failed(record));
    QVERIFY2(
        text(record).contains(u"\nКоманда системы выполнена, но вернула ошибку 3\nОшибка доступа к базе\n"_s),
        qPrintable(text(record)));
    // The log that 1C:Enterprise writes for itself enters the journal, but what it prints does
    // not, because that holds its command line with the password.
    QVERIFY(!text(record).contains(u"usage error"_s));
    // Half a dump is no archive: nothing copied, registered or rotated.
    QVERIFY(QDir(m_archives).isEmpty());
    QVERIFY(m_run->store.rows(u"SELECT * FROM arhivefile"_s).isEmpty());
    QVERIFY(ran("post"));
}

// Covers the whole chain of processes: the stop has to reach 1C:Enterprise, the xvfb-run around it
// and the X server that xvfb-run started.
void TestOneCTasks::hangingOneCIsEndedByAStop()
{
    // Lists the lock files and sockets of the X displays on this machine. Sockets are system files
    // to QDir, hence the extra filter.
    const auto displayLocks = [] {
        return QDir(u"/tmp"_s).entryList({u".X*-lock"_s}, QDir::Files | QDir::Hidden, QDir::Name) +
               QDir(u"/tmp/.X11-unix"_s).entryList(QDir::System | QDir::Files | QDir::Hidden, QDir::Name);
    };
    // The machine may have displays of its own, so the state afterwards is compared with this list
    // and not with an empty one.
    const QStringList locksBefore = displayLocks();
    qputenv("ONEC_STANDIN_MODE", "hang");
    qunsetenv("DISPLAY"); // under a virtual display, which must end with it
    const qint64 id = addTask(6, {{u"v8FileExe"_s, platform()}, {u"v8PathBase"_s, m_infobase}});
    // The recording appears when the program has started, so the stop hits a running one and not a
    // task still being prepared.
    const std::optional<StoreRow> record =
        m_run->runAndStop(id, [&] { return QFile::exists(m_work.filePath(u"starts"_s)); });
    QVERIFY(record);
    QVERIFY(failed(*record));
    QVERIFY2(text(*record).contains(u" прервано.\n"_s), qPrintable(text(*record)));
    // After a stop the post-commands are left out, whereas a run that merely failed still makes
    // them.
    QVERIFY(!ran("post"));
    // Nothing of the run is left: neither 1C:Enterprise nor xvfb-run and its display.
    const auto leftOver = [&] {
        // The search goes over whole command lines. What the run starts carries a path inside
        // m_work, so the folder name finds it without touching other programs.
        QProcess pgrep;
        pgrep.start(u"pgrep"_s, {u"-f"_s, m_work.path()});
        pgrep.waitForFinished();
        return pgrep.readAllStandardOutput().trimmed();
    };
    // The record can be there a moment before the last process is gone, so the check is repeated
    // for a while.
    QTRY_COMPARE(leftOver(), QByteArray());
    // Asked to end before it is killed, the virtual display takes its lock and socket away.
    QTRY_COMPARE(displayLocks(), locksBefore);
}

void TestOneCTasks::withoutDisplayOneCGetsAVirtualOne()
{
    // Both variables are taken away, so that neither an X11 nor a Wayland display of the desktop
    // is left to use.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    const qint64 id = addTask(6, {{u"v8FileExe"_s, platform()}, {u"v8PathBase"_s, m_infobase}});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QCOMPARE(starts().size(), 1);
    // With no display in the environment, one that begins with a colon can only be that of the
    // virtual server.
    QVERIFY(starts()[0].display.startsWith(u":"_s));
    QVERIFY(text(record).contains(u"Тестирование и исправление информационной базы завершено"_s));
}

// Follows a 7.7 dump under Wine from the command line through the parameter file to the registry,
// with every path in the form a Windows program needs.
void TestOneCTasks::unload77RegistersTheInfobaseAndWritesItsParameterFile()
{
    const QString program = configurator77(true);
    const qint64 id = addTask(
        3, {{u"v7FileExe"_s, program}, {u"v7PathBase"_s, m_infobase + u"/"_s}, {u"v7User"_s, u"Иванов"_s}});
    // The infobase folder is stored with a trailing delimiter here; the command line must show it
    // without one and the registry with one.
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(!failed(record), qPrintable(text(record)));
    // The CP1251 log enters the journal as text.
    QVERIFY(text(record).contains(u"\nВыгрузка данных успешно завершена\n"_s));

    QCOMPARE(starts().size(), 1);
    const Start start = starts()[0];
    // The Windows program runs under Wine and is handed every path on Wine's drive Z:.
    QCOMPARE(start.wine, program);
    // Wine maps the root of this system to drive Z:, so /tmp/x becomes Z:\tmp\x.
    const QString wineInfobase = u"Z:"_s + QString(m_infobase).replace(u'/', u'\\');
    // A user without a password: "/n" and the user, no "/p".
    QCOMPARE(start.args.mid(0, 5), QStringList({u"CONFIG"_s, u"/d"_s, wineInfobase, u"/n"_s, u"Иванов"_s}));
    // Six in all: the five compared above and the parameter file, so nothing was added for the
    // missing password.
    QCOMPARE(start.args.size(), 6);
    QVERIFY(start.args[5].startsWith(u"/@Z:\\"_s));
    // Undoes the mapping to look for the file on this system: from "/@Z:\tmp\x\1cv7.prm" the first
    // four characters go and the slashes are turned, which leaves /tmp/x/1cv7.prm.
    const QString parameterFile = start.args[5].mid(4).replace(u'\\', u'/');
    QVERIFY(parameterFile.endsWith(u"/1cv7.prm"_s));
    // The file is gone after the run, so its contents are taken from the recording.
    QVERIFY(!QFile::exists(parameterFile));
    const QStringList lines = start.params.split(u"\r\n"_s);
    // Seven lines of text, each ended by CR LF, and so an empty eighth piece at the end.
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[0], u"[General]"_s);
    // The paths inside the file are in Wine's form too, and quoted because a folder may hold
    // blanks.
    QVERIFY(lines[1].startsWith(u"Output=\"Z:\\"_s) && lines[1].endsWith(u"\\1cv7.log\""_s));
    QCOMPARE(lines.mid(2, 3), QStringList({u"Quit=1"_s, u"UnloadData=1"_s, u"[UnloadData]"_s}));
    QVERIFY(lines[5].startsWith(u"UnloadToFile=\"Z:\\"_s) && lines[5].endsWith(u".zip\""_s));
    QCOMPARE(lines.mid(6), QStringList({u"IncludeUserDef=1"_s, QString()}));

    const QStringList archives = QDir(m_archives).entryList({u"*.zip"_s}, QDir::Files);
    // The date is that of the fixed clock and not of the machine.
    QCOMPARE(archives, QStringList({u"base_20260504(1).zip"_s}));

    // The infobase is registered in the prefix's own registry, its folder as Wine sees it.
    WineAccountRegistry registry(m_work.filePath(u"wineprefix"_s));
    const QString titles = u"\\Software\\1C\\1Cv7\\7.7\\Titles"_s;
    // The name of the value is the folder with its trailing backslash, and its data is the title
    // under which the infobase has its own key.
    QCOMPARE(registry.valueNames(titles), QStringList({wineInfobase + u"\\"_s}));
    const QString title = registry.value(titles, wineInfobase + u"\\"_s)->toString();
    QCOMPARE(title, u"Информационная База #1"_s);
    // The title read above leads to the key of this infobase; the startup tip is switched off
    // there, so it does not show in an unattended run.
    QCOMPARE(
        registry
            .value(u"\\Software\\1C\\1Cv7\\7.7\\"_s + title + u"\\Config\\TipOfTheDay"_s, u"ShowInStart"_s)
            ->toInt(),
        0);
}

void TestOneCTasks::registryThatCannotBeWrittenFailsThe77Run()
{
    // The Wine prefix cannot hold a registry: it is a file.
    const QString prefix = m_work.filePath(u"wineprefix"_s);
    // With a plain file where the prefix folder should be, nothing can be created below it, and
    // the write fails for root as well.
    writeFile(prefix, "not a folder");
    const qint64 id = addTask(7, {{u"v7FileExe"_s, configurator77(true)}, {u"v7PathBase"_s, m_infobase}});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY(failed(record));
    QVERIFY2(text(record).contains(
                 u"Не удалось создать ключ реестра HKEY_CURRENT_USER\\Software\\1C\\1Cv7\\7.7\\Titles. \n"_s),
             qPrintable(text(record)));
    // The registration comes before the start, and its failure keeps the configurator from being
    // started at all.
    QVERIFY(starts().isEmpty());
    QVERIFY(ran("post"));
    // Neither the parameter file nor the log is left behind.
    QVERIFY(QDir(TempDir())
                .entryList({u"mst-%1-*"_s.arg(id)}, QDir::AllEntries | QDir::NoDotAndDotDot)
                .isEmpty());
}

// Checks how the action columns turn into the switches of the parameter file when hardly any
// option is set. Columns that the row does not name come out as 0.
void TestOneCTasks::repair77ParameterFileOfADefaultRow()
{
    const qint64 id = addTask(7, {{u"v7FileExe"_s, configurator77()},
                                  {u"v7PathBase"_s, m_infobase},
                                  {u"v7User"_s, u"Admin"_s},
                                  {u"v7Password"_s, u"7p$w"_s},
                                  {u"v7RepairAction"_s, 1},
                                  {u"v7UnresolvedAction"_s, 0},
                                  {u"v7ReconstructAction"_s, 0}});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QVERIFY(text(record).contains(u"\nТестирование завершено\n"_s));
    QCOMPARE(starts().size(), 1);
    const Start start = starts()[0];
    QCOMPARE(start.args.mid(0, 7),
             QStringList({u"CONFIG"_s, u"/d"_s, m_infobase, u"/n"_s, u"Admin"_s, u"/p"_s, u"7p$w"_s}));
    // Skips the first three lines, [General], Output and Quit, which the dump test covers.
    // v7UnresolvedAction 0 turns into two lines, SkipUnresolved=0 and CreateForUnresolved=1, so
    // one choice sets both switches.
    QCOMPARE(start.params.split(u"\r\n"_s).mid(3),
             QStringList({u"CheckAndRepair=1"_s, u"[CheckAndRepair]"_s, u"Repair=1"_s,
                          u"PhysicalIntegrity=0"_s, u"Reindex=0"_s, u"LogicalIntegrity=0"_s,
                          u"RecalcSecondaries=0"_s, u"RecalcTotals=0"_s, u"Pack=0"_s, u"SkipUnresolved=0"_s,
                          u"CreateForUnresolved=1"_s, u"Reconstruct=0"_s, QString()}));
    // The last argument is "/@" and the path. Without Wine there is no drive letter, so cutting
    // two characters is enough.
    QVERIFY(!QFile::exists(start.args.last().mid(2)));
    QVERIFY(start.wine.isEmpty());
    // A program that starts itself sees the folders of this system, in the registry too.
    WineAccountRegistry registry(m_work.filePath(u"wineprefix"_s));
    // The registry is written even without Wine, with this system's own path and slash.
    QCOMPARE(registry.valueNames(u"\\Software\\1C\\1Cv7\\7.7\\Titles"_s), QStringList{m_infobase + u"/"_s});
    QVERIFY(ran("pre") && ran("post"));
}

void TestOneCTasks::repair8PassesTheChosenKeys()
{
    StoreValues settings = serverInfobase();
    // Some values are set although they must not show up: v8LogAndRefsIntegrity adds no switch of
    // its own beside v8LogIntegrity, and neither v8BadDataAction 2 nor v8TestAndRapairAction 1
    // adds one.
    const StoreValues options{{u"v8FileExe"_s, platform()},    {u"v8ReIndex"_s, true},
                              {u"v8LogIntegrity"_s, true},     {u"v8LogAndRefsIntegrity"_s, true},
                              {u"v8TestAndRapairAction"_s, 1}, {u"v8BadRefAction"_s, 0},
                              {u"v8BadDataAction"_s, 2},       {u"v8TimeLimit"_s, true},
                              {u"v8TimeLimit_hhh"_s, 2},       {u"v8TimeLimit_mm"_s, 30}};
    for (const auto& [column, value] : options.items())
        settings.set(column, value);
    const StoreRow record = m_run->runOnce(addTask(6, settings));
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QCOMPARE(starts().size(), 1);
    const QStringList args = starts()[0].args;
    // A server infobase is named as server, backslash and name after /S, where a file infobase has
    // /F and its folder.
    QCOMPARE(args.mid(0, 3), QStringList({u"CONFIG"_s, u"/S"_s, u"srv:1541\\Buh"_s}));
    // Compares everything from the command to the end, so an extra switch would fail too. Hours
    // and minutes are joined as 2:30, and v8BadRefAction 0 becomes -BadRefCreate.
    QCOMPARE(args.mid(args.indexOf(u"/IBCheckAndRepair"_s)),
             QStringList({u"/IBCheckAndRepair"_s, u"-ReIndex"_s, u"-LogIntegrity"_s, u"-BadRefCreate"_s,
                          u"-TimeLimit:2:30"_s}));
}

void TestOneCTasks::builtInTerminationEndsAndAllowsWork_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("codeArgs");
    // The code holds a blank, so it has to arrive as one argument, "/UC4 2", and not as two.
    QTest::newRow("with permission code") << u"4 2"_s << QStringList{u"/UC4 2"_s};
    QTest::newRow("without") << QString() << QStringList();
}

// The built-in variant works through 1C:Enterprise itself: one start ends the users' work, a
// second allows it again, and the third does the task.
void TestOneCTasks::builtInTerminationEndsAndAllowsWork()
{
    QFETCH(QString, code);
    QFETCH(QStringList, codeArgs);
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, platform());
    settings.set(u"v8CodePermit"_s, u"777"_s);
    settings.set(u"v8TerminateUsers"_s, true);
    // Value 1 picks the built-in variant; 0 asks for the administration client or the connector.
    settings.set(u"v8TerminateVar"_s, 1);
    settings.set(u"v8TerminateCodePermit"_s, code);
    const StoreRow record = m_run->runOnce(addTask(6, settings));
    QVERIFY2(!failed(record), qPrintable(text(record)));
    const QList<Start> list = starts();
    QCOMPARE(list.size(), 3);
    for (int i = 0; i < 2; ++i) {
        // User mode, without the task's own permission code.
        QCOMPARE(list[i].args.first(), u"ENTERPRISE"_s);
        QVERIFY(!list[i].args.contains(u"/UC777"_s));
        const qsizetype at = list[i].args.indexOf(i == 0 ? u"/CЗавершитьРаботуПользователей"_s
                                                         : u"/CРазрешитьРаботуПользователей"_s);
        QVERIFY(at > 0);
        // Whatever follows the launch parameter must be exactly the permission code or nothing, so
        // no other switch slips in behind it.
        QCOMPARE(list[i].args.mid(at + 1), codeArgs);
    }
    // The task's own code 777 belongs to the check itself and returns here, after it was left out
    // of the first two starts.
    QVERIFY(list[2].args.contains(u"/UC777"_s));
    QVERIFY(list[2].args.contains(u"/IBCheckAndRepair"_s));
    QVERIFY2(text(record).contains(u"Запуск встроенного механизма \"Завершить работу пользователей\"\n"
                                   u"Параметр запуска: ЗавершитьРаботуПользователей\n"
                                   u"Запуск встроенного механизма \"Разрешить работу пользователей\"\n"
                                   u"Параметр запуска: РазрешитьРаботуПользователей\n"_s),
             qPrintable(text(record)));
}

void TestOneCTasks::builtInTerminationStopsWhenOneCCannotStart()
{
    // An executable that is there but cannot be started; the call that follows needs none.
    const QString exe = m_work.filePath(u"opt/1cv8/x86_64/8.3.25.1257/1cv8"_s);
    // The path has the shape of an install folder, so the version can be read from it, but the
    // file is plain text without the right to run.
    writeFile(exe, "not a program");
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, exe);
    settings.set(u"v8TerminateUsers"_s, true);
    settings.set(u"v8TerminateVar"_s, 1);
    settings.set(u"v8VariantProc"_s, 3);
    settings.set(u"v8Parameter"_s, u"Сделать()"_s);
    // With a connector registered, the call of a task of kind 9 starts no program, so the task can
    // succeed with this executable.
    const ProcedureConnector fake;
    const StoreRow record = m_run->runOnce(addTask(9, settings));
    const QString journal = text(record);
    QVERIFY2(journal.contains(u"Запуск встроенного механизма \"Завершить работу пользователей\"\n"
                              u"Ошибка выполнения команды системы : "_s),
             qPrintable(journal));
    // When the first start fails, the second, which allows the work again, is not tried.
    QVERIFY(!journal.contains(u"Разрешить работу пользователей"_s));
    QVERIFY(journal.contains(u"Выполнить фрагмент кода\n"_s));
    // Ending the users' work is best effort: its failure leaves the task's status alone.
    QVERIFY2(!failed(record), qPrintable(journal));
}

// Each row closes the administration variant in another way: the kind of infobase, a path without
// a version, and an 8.3 platform without its client.
void TestOneCTasks::terminationThatCannotApply_data()
{
    QTest::addColumn<int>("infobaseKind");
    QTest::addColumn<QString>("version"); // empty: outside the install folders
    QTest::addColumn<QString>("message");
    QTest::newRow("file infobase")
        << 0 << PlatformVersion
        << u"Ошибка! Выбранный вариант завершения работы пользователей не подходит для файловых баз!"_s;
    QTest::newRow("no version") << 1 << QString()
                                << u"Ошибка отключения пользователей! Не известная версия исполняемого файла "
                                   u"1С:Предприятия "_s;
    QTest::newRow("8.3 without rac") << 1 << PlatformVersion
                                     << u"Ошибка отключения пользователей! Не найден rac в каталоге "_s;
}

void TestOneCTasks::terminationThatCannotApply()
{
    QFETCH(int, infobaseKind);
    QFETCH(QString, version);
    QFETCH(QString, message);
    QString exe;
    if (version.isEmpty()) {
        // This path has no folder from which a version could be read, in contrast to those
        // platform() makes.
        exe = m_work.filePath(u"bin/1cv8"_s);
        QDir().mkpath(m_work.filePath(u"bin"_s));
        QFile::link(QStringLiteral(ONECSTANDIN_PATH), exe);
    } else {
        exe = platform(version);
    }
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, exe);
    settings.set(u"v8VariantBase"_s, infobaseKind);
    settings.set(u"v8PathBase"_s, m_infobase);
    settings.set(u"v8TerminateUsers"_s, true);
    // Value 0 asks for the sessions to be ended by an administration tool, which none of the rows
    // can offer.
    settings.set(u"v8TerminateVar"_s, 0);
    const StoreRow record = m_run->runOnce(addTask(6, settings));
    // The task goes on, its status untouched.
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QVERIFY2(text(record).contains(message), qPrintable(text(record)));
    // The check itself was started once, so the failed attempt to end the sessions did not hold it
    // up.
    QCOMPARE(starts().size(), 1);
    QVERIFY(racCalls().isEmpty());
}

void TestOneCTasks::racEndsTheSessionsOfTheInfobaseOnly()
{
    // Builds a session as rac lists it. With fail set, the server refuses to end it, which lets
    // the test see that the sessions after it are still handled.
    const auto session = [](const char* id, const char* user, const char* host, const char* app,
                            bool fail = false) {
        return QJsonObject{{u"session"_s, QString::fromLatin1(id)},
                           {u"user-name"_s, QString::fromUtf8(user)},
                           {u"host"_s, QString::fromLatin1(host)},
                           {u"app-id"_s, QString::fromLatin1(app)},
                           {u"fail"_s, fail}};
    };
    // The near misses matter here: "Buh copy" only begins like the task's infobase, "BUH" differs
    // in case and is the right one, and "buh" on another host is not.
    writeRacState(QJsonObject{
        {u"user"_s, u"cadmin"_s},
        {u"password"_s, AdminPassword},
        {u"clusters"_s,
         QJsonArray{
             QJsonObject{
                 {u"id"_s, u"c1"_s},
                 {u"infobases"_s,
                  QJsonArray{QJsonObject{{u"id"_s, u"ib-other"_s},
                                         {u"name"_s, u"Buh copy"_s},
                                         {u"sessions"_s, QJsonArray{session("s9", "X", "pc9", "1CV8C")}}},
                             QJsonObject{{u"id"_s, u"ib1"_s},
                                         {u"name"_s, u"BUH"_s},
                                         {u"sessions"_s,
                                          QJsonArray{session("s1", "Иванов", "pc1", "1CV8C"),
                                                     session("s2", "Петров", "pc2", "Designer", true),
                                                     session("s3", "Job", "srv", "BackgroundJob")}}}}}},
             // Another server's cluster that the same administration service knows, with an
             // infobase of the same name: not the task's.
             QJsonObject{{u"id"_s, u"c2"_s},
                         {u"host"_s, u"srv2"_s},
                         {u"infobases"_s,
                          QJsonArray{QJsonObject{
                              {u"id"_s, u"ib2"_s},
                              {u"name"_s, u"buh"_s},
                              {u"sessions"_s, QJsonArray{session("s5", "Сидоров", "pc5", "1CV8")}}}}}}}}});
    const StoreRow record = m_run->runOnce(addTask(6, racInfobase()));
    QVERIFY2(!failed(record), qPrintable(text(record)));
    // The lines come in the order of the sessions, and the refused one stands between two that
    // succeeded, so one refusal does not end the loop.
    QVERIFY2(text(record).contains(
                 u"Отключение соединение: Пользователь Иванов, компьютер pc1, приложение 1CV8C\n"
                 u"Ошибка отключения сессии: Пользователь Петров, компьютер pc2, приложение Designer, Ошибка "
                 u"операции администрирования Сеанс не найден\n"
                 u"Отключение соединение: Пользователь Job, компьютер srv, приложение BackgroundJob\n"_s),
             qPrintable(text(record)));

    const QList<QStringList> calls = racCalls();
    // The host is taken from the server string srv:1541, but the port is 1545, where the
    // administration server listens, and not the cluster's port.
    QCOMPARE(calls.first(), QStringList({u"cluster"_s, u"list"_s, u"srv:1545"_s}));
    const QStringList credentials{u"--cluster-user=cadmin"_s, u"--cluster-pwd="_s + AdminPassword,
                                  u"srv:1545"_s};
    // Every later call names the cluster found first and carries the administrator's login, with
    // the password as one argument in spite of its blank and quote.
    QVERIFY(calls.contains(QStringList({u"infobase"_s, u"summary"_s, u"list"_s, u"--cluster=c1"_s}) +
                           credentials));
    QVERIFY(calls.contains(QStringList({u"session"_s, u"list"_s, u"--cluster=c1"_s, u"--infobase=ib1"_s}) +
                           credentials));
    QStringList terminated;
    // The session stands as the fourth argument, after the cluster. The refused s2 is in the list
    // as well, since the call was made, while s9 and s5 must be missing.
    for (const QStringList& call : calls)
        if (call.mid(0, 2) == QStringList({u"session"_s, u"terminate"_s}))
            terminated << call.value(3);
    QCOMPARE(terminated, QStringList({u"--session=s1"_s, u"--session=s2"_s, u"--session=s3"_s}));
    QVERIFY(!text(record).contains(u"Сидоров"_s));
    // The check ran after the sessions were ended.
    QCOMPARE(starts().size(), 1);
}

void TestOneCTasks::racRefusalIsReportedAndTheTaskGoesOn()
{
    // The server expects another password than the one in the settings, so it turns the
    // administrator away.
    writeRacState(QJsonObject{{u"user"_s, u"cadmin"_s},
                              {u"password"_s, u"another"_s},
                              {u"clusters"_s, QJsonArray{QJsonObject{{u"id"_s, u"c1"_s}}}}});
    const StoreRow record = m_run->runOnce(addTask(6, racInfobase()));
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QVERIFY2(
        text(record).contains(u"Ошибка отключения пользователей базы 1С: Ошибка операции администрирования "
                              u"Администратор кластера не аутентифицирован\n"_s),
        qPrintable(text(record)));
    QCOMPARE(starts().size(), 1);

    // A client that repeats its call quotes the password its own way: no piece of it is shown.
    writeRacState(QJsonObject{{u"user"_s, u"cadmin"_s},
                              {u"password"_s, u"another"_s},
                              {u"echo"_s, true},
                              {u"clusters"_s, QJsonArray{QJsonObject{{u"id"_s, u"c1"_s}}}}});
    // The second run gets new settings but the same state file, which now makes the client repeat
    // its command line.
    const StoreRow echoed = m_run->runOnce(addTask(6, racInfobase()));
    QVERIFY2(text(echoed).contains(u"'--cluster-pwd=***"_s), qPrintable(text(echoed)));
    // Quoting can break up a password that holds a quote, so the search for the whole text in
    // cleanup() might miss it. A piece from its middle is looked for here instead.
    QVERIFY2(!JournalAndLogText(m_run->store).contains(u"p$w"_s), qPrintable(text(echoed)));
}

// For versions before 8.3 the sessions are ended through a connector, whose class name follows the
// version: v82 for 8.2 and v81 for 8.1.
void TestOneCTasks::connectorOfTheExecutablesVersionIsUsed()
{
    const auto log = std::make_shared<QStringList>();
    auto connector = FakeObject::make(u"connector"_s, log);
    auto agent = FakeObject::make(u"agent"_s, log);
    auto cluster = FakeObject::make(u"cluster"_s, log);
    auto infobase = FakeObject::make(u"ib"_s, log);
    auto session = FakeObject::make(u"s1"_s, log);
    // The name differs in case from the "Buh" of the settings and must match all the same.
    infobase->with(u"Name"_s, u"buh"_s);
    session->with(u"UserName"_s, u"Иванов"_s).with(u"Host"_s, u"pc1"_s).with(u"AppID"_s, u"1CV8C"_s);
    connector->returning(u"ConnectAgent"_s, ObjectOf(agent));
    // The answers form the path to a session: the agent gives the clusters, then, after the login,
    // the infobases and their sessions.
    agent->returning(u"GetClusters"_s, ArrayOf({ObjectOf(cluster)}))
        .returning(u"Authenticate"_s, {})
        .returning(u"GetInfoBases"_s, ArrayOf({ObjectOf(infobase)}))
        .returning(u"GetInfoBaseSessions"_s, ArrayOf({ObjectOf(session)}))
        .returning(u"TerminateSession"_s, {});
    const ScopedConnector registered(u"v82.COMConnector"_s, [connector] { return connector; });
    StoreValues settings = serverInfobase();
    settings.set(u"v8TerminateUsers"_s, true);
    settings.set(u"v8FileExe"_s, platform(u"8.2"_s));
    const StoreRow with = m_run->runOnce(addTask(6, settings));
    QVERIFY2(text(with).contains(
                 u"Отключение соединение: Пользователь Иванов, компьютер pc1, приложение 1CV8C\n"_s),
             qPrintable(text(with)));
    // The host comes from the server string, but the port from v8ServerPort, 1540, since a
    // connector talks to the server agent and not to the cluster.
    QCOMPARE(log->first(), u"ConnectAgent(tcp://srv:1540)"_s);

    // 8.1 has no connector on this system: said through the variant's error line.
    settings.set(u"v8FileExe"_s, platform(u"8.1"_s));
    // The missing class is reported in the journal, and the check still runs to a good end.
    const StoreRow without = m_run->runOnce(addTask(6, settings));
    QVERIFY(!failed(without));
    QVERIFY2(text(without).contains(u"Ошибка отключения пользователей базы 1С: Класс \"v81.COMConnector\" не "
                                    u"зарегистрирован"_s),
             qPrintable(text(without)));
}

// A value fails the task when its text, without the blanks around it, is exactly "0". So " 0 "
// fails, while "00" and False do not, although both could be read as zero.
void TestOneCTasks::evaluatedValueZeroFailsTheTask_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("fails");
    QTest::newRow("number 0") << Variant(0) << u"0"_s << true;
    QTest::newRow("blanks around 0") << Variant(u" 0 "_s) << u" 0 "_s << true;
    QTest::newRow("00") << Variant(u"00"_s) << u"00"_s << false;
    QTest::newRow("false") << Variant(false) << u"False"_s << false;
    QTest::newRow("text") << Variant(u"Готово"_s) << u"Готово"_s << false;
}

void TestOneCTasks::evaluatedValueZeroFailsTheTask()
{
    QFETCH(Variant, value);
    QFETCH(QString, shown);
    QFETCH(bool, fails);
    const ProcedureConnector fake(value);
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, platform());
    // Procedure 4 evaluates an expression and gives back its value, whereas 3 runs a fragment and
    // gives none.
    settings.set(u"v8VariantProc"_s, 4);
    settings.set(u"v8Parameter"_s, u"Итог()"_s);
    const StoreRow record = m_run->runOnce(addTask(9, settings));
    QCOMPARE(failed(record), fails);
    // The value is written as it came, with its blanks, even where the comparison with 0 leaves
    // them out.
    QVERIFY2(text(record).contains(u"=\nЗначение возврата: "_s + shown + u"\n"_s), qPrintable(text(record)));
    QCOMPARE(
        text(record).contains(u"Ошибка вызова процедуры конфигурации 1С: Значение возврата 0 рассматривается "
                              u"как ошибка выполнения задачи\n"_s),
        fails);
    // Inside a quoted value a quote is doubled: pa$s "w" d is written as pa$s ""w"" d. Undoubled,
    // the value would end at the first inner quote.
    QCOMPARE(fake.log->first(),
             u"Connect(Srvr=\"srv:1541\";Ref=\"Buh\"; Usr=\"Admin\";Pwd=\"pa$s \"\"w\"\" d\" )"_s);
    QVERIFY(fake.log->contains(u"ВычислитьКод(Итог())"_s));
    QVERIFY(ran("post"));
}

// The infobase says "changed" after the update too, so a loop that only watched that answer would
// not end. One update and one repeat are the limit.
void TestOneCTasks::changedConfigurationIsUpdatedOnceAndTheExchangeRepeated()
{
    const ProcedureConnector fake(1, true);
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, platform());
    settings.set(u"v8CodePermit"_s, u"777"_s);
    // Procedure 0 is the automatic exchange, one of the two kinds after which the configuration is
    // asked about.
    settings.set(u"v8VariantProc"_s, 0);
    settings.set(u"v8Parameter"_s, u" 001 "_s);
    settings.set(u"v8UpdateDBCfg"_s, true);
    // Moment 1 puts off ending the users' work until an update is really needed; with 0 it is
    // ended before the call.
    settings.set(u"v8TerminateMoment"_s, 1);
    settings.set(u"v8TerminateUsers"_s, true);
    settings.set(u"v8TerminateVar"_s, 1);
    const StoreRow record = m_run->runOnce(addTask(9, settings));
    QVERIFY2(!failed(record), qPrintable(text(record)));
    const QString changed = u"Необходимо выполнить обновление конфигурации базы данных!\n"_s;
    // The first exchange finds the change, and only then is the users' work ended.
    QVERIFY2(text(record).contains(u"Выполнение обмена\n"_s + changed +
                                   u"Запуск встроенного механизма \"Завершить работу пользователей\"\n"_s),
             qPrintable(text(record)));
    QVERIFY2(text(record).contains(u"Запуск обновления конфигурации ...\n"
                                   u"Обновление конфигурации базы данных успешно завершено\n"
                                   u"Выполнение обмена\n"_s +
                                   changed),
             qPrintable(text(record)));
    // The parameter goes unchanged, blanks and all; the exchange is made twice, the update once.
    QCOMPARE(fake.log->count(u"ВыполнитьОбменДаннымиДляНастройкиАвтоматическогоОбменаДанными( 001 )"_s), 2);
    const QList<Start> list = starts();
    // Two starts for the users' work, ending and allowing it, and one for the update. The
    // exchanges go through the connector and start nothing.
    QCOMPARE(list.size(), 3);
    QVERIFY(list[2].args.contains(u"/UpdateDBCfg"_s));
    QVERIFY(list[2].args.contains(u"/UC777"_s));
}

// Each row has the update and the ending of users asked for in the settings, yet neither may
// happen: the exchange changed nothing, or the procedure is not one that asks.
void TestOneCTasks::exchangeWithoutUpdate_data()
{
    QTest::addColumn<int>("procedure");
    QTest::addColumn<bool>("changed"); // what the infobase answers when asked
    QTest::addColumn<QString>("line"); // written before the call
    QTest::addColumn<QString>("call"); // as the connector saw it
    QTest::addColumn<bool>("asked");   // whether ConfigurationChanged was asked
    QTest::newRow("exchange that changed nothing") << 1 << false << u"Выполнение обмена (устаревший)"_s
                                                   << u"ВыполнитьОбменДаннымиДляНастройкиОбмена(7)"_s << true;
    // The infobase would answer "changed", so asking it by mistake would show up as an update.
    QTest::newRow("web exchange never asks")
        << 2 << true << u"Обмен с WEB-сайтом"_s << u"ЗаданиеОбменССайтом(7)"_s << false;
    QTest::newRow("code fragment never asks")
        << 3 << true << u"Выполнить фрагмент кода"_s << u"ВыполнитьКод(7)"_s << false;
}

void TestOneCTasks::exchangeWithoutUpdate()
{
    QFETCH(int, procedure);
    QFETCH(bool, changed);
    QFETCH(QString, line);
    QFETCH(QString, call);
    QFETCH(bool, asked);
    const ProcedureConnector fake(1, changed);
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, platform());
    settings.set(u"v8VariantProc"_s, procedure);
    settings.set(u"v8Parameter"_s, u"7"_s);
    settings.set(u"v8UpdateDBCfg"_s, true);
    settings.set(u"v8TerminateMoment"_s, 1);
    settings.set(u"v8TerminateUsers"_s, true);
    settings.set(u"v8TerminateVar"_s, 1);
    const StoreRow record = m_run->runOnce(addTask(9, settings));
    QVERIFY2(!failed(record), qPrintable(text(record)));
    // The line is searched for with the separator before it, so it has to be the first one after
    // the heading.
    QVERIFY(text(record).contains(u"=\n"_s + line + u"\n"_s));
    QVERIFY(!text(record).contains(u"Необходимо выполнить обновление"_s));
    QVERIFY(fake.log->contains(call));
    // Looks at the connector's log and not at the journal, because an answer of "no" leaves no
    // line there.
    QCOMPARE(fake.log->contains(u"ConfigurationChanged()"_s), asked);
    // Neither the users' work ended nor the configuration updated.
    QVERIFY(starts().isEmpty());
}

void TestOneCTasks::procedureSettingsAreChecked_data()
{
    QTest::addColumn<int>("procedure");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("message");
    // 5 is one beyond the last procedure, so it stands for an unknown choice. The parameter is
    // given, to keep the next check out of it.
    QTest::newRow("procedure") << 5 << u"x"_s
                               << u"Ошибка! Не указана вызываемая процедура 1С Предприятия 8"_s;
    QTest::newRow("parameter") << 3 << QString()
                               << u"Ошибка! Не указан параметр вызываемой процедура 1С Предприятия 8"_s;
    // No connector is registered in this test, so the settings pass but no way to make the call is
    // left.
    QTest::newRow("no connector and no processor")
        << 3 << u"Сделать()"_s << u"Ошибка! Не указан файл внешней обработки (.epf) для вызова процедуры"_s;
}

// The executable and the infobase are good in each row, so the message can come only from the
// procedure settings.
void TestOneCTasks::procedureSettingsAreChecked()
{
    QFETCH(int, procedure);
    QFETCH(QString, parameter);
    QFETCH(QString, message);
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, platform());
    settings.set(u"v8VariantProc"_s, procedure);
    settings.set(u"v8Parameter"_s, parameter);
    const StoreRow record = m_run->runOnce(addTask(9, settings));
    QVERIFY(failed(record));
    QVERIFY2(text(record).contains(message), qPrintable(text(record)));
}

void TestOneCTasks::hangingConnectorIsAbandonedOnAStop()
{
    // The connection never comes: the call hangs inside the connector until the test lets it go.
    auto release = std::make_shared<QSemaphore>();
    // One semaphore tells the test that the call is inside the connector, the other keeps it
    // there. Both are shared pointers, because the abandoned call may still use them when the run
    // has been given up.
    auto entered = std::make_shared<QSemaphore>();
    const auto log = std::make_shared<QStringList>();
    auto connector = FakeObject::make(u"connector"_s, log);
    connector->on(u"Connect"_s, [release, entered](const QList<Variant>&) -> Variant {
        entered->release();
        release->acquire();
        // Once let go, the call ends with an error instead of a connection, so the abandoned
        // thread does not go on to run the procedure.
        throw DispatchError(u"released"_s);
    });
    const ScopedConnector registered(u"v81.COMConnector"_s, [connector] { return connector; });
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, platform());
    settings.set(u"v8VariantProc"_s, 3);
    settings.set(u"v8Parameter"_s, u"Сделать()"_s);
    const qint64 id = addTask(9, settings);
    // Takes the steps one by one instead of through runOnce(), because the test has to act while
    // the run is stuck.
    m_run->dma.RefreshTasks();
    m_run->work->AddToWorkTaskList(NewGuidString(), id, false);
    m_run->work->CheckWorkTaskList();
    // Waits until the call is really inside the connector; a stop before that would end the run in
    // the ordinary way.
    QVERIFY(entered->tryAcquire(1, 10000));
    m_run->work->StopTask(m_run->work->entries()[0].guid_task);
    // The work list gives the run up at once; its record follows without waiting for the call.
    QVERIFY(m_run->idle());
    QTRY_COMPARE(m_run->store.rows(u"SELECT * FROM journal"_s).size(), 1);
    // Let go only after the record was seen, which proves that the journal did not wait for the
    // call.
    release->release();
    const StoreRow record = m_run->store.rows(u"SELECT * FROM journal"_s).first();
    QVERIFY(failed(record));
    QVERIFY2(
        text(record).contains(u"Задача не может завершиться самостоятельно. Уничтожение потока задачи.\n"_s),
        qPrintable(text(record)));
    // A run that is given up does not reach its post-commands.
    QVERIFY(!ran("post"));
}

// One row has no processor file set and the other names one that is not there. Neither has a
// connector to fall back on.
void TestOneCTasks::callWithoutAWayFailsBeforeAnythingIsTouched_data()
{
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QString>("message");
    QTest::newRow("no processor, no connector")
        << QString()
        << u"Ошибка! Не указан файл внешней обработки (.epf) для вызова процедуры: COM-соединения с "
           u"1С:Предприятием в этой системе нет, процедура вызывается через обработку\n"_s;
    QTest::newRow("processor not there")
        << u"/nowhere/call.epf"_s << u"Ошибка! Файл внешней обработки /nowhere/call.epf не найден\n"_s;
}

void TestOneCTasks::callWithoutAWayFailsBeforeAnythingIsTouched()
{
    // The Manager's default: the users' work is ended before the call.
    QFETCH(QString, processor);
    QFETCH(QString, message);
    // The state is one in which ending sessions would succeed, so the empty list of calls below
    // means that it was not tried and not that it failed.
    writeRacState(lockableServer());
    StoreValues settings = racInfobase();
    settings.set(u"v8VariantProc"_s, 3);
    settings.set(u"v8Parameter"_s, u"Сделать()"_s);
    // Moment 0 would end the users' work before the call, which makes the order visible: the way
    // to call is checked earlier still.
    settings.set(u"v8TerminateMoment"_s, 0);
    settings.set(u"v8ProcessorFile"_s, processor);
    const StoreRow record = m_run->runOnce(addTask(9, settings));
    QVERIFY(failed(record));
    QVERIFY2(text(record).contains(message), qPrintable(text(record)));
    QVERIFY(racCalls().isEmpty());
    QVERIFY(starts().isEmpty());
    QVERIFY(!ran("pre"));
}

// The processor answers with lines of the form name=value. Success needs status=ok; an error text
// or a missing answer fails the task, and so does a value of 0.
void TestOneCTasks::processorCallsTheProcedure_data()
{
    QTest::addColumn<int>("procedure");
    QTest::addColumn<QString>("answer"); // what the processor writes; "none": nothing
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("lines");
    QTest::newRow("code fragment") << 3 << u"status=ok\n"_s << false << u"Выполнить фрагмент кода\n"_s;
    // The byte order mark and the CR LF line ends must not become part of a name or a value.
    QTest::newRow("evaluated value") << 4 << u"\uFEFFstatus=ok\r\nvalue=1250.5\r\n"_s << false
                                     << u"Значение возврата: 1250.5\n"_s;
    QTest::newRow("evaluated zero")
        << 4 << u"status=ok\nvalue=0\n"_s << true
        << u"Значение возврата: 0\nОшибка вызова процедуры конфигурации 1С: Значение возврата 0 "
           u"рассматривается как ошибка выполнения задачи\n"_s;
    QTest::newRow("the infobase's error")
        << 0 << u"status=error\nerror=Узел обмена не найден\n"_s << true
        << u"Выполнение обмена\nОшибка вызова процедуры конфигурации 1С: Узел обмена не найден\n"_s;
    // A pipe has no contents of its own, and opening one to read can wait for ever, so it has to
    // be treated like a missing result.
    QTest::newRow("a pipe in place of the result")
        << 3 << u"fifo"_s << true
        << u"Выполнить фрагмент кода\nОшибка вызова процедуры конфигурации 1С: обработка не записала "
           u"результат вызова (её журнал выше)\n"_s;
    QTest::newRow("no result")
        << 2 << u"none"_s << true
        << u"Обмен с WEB-сайтом\nОшибка вызова процедуры конфигурации 1С: обработка не записала "
           u"результат вызова (её журнал выше)\n"_s;
}

void TestOneCTasks::processorCallsTheProcedure()
{
    QFETCH(int, procedure);
    QFETCH(QString, answer);
    QFETCH(bool, fails);
    QFETCH(QString, lines);
    qputenv("ONEC_STANDIN_CALL_RESULT", answer.toUtf8());
    const QString processor = m_work.filePath(u"Вызов процедуры.epf"_s);
    writeFile(processor, "epf");
    // A fragment of code with what a command line could cut apart.
    const QString parameter = u"Сообщить(\"a;b\");\nЗначение = \"\\\\сервер\\\\\";"_s;
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, platform());
    settings.set(u"v8CodePermit"_s, u"777"_s);
    settings.set(u"v8VariantProc"_s, procedure);
    settings.set(u"v8Parameter"_s, parameter);
    settings.set(u"v8ProcessorFile"_s, processor);
    const StoreRow record = m_run->runOnce(addTask(9, settings));
    qunsetenv("ONEC_STANDIN_CALL_RESULT");
    QCOMPARE(failed(record), fails);
    QVERIFY2(text(record).contains(lines), qPrintable(text(record)));
    QVERIFY(text(record).contains(u"Внешняя обработка открыта\n"_s)); // the session's log

    QCOMPARE(starts().size(), 1);
    const QStringList args = starts()[0].args;
    QCOMPARE(args.mid(0, 3), QStringList({u"ENTERPRISE"_s, u"/S"_s, u"srv:1541\\Buh"_s}));
    QVERIFY(args.contains(u"/UC777"_s));
    QVERIFY(args.contains(u"/DisableStartupDialogs"_s));
    // Looks for the value behind the switch instead of at a fixed place. The file name holds a
    // blank and must still be one argument.
    QCOMPARE(args.value(args.indexOf(u"/Execute"_s) + 1), processor);
    const QString call = args.value(args.indexOf(u"/C"_s) + 1);
    // The result path is the rest of the first line after the first semicolon: from
    // "3;/tmp/r\ncode" it takes "/tmp/r".
    const QString result = call.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(';'), 1);
    // The procedure number and the path come first, so the parameter can be taken as everything
    // after the first line break, whatever semicolons, quotes or line breaks it holds.
    QCOMPARE(call, QString::number(procedure) + u";"_s + result + u"\n"_s + parameter);
    // The result file is removed once it has been read.
    QVERIFY(!QFile::exists(result));
    QVERIFY(ran("post"));
}

// The same rule as for the connector, with the exchange made by starting 1C:Enterprise: one update
// and one repeat, even if the answer stays "changed".
void TestOneCTasks::processorExchangeUpdatesAChangedConfigurationOnce()
{
    // Changed before the update and, as far as the processor tells, after it too: updated once.
    qputenv("ONEC_STANDIN_CALL_RESULT", "status=ok\nchanged=1\n");
    const QString processor = m_work.filePath(u"call.epf"_s);
    writeFile(processor, "epf");
    StoreValues settings = serverInfobase();
    settings.set(u"v8FileExe"_s, platform());
    settings.set(u"v8VariantProc"_s, 0);
    settings.set(u"v8Parameter"_s, u"001"_s);
    settings.set(u"v8UpdateDBCfg"_s, true);
    settings.set(u"v8ProcessorFile"_s, processor);
    const StoreRow record = m_run->runOnce(addTask(9, settings));
    qunsetenv("ONEC_STANDIN_CALL_RESULT");
    QVERIFY2(!failed(record), qPrintable(text(record)));
    const QList<Start> list = starts();
    // The exchange, the update and the exchange again. The settings do not ask for the users' work
    // to be ended, so there are no starts for that.
    QCOMPARE(list.size(), 3);
    QVERIFY(list[0].args.contains(u"/Execute"_s));
    QCOMPARE(list[1].args.first(), u"CONFIG"_s);
    QVERIFY(list[1].args.contains(u"/UpdateDBCfg"_s));
    QVERIFY(list[2].args.contains(u"/Execute"_s));
    // Both exchanges report the change, but there is no third exchange and no second update after
    // the last one.
    QCOMPARE(text(record).count(u"Необходимо выполнить обновление конфигурации базы данных!\n"_s), 2);
    QVERIFY(text(record).contains(u"Обновление конфигурации базы данных успешно завершено\n"_s));

    // Without the update asked for, what the processor tells of the configuration is passed over
    // and one call is made.
    settings.set(u"v8UpdateDBCfg"_s, false);
    const StoreRow plain = m_run->runOnce(addTask(9, settings));
    QVERIFY2(!failed(plain), qPrintable(text(plain)));
    // The recording goes on over both runs: three starts from the first and one from this one.
    QCOMPARE(starts().size(), 4);
    QVERIFY(!text(plain).contains(u"Необходимо выполнить"_s));
}

// The column extra changes how the server behaves or what was set before. The column lines holds
// the part of the journal that matters for the row, not the whole of it.
void TestOneCTasks::serverDumpHoldsTheInfobaseLocked_data()
{
    QTest::addColumn<QString>("mode");      // of the 1C:Enterprise stand-in
    QTest::addColumn<QJsonObject>("extra"); // of the infobase, as ras keeps it
    QTest::addColumn<QString>("taskCode");  // the task's permission code
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("lines");
    const QString locked =
        u"Установлена блокировка начала сеансов и регламентных заданий информационной базы Buh\n"_s;
    const QString ended = u"Отключение соединение: Пользователь Иванов, компьютер pc1, приложение 1CV8C\n"_s;
    const QString lifted = u"Блокировка информационной базы Buh снята\n"_s;
    QTest::newRow("dump") << QString() << QJsonObject() << u"777"_s << false
                          << locked + ended +
                                 u"Выгрузка информационной базы конфигуратором (1cv8 DESIGNER /DumpIB)\n"_s;
    // With no code in the settings the run makes one of its own, without which the lock would keep
    // out its own dump.
    QTest::newRow("the run's own code") << QString() << QJsonObject() << QString() << false << locked + ended;
    // The dump fails, but the lock is still lifted, or the users would stay shut out.
    QTest::newRow("failed dump") << u"fail"_s << QJsonObject() << u"777"_s << true << lifted;
    QTest::newRow("lock refused: sessions ended all the same")
        << QString() << QJsonObject{{u"lockFails"_s, true}} << u"777"_s << false
        << u"Ошибка установки блокировки информационной базы Buh: Ошибка операции администрирования "
           u"Недостаточно прав пользователя на информационную базу\n"_s +
               ended;
    // An infobase that stays locked fails the task even though the dump was good. The message
    // gives the permission code, with which a locked infobase can still be entered.
    QTest::newRow("lock that cannot be lifted")
        << QString() << QJsonObject{{u"unlockFails"_s, true}} << u"777"_s << true
        << u"Ошибка! Не удалось снять блокировку информационной базы Buh (код разрешения 777): Ошибка "
           u"операции "
           u"администрирования Недостаточно прав пользователя на информационную базу\n"_s;
    // The scheduled jobs were denied before the run, so they stay denied after it; the earlier
    // state comes back, not a general "off".
    QTest::newRow("a lock the administrator had set is put back")
        << QString() << QJsonObject{{u"scheduled-jobs-deny"_s, u"on"_s}} << u"777"_s << false
        << u"Блокировка информационной базы Buh возвращена к прежним настройкам\n"_s;
}

void TestOneCTasks::serverDumpHoldsTheInfobaseLocked()
{
    QFETCH(QString, mode);
    QFETCH(QJsonObject, extra);
    QFETCH(QString, taskCode);
    QFETCH(bool, fails);
    QFETCH(QString, lines);
    writeRacState(lockableServer(extra));
    if (!mode.isEmpty())
        qputenv("ONEC_STANDIN_MODE", mode.toUtf8());
    StoreValues settings = racInfobase();
    settings.set(u"v8CodePermit"_s, taskCode);
    const qint64 id = addTask(2, settings);
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(failed(record), fails);
    // The state to put back stays on disk only while the lock does.
    QCOMPARE(LockRecords().size(), extra.contains(u"unlockFails"_s) ? 1 : 0);
    QVERIFY2(text(record).contains(lines), qPrintable(text(record)));

    // Locked with a code, the sessions ended, the dump made with that code, the lock put back.
    QStringList order;
    QString code;
    // Cuts each call down to its first two words to compare the order, and takes the permission
    // code from the first call that carries one.
    for (const QStringList& call : racCalls()) {
        order << call.mid(0, 2).join(u' ');
        for (const QString& arg : call)
            if (arg.startsWith(u"--permission-code="_s) && code.isEmpty())
                code = arg.mid(18);
        // Changing an infobase needs a login to the infobase itself, in addition to the cluster
        // administrator's.
        if (call.mid(0, 2) == QStringList({u"infobase"_s, u"update"_s})) {
            QVERIFY(call.contains(u"--infobase-user=Admin"_s));
            QVERIFY(call.contains(u"--infobase-pwd="_s + UserPassword));
        }
    }
    const bool lockRefused = extra.contains(u"lockFails"_s);
    // The info call reads the state to go back to, so it has to come before the first update,
    // which sets the lock. The sessions are ended after that, so that nobody can come in again.
    QStringList expected{u"cluster list"_s,    u"infobase summary"_s, u"infobase info"_s,
                         u"infobase update"_s, u"session list"_s,     u"session terminate"_s};
    // The second update lifts the lock. When the lock was refused there is nothing to lift, and
    // the call is left out.
    if (!lockRefused)
        expected << u"infobase update"_s;
    QCOMPARE(order, expected);
    QVERIFY(!code.isEmpty());
    if (!taskCode.isEmpty())
        QCOMPARE(code, taskCode);
    QCOMPARE(starts().size(), 1);
    // The dump gets the code when the infobase is locked with it or when the settings name one. A
    // refused lock would leave out a code the run made for itself, but not the 777 of the
    // settings.
    QCOMPARE(starts()[0].args.contains(u"/UC"_s + code), !lockRefused || !taskCode.isEmpty());

    const QJsonObject after = infobaseState();
    if (extra.contains(u"unlockFails"_s)) {
        QCOMPARE(after[u"sessions-deny"_s].toString(), u"on"_s);
        return;
    }
    // A value the state does not hold counts as "off", which covers what neither the test nor a
    // call has written.
    QCOMPARE(after[u"sessions-deny"_s].toString(u"off"_s), u"off"_s);
    QCOMPARE(after[u"scheduled-jobs-deny"_s].toString(u"off"_s),
             extra[u"scheduled-jobs-deny"_s].toString(u"off"_s));
    QCOMPARE(after[u"denied-message"_s].toString(), u"обед"_s);
    QCOMPARE(after[u"permission-code"_s].toString(), QString());
}

void TestOneCTasks::stoppedRunPutsTheLockBack_data()
{
    QTest::addColumn<QString>("mode");     // of the 1C:Enterprise stand-in
    QTest::addColumn<bool>("lockHangs");   // the server locks, but its answer never comes
    QTest::addColumn<QString>("stopWhen"); // what the stop waits for: the dump's start or the lock
    QTest::newRow("during the dump") << u"hang"_s << false << u"/DumpIB"_s;
    // The lock takes effect but the run is stopped before it is told so. It cannot tell whether
    // the infobase is locked and has to lift the lock all the same.
    QTest::newRow("while the server locks") << QString() << true << u"--sessions-deny=on"_s;
}

// A stop breaks off the task but not the way back: the lock has to be lifted after the stop was
// asked for, with a new call to the server.
void TestOneCTasks::stoppedRunPutsTheLockBack()
{
    QFETCH(QString, mode);
    QFETCH(bool, lockHangs);
    QFETCH(QString, stopWhen);
    writeRacState(lockableServer({{u"lockHangs"_s, lockHangs}}));
    if (!mode.isEmpty())
        qputenv("ONEC_STANDIN_MODE", mode.toUtf8());
    const qint64 id = addTask(2, racInfobase());
    // Waits for one argument in either recording: "/DumpIB" shows up among the starts,
    // "--sessions-deny=on" among the rac calls. Both are read from disk again at each poll.
    const auto ready = [&] {
        for (const QStringList& call : racCalls())
            if (call.contains(stopWhen))
                return true;
        for (const Start& start : starts())
            if (start.args.contains(stopWhen))
                return true;
        return false;
    };
    const std::optional<StoreRow> record = m_run->runAndStop(id, ready);
    QVERIFY(record);
    QVERIFY(failed(*record));
    QVERIFY2(text(*record).contains(u"Блокировка информационной базы Buh снята\n"_s),
             qPrintable(text(*record)));
    QCOMPARE(infobaseState()[u"sessions-deny"_s].toString(), u"off"_s);
    // Locking denies the scheduled jobs as well, so both switches are checked.
    QCOMPARE(infobaseState()[u"scheduled-jobs-deny"_s].toString(), u"off"_s);
    QVERIFY(LockRecords().isEmpty());
}

// The same leftover is cleared in two ways, by the sweep at the Agent's start or by the next run
// of the task, and the end state has to be the same.
void TestOneCTasks::lockOfAKilledAgentIsPutBack_data()
{
    QTest::addColumn<bool>("atStart"); // put back by the Agent's start, else by the task's next run
    QTest::newRow("at the next start") << true;
    QTest::newRow("by the next run") << false;
}

void TestOneCTasks::lockOfAKilledAgentIsPutBack()
{
    // An Agent was killed while its run held the lock: the infobase is locked with the run's code,
    // and the record of the state before is on disk.
    QFETCH(bool, atStart);
    writeRacState(lockableServer({{u"sessions-deny"_s, u"on"_s},
                                  {u"scheduled-jobs-deny"_s, u"on"_s},
                                  {u"permission-code"_s, u"mstowly-dead"_s}}));
    const qint64 id = addTask(2, racInfobase());
    // What a run writes down before it locks. No password is set in it, just the task's id and the
    // table that holds its settings. In the state before, only the refusal text is filled in.
    LockRecord record;
    record.taskId = id;
    record.settingsTable = u"taskbackup1c"_s;
    record.server = u"srv:1541"_s;
    record.infobaseName = u"Buh"_s;
    record.before.deniedMessage = u"обед"_s;
    QVERIFY(SaveLockRecord(record));
    if (atStart) {
        QStringList said;
        // Called directly, without a run. It reports each lifted lock through the callback, so the
        // journal is not involved here.
        LiftLeftoverLocks(DatabaseFile(), [&](const QString& line) { said << line; });
        QCOMPARE(said,
                 QStringList{u"Снята блокировка информационной базы Buh, оставленная прерванным запуском "
                             u"задачи "_s +
                             QString::number(id)});
    } else {
        // The run finds the record and goes back to the state written in it, not to the locked
        // state that the server shows when the run begins.
        const StoreRow run = m_run->runOnce(id);
        QVERIFY2(!failed(run), qPrintable(text(run)));
        QVERIFY2(text(run).contains(u"Блокировка информационной базы Buh снята\n"_s), qPrintable(text(run)));
    }
    QCOMPARE(infobaseState()[u"sessions-deny"_s].toString(), u"off"_s);
    QCOMPARE(infobaseState()[u"scheduled-jobs-deny"_s].toString(), u"off"_s);
    QCOMPARE(infobaseState()[u"permission-code"_s].toString(), QString());
    QVERIFY(LockRecords().isEmpty());

    // Nothing left: the next start has nothing to do.
    QStringList again;
    // The record went away together with the lock, so a second sweep has nothing to report and
    // changes nothing.
    LiftLeftoverLocks(DatabaseFile(), [&](const QString& line) { again << line; });
    QVERIFY(again.isEmpty());
}

// The two tasks hold the same infobase by turns, and the lock has to last until the later of them
// is done. The records on disk tell a run that another task still needs it.
void TestOneCTasks::secondTaskSharesTheLockOfTheFirst()
{
    // Task A's run holds the infobase (its record and its lock); task B dumps it meanwhile.
    const qint64 a = addTask(6, racInfobase());
    const qint64 b = addTask(2, racInfobase());
    // The refusal text from OwnLockMessage() marks the lock as one of the Agent's, in contrast to
    // one set by an administrator.
    writeRacState(lockableServer({{u"sessions-deny"_s, u"on"_s},
                                  {u"scheduled-jobs-deny"_s, u"on"_s},
                                  {u"denied-message"_s, OwnLockMessage()},
                                  {u"permission-code"_s, u"code-a"_s}}));
    LockRecord held;
    held.taskId = a;
    held.settingsTable = u"taskrepair1c"_s;
    held.server = u"srv:1541"_s;
    held.infobaseName = u"Buh"_s;
    held.before.deniedMessage = u"обед"_s;
    // The code in the record is what lets the second task into an infobase that is locked already.
    held.code = u"code-a"_s;
    QVERIFY(SaveLockRecord(held));

    const StoreRow second = m_run->runOnce(b);
    QVERIFY2(!failed(second), qPrintable(text(second)));
    QVERIFY2(text(second).contains(u"Информационная база Buh уже заблокирована другой задачей; ее блокировка "
                                   u"сохраняется\n"_s),
             qPrintable(text(second)));
    QVERIFY2(
        text(second).contains(u"Блокировка информационной базы Buh оставлена: с базой работает задача "_s +
                              QString::number(a) + u"\n"_s),
        qPrintable(text(second)));
    // B came in with A's code and changed nothing of A's lock.
    QVERIFY(starts().last().args.contains(u"/UCcode-a"_s));
    QCOMPARE(infobaseState()[u"sessions-deny"_s].toString(), u"on"_s);
    QCOMPARE(infobaseState()[u"permission-code"_s].toString(), u"code-a"_s);
    // Just the first task's record is left; the second one has withdrawn its own.
    QCOMPARE(LockRecords().size(), 1);

    // A's next run (as after its end) is the last out: the state before A comes back.
    const StoreRow first = m_run->runOnce(a);
    QVERIFY2(!failed(first), qPrintable(text(first)));
    QCOMPARE(infobaseState()[u"sessions-deny"_s].toString(), u"off"_s);
    QCOMPARE(infobaseState()[u"denied-message"_s].toString(), u"обед"_s);
    QVERIFY(LockRecords().isEmpty());
}

// Even with the built-in variant chosen, the administration client is tried first if it is there.
// When it fails, the chosen variant takes over.
void TestOneCTasks::unreachableAdministrationServerFallsBackToTheBuiltInVariant()
{
    // The built-in variant chosen, rac beside the platform, but ras not where the task says.
    QJsonObject state = lockableServer();
    // The simulated server answers at this address alone, while the task goes to srv:1545, taken
    // from its server string.
    state.insert(u"ras"_s, u"elsewhere:1545"_s);
    writeRacState(state);
    StoreValues settings = racInfobase();
    settings.set(u"v8TerminateVar"_s, 1);
    const StoreRow record = m_run->runOnce(addTask(6, settings));
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QVERIFY2(text(record).contains(u"Ошибка отключения пользователей базы 1С: Ошибка операции "
                                   u"администрирования Сервер администрирования недоступен\n"
                                   u"Запуск встроенного механизма \"Завершить работу пользователей\"\n"_s),
             qPrintable(text(record)));
    // Ending the work, allowing it again and the check itself.
    QCOMPARE(starts().size(), 3);
    QVERIFY(starts()[0].args.contains(u"/CЗавершитьРаботуПользователей"_s));
    QVERIFY(starts()[1].args.contains(u"/CРазрешитьРаботуПользователей"_s));
}

// Ending sessions on the wrong cluster would hit strangers, so with two candidates and no match by
// host the run reports it and leaves the sessions alone.
void TestOneCTasks::clusterThatCannotBeToldApartIsNotGuessed()
{
    // Two clusters on the task's port, neither on its host: no session of either is ended.
    const auto clusterOn = [](const char* id, const char* host) {
        return QJsonObject{
            {u"id"_s, QString::fromLatin1(id)},
            {u"host"_s, QString::fromLatin1(host)},
            {u"infobases"_s, QJsonArray{QJsonObject{{u"id"_s, u"ib"_s}, {u"name"_s, u"Buh"_s}}}}};
    };
    writeRacState(
        QJsonObject{{u"clusters"_s, QJsonArray{clusterOn("c1", "node1"), clusterOn("c2", "node2")}}});
    const StoreRow record = m_run->runOnce(addTask(6, racInfobase()));
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QVERIFY2(
        text(record).contains(u"Ошибка отключения пользователей базы 1С: Сервер администрирования srv:1545 "
                              u"знает несколько кластеров с портом 1541, и ни один не на srv\n"_s),
        qPrintable(text(record)));
    // The list of clusters was the one call made, so no infobase and no session was asked about.
    QCOMPARE(racCalls().size(), 1);
}

void TestOneCTasks::administrationServerAndClusterOfTheTask_data()
{
    QTest::addColumn<QString>("server");  // the task's server string
    QTest::addColumn<QString>("ras");     // the task's administration server setting
    QTest::addColumn<QString>("address"); // where rac must go
    QTest::addColumn<QString>("cluster"); // whose sessions end
    // Without a port the cluster is looked for on 1541 and the administration server on 1545.
    QTest::newRow("defaults") << u"srv"_s << QString() << u"srv:1545"_s << u"main"_s;
    // Of several hosts separated by commas, the first is the one asked.
    QTest::newRow("several hosts") << u"srv,srv-reserve"_s << QString() << u"srv:1545"_s << u"main"_s;
    // The port 1641 selects the cluster but has no effect on where the administration server is
    // looked for.
    QTest::newRow("a cluster's own port") << u"srv:1641"_s << QString() << u"srv:1545"_s << u"second"_s;
    QTest::newRow("administration server elsewhere")
        << u"srv:1541"_s << u"admin.local:2545"_s << u"admin.local:2545"_s << u"main"_s;
    // A host without a port gets 1545, as in the default case.
    QTest::newRow("administration host only")
        << u"srv"_s << u"admin.local"_s << u"admin.local:1545"_s << u"main"_s;
}

void TestOneCTasks::administrationServerAndClusterOfTheTask()
{
    QFETCH(QString, server);
    QFETCH(QString, ras);
    QFETCH(QString, address);
    QFETCH(QString, cluster);
    // Both clusters have an infobase of the same name, and just the user of the session differs,
    // so the name in the journal tells which cluster was chosen.
    const auto clusterOn = [](const char* id, int port, const char* user) {
        return QJsonObject{
            {u"id"_s, QString::fromLatin1(id)},
            {u"port"_s, port},
            {u"infobases"_s,
             QJsonArray{QJsonObject{
                 {u"id"_s, u"ib-"_s + QString::fromLatin1(id)},
                 {u"name"_s, u"Buh"_s},
                 {u"sessions"_s, QJsonArray{QJsonObject{{u"session"_s, u"s"_s + QString::fromLatin1(id)},
                                                        {u"user-name"_s, QString::fromUtf8(user)},
                                                        {u"host"_s, u"pc"_s},
                                                        {u"app-id"_s, u"1CV8C"_s}}}}}}}};
    };
    // The server is set to answer at the expected address, so a call to any other one would fail
    // the run's search for sessions.
    writeRacState(QJsonObject{
        {u"ras"_s, address},
        {u"clusters"_s, QJsonArray{clusterOn("main", 1541, "Иванов"), clusterOn("second", 1641, "Петров")}}});
    StoreValues settings = racInfobase();
    settings.set(u"v8NameServer"_s, server);
    settings.set(u"v8RasAddress"_s, ras);
    const StoreRow record = m_run->runOnce(addTask(6, settings));
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QVERIFY2(text(record).contains(u"Отключение соединение: Пользователь "_s +
                                   (cluster == u"main"_s ? u"Иванов"_s : u"Петров"_s)),
             qPrintable(text(record)));
    QVERIFY(!text(record).contains(cluster == u"main"_s ? u"Петров"_s : u"Иванов"_s));
    // The address is the last argument of a rac call, and the calls after the first have to go to
    // the same place.
    for (const QStringList& call : racCalls())
        QCOMPARE(call.last(), address);
}

// For a file infobase ibcmd is used if it lies beside the executable. It needs neither a display
// nor a configurator session, and its command line has a different form.
void TestOneCTasks::fileDumpGoesThroughIbcmdWhereThePlatformHasIt()
{
    const qint64 id = addTask(2, {{u"v8FileExe"_s, platform(PlatformVersion, false, true)},
                                  {u"v8PathBase"_s, m_infobase},
                                  {u"v8User"_s, u"Admin"_s},
                                  {u"v8Password"_s, UserPassword}});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QVERIFY2(text(record).contains(u"Выгрузка информационной базы через ibcmd\n"
                                   u"Выгрузка информационной базы успешно завершена\n"_s),
             qPrintable(text(record)));
    QCOMPARE(starts().size(), 1);
    const Start start = starts()[0];
    QCOMPARE(start.program, u"ibcmd"_s);
    QCOMPARE(start.args.mid(0, 5), QStringList({u"infobase"_s, u"dump"_s, u"--db-path="_s + m_infobase,
                                                u"--user=Admin"_s, u"--password="_s + UserPassword}));
    const QStringList archives = QDir(m_archives).entryList({u"*.dt"_s}, QDir::Files);
    QCOMPARE(archives.size(), 1);
    QFile dump(m_archives + u"/"_s + archives.first());
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QVERIFY(dump.readAll().contains(u"1C dump of "_s.toUtf8() + m_infobase.toUtf8()));

    // A failing ibcmd's words go into the journal, without the password it was given.
    qputenv("ONEC_STANDIN_MODE", "fail");
    // The same task is run again, so the good archive of the first run is there to be compared
    // afterwards.
    const StoreRow failedRun = m_run->runOnce(id);
    qunsetenv("ONEC_STANDIN_MODE");
    QVERIFY(failed(failedRun));
    QVERIFY2(text(failedRun).contains(u"Вывод команды ibcmd (последние строки):\n"_s),
             qPrintable(text(failedRun)));
    QVERIFY2(text(failedRun).contains(u"--password=***"_s), qPrintable(text(failedRun)));
    // The failed run added no archive and removed none.
    QCOMPARE(QDir(m_archives).entryList({u"*.dt"_s}, QDir::Files), archives);

    // A server infobase is dumped by the configurator all the same.
    StoreValues server = serverInfobase();
    server.set(u"v8FileExe"_s, platform(PlatformVersion, false, true));
    // ibcmd is there for this platform too, so the choice is made by the kind of infobase. The
    // mode was cleared above, so this dump succeeds.
    QVERIFY2(!failed(m_run->runOnce(addTask(2, server))), "server dump");
    QCOMPARE(starts().last().program, u"1cv8"_s);
}

void TestOneCTasks::unfitDumpFailsAndKeepsTheOlderArchive_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("8: empty") << 2 << u"emptydump"_s << u"файл выгрузки пуст"_s;
    // A zip archive without any entry consists of its 22-byte end record, so a file that exists
    // and is not empty can still hold no data.
    QTest::newRow("7.7: empty archive") << 3 << u"emptydump"_s << u"файл выгрузки слишком мал (22 байт)"_s;
}

// The first run leaves a good archive and the second an unfit dump. With a limit of one archive,
// taking the bad dump in would push the good one out.
void TestOneCTasks::unfitDumpFailsAndKeepsTheOlderArchive()
{
    QFETCH(int, kind);
    QFETCH(QString, mode);
    QFETCH(QString, reason);
    const StoreValues settings =
        kind == 2 ? StoreValues{{u"v8FileExe"_s, platform()}, {u"v8PathBase"_s, m_infobase}}
                  : StoreValues{{u"v7FileExe"_s, configurator77()}, {u"v7PathBase"_s, m_infobase}};
    const qint64 id = addTask(kind, settings, {{u"Arhive_MaxCount"_s, 1}});
    const StoreRow good = m_run->runOnce(id);
    QVERIFY2(!failed(good), qPrintable(text(good)));
    const QStringList before = QDir(m_archives).entryList(QDir::Files);
    QCOMPARE(before.size(), 1);

    // On the next day the archive would get a new name, so a bad dump that was accepted would show
    // up in the list of files.
    m_clock.advance(86400);
    qputenv("ONEC_STANDIN_MODE", mode.toUtf8());
    const StoreRow bad = m_run->runOnce(id);
    QVERIFY(failed(bad));
    QVERIFY2(text(bad).contains(u"Ошибка! Выгрузка 1С не годится в архив: "_s + reason + u"\n"_s),
             qPrintable(text(bad)));
    QCOMPARE(QDir(m_archives).entryList(QDir::Files), before);
    // The table is checked as well, so the files and the registered archives still agree.
    QCOMPARE(m_run->store.rows(u"SELECT * FROM arhivefile"_s).size(), 1);
    QVERIFY(ran("post"));
}

void TestOneCTasks::missingPiecesAreNamed_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("no display, no xvfb-run")
        << 6
        << u"Ошибка! Для запуска 1С:Предприятия нужен дисплей: его нет, и не найден xvfb-run (пакет xvfb)\n"_s;
    QTest::newRow("7.7 without Wine") << 7 << u" запускается через Wine, а он не установлен (пакет wine)\n"_s;
}

void TestOneCTasks::missingPiecesAreNamed()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    // A system with the shell's tools and nothing else: neither xvfb-run nor wine.
    const QString bin = m_work.filePath(u"bare-bin"_s);
    // The new folder replaces the whole of PATH, so a wine or xvfb-run installed on the machine,
    // or the wine link of init(), is not found.
    QDir().mkpath(bin);
    // These two are what the pre- and post-commands need. They are looked up before PATH is
    // changed, because the search itself goes by PATH.
    for (const char* tool : {"sh", "touch"})
        QFile::link(QStandardPaths::findExecutable(QString::fromLatin1(tool)),
                    bin + u"/"_s + QString::fromLatin1(tool));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin));
    qunsetenv("DISPLAY");
    StoreValues settings;
    if (kind == 6) {
        settings = {{u"v8FileExe"_s, platform()}, {u"v8PathBase"_s, m_infobase}};
    } else {
        // The ending .exe is what asks for Wine, and the file is made executable so that a lack of
        // rights cannot be the reason for the failure.
        const QString exe = m_work.filePath(u"1Cv77/BIN/1cv7s.exe"_s);
        writeFile(exe, "MZ");
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        settings = {{u"v7FileExe"_s, exe}, {u"v7PathBase"_s, m_infobase}};
    }
    const StoreRow record = m_run->runOnce(addTask(kind, settings));
    // Put back before the first check, since a check that fails returns at once.
    qputenv("PATH", path);
    QVERIFY(failed(record));
    QVERIFY2(text(record).contains(message), qPrintable(text(record)));
    // One missing piece must give one line, however many steps of the run would have needed it.
    QCOMPARE(text(record).count(message), 1);
    QVERIFY(starts().isEmpty());
}

void TestOneCTasks::linkedExecutableFindsItsPlatformsTools()
{
    // /usr/local/bin/1cv8 made by hand: the version, rac and ibcmd are those of its install folder.
    writeRacState(lockableServer());
    const QString linked = m_work.filePath(u"usr/local/bin/1cv8"_s);
    QDir().mkpath(QFileInfo(linked).absolutePath());
    QVERIFY(QFile::link(platform(PlatformVersion, true), linked));
    StoreValues settings = racInfobase();
    settings.set(u"v8FileExe"_s, linked);
    const StoreRow record = m_run->runOnce(addTask(6, settings));
    QVERIFY2(!failed(record), qPrintable(text(record)));
    // A session can be ended only by the rac in the install folder, so this line proves that the
    // link was followed there.
    QVERIFY2(text(record).contains(u"Отключение соединение: Пользователь Иванов"_s),
             qPrintable(text(record)));
}

MSTOWLY_TEST_MAIN(TestOneCTasks)
#include "tst_onectasks.moc"
