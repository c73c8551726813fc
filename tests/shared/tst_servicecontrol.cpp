/*
 * Tests the systemd service backend, and the service functions that work through it, against a
 * scripted systemctl in a temporary folder. Where a test needs a systemd, it builds a FakeSystemd,
 * hands its paths to a SystemdServiceBackend and drives that with InstallService(),
 * QueryServiceState() or TServiceManager. The outcome is then read back from the unit file
 * written, the list of systemctl calls and the state reported. Files put into the fake's folder
 * beforehand decide how the script answers, so they have to be written before the call they are
 * meant for.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "PeerProcess.h"
#include "TestMain.h"
#include "shared/InstanceRegistry.h"
#include "shared/Paths.h"
#include "shared/ServiceManager.h"
#include "shared/SystemdServiceBackend.h"

using namespace Qt::StringLiterals;

namespace {

// A stand-in systemd: the fake systemctl script with its state folder, a unit folder and the
// marker that says systemd runs.
class FakeSystemd final
{
public:
    // The environment variable belongs to the whole process, so the newest FakeSystemd decides
    // which folder child processes see; two alive at once would share the later one's. The booted
    // folder is made here, so a test starts on a machine that counts as running systemd until
    // notBooted() is called.
    FakeSystemd()
    {
        QDir(m_dir.path()).mkpath(u"units"_s);
        QDir(m_dir.path()).mkpath(u"booted"_s);
        qputenv("FAKE_SYSTEMD_DIR", m_dir.path().toUtf8());
    }

    // Given by position: the systemctl program, the folder for unit files, then the folder whose
    // existence marks a booted systemd. The last two lie within m_dir, so installing leaves the
    // machine's own unit folders alone.
    SystemdServiceBackend::Paths paths() const
    {
        return {QStringLiteral(FAKE_SYSTEMCTL_PATH), m_dir.filePath(u"units"_s), m_dir.filePath(u"booted"_s)};
    }
    // withoutSystemd() calls this before it builds the backend, so that test holds whether the
    // marker is looked up at construction or at each request.
    void notBooted() { QDir(m_dir.filePath(u"booted"_s)).removeRecursively(); }
    // The name is relative to the fake's folder and selects what the script does: state- plus the
    // unit name holds the answer to show, fail-enable makes enabling fail with the given text, and
    // stop-polls- plus the unit name delays a stop. WriteOnly truncates, so a second write
    // replaces the first. A failed QVERIFY returns from this helper only; the test is marked as
    // failed, but the calling slot goes on.
    void write(const QString& name, const QByteArray& text) const
    {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // One entry for each logged call, in order and without the program name, such as "enable
    // MarvossStowly.service". A missing log gives an empty list, which is how tests show that
    // systemctl was not run.
    QStringList calls() const
    {
        QFile file(m_dir.filePath(u"calls"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Takes the bare service name and adds the suffix itself, unlike write(), whose callers spell
    // out .service in the state- and stop-polls- names.
    QString unitFile(const QString& service) const
    {
        return m_dir.filePath(u"units/"_s + service + u".service"_s);
    }

private:
    // The folder is deleted on destruction, so a FakeSystemd has to stay in scope for as long as
    // its backend is used.
    QTemporaryDir m_dir;
};

// A file that can't be opened reads as a null string. A contains() check then fails as it should,
// but a negated one would pass, so the tests put a positive check on the same text first.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const QString Agent = QString::fromLatin1(AgentServiceName);

} // namespace

// The class keeps no state between slots, so their order doesn't matter. A slot ending in _data
// fills the table for the slot of the same name, which QtTest runs once for each row.
class TestServiceControl final : public QObject
{
    Q_OBJECT

private slots:
    void stateMapping_data();
    void stateMapping();
    void packagedUnit();
    void packagedUnitIsTheOneInstallWrites();
    void unitIsProtected();
    void installWritesAUnitAndEnablesIt();
    void installWithAnAccount();
    void installRefusesWhatCouldChangeTheUnit_data();
    void installRefusesWhatCouldChangeTheUnit();
    void installTwiceFails();
    void installLeavesAMaskAlone();
    void withoutSystemd();
    void systemctlFailureIsTheReason();
    void startQueryStop();
    void stopAndDelete_data();
    void stopAndDelete();
    void accountCheck();
    void agentRunning();
};

// The expected codes are 0 for not installed, 1 stopped (a failed unit too), 2 starting, 3
// stopping and 4 running. A disabled unit counts as 0 while it is inactive or failed, but as 4
// once it is active. A null unitFile means that systemctl told no file state; a loaded, inactive
// unit then counts as installed.
void TestServiceControl::stateMapping_data()
{
    QTest::addColumn<QString>("load");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("unitFile");
    QTest::addColumn<int>("state");
    QTest::newRow("not installed") << u"not-found"_s << u"inactive"_s << QString() << 0;
    QTest::newRow("masked") << u"masked"_s << u"inactive"_s << u"masked"_s << 0;
    // A unit that systemd couldn't load gives 0 even though its file is enabled: the load state is
    // decided before the file state.
    QTest::newRow("broken unit") << u"bad-setting"_s << u"inactive"_s << u"enabled"_s << 0;
    QTest::newRow("stopped") << u"loaded"_s << u"inactive"_s << u"enabled"_s << 1;
    QTest::newRow("failed") << u"loaded"_s << u"failed"_s << u"enabled"_s << 1;
    QTest::newRow("starting") << u"loaded"_s << u"activating"_s << u"enabled"_s << 2;
    QTest::newRow("stopping") << u"loaded"_s << u"deactivating"_s << u"enabled"_s << 3;
    QTest::newRow("running") << u"loaded"_s << u"active"_s << u"enabled"_s << 4;
    QTest::newRow("reloading") << u"loaded"_s << u"reloading"_s << u"enabled"_s << 4;
    QTest::newRow("file state not told") << u"loaded"_s << u"inactive"_s << QString() << 1;
    QTest::newRow("packaged, never enabled") << u"loaded"_s << u"inactive"_s << u"disabled"_s << 0;
    QTest::newRow("packaged, failed once") << u"loaded"_s << u"failed"_s << u"disabled"_s << 0;
    QTest::newRow("packaged, started by hand") << u"loaded"_s << u"active"_s << u"disabled"_s << 4;
}

void TestServiceControl::stateMapping()
{
    QFETCH(QString, load);
    QFETCH(QString, active);
    QFETCH(QString, unitFile);
    QFETCH(int, state);
    // The mapping is checked alone first. QCOMPARE leaves the slot on a mismatch, so a failure
    // further down points to the request or to the parsing.
    QCOMPARE(SystemdServiceBackend::StateFromUnit(load, active, unitFile), state);

    // The same through the real request and parsing of systemctl's answer.
    FakeSystemd systemd;
    QString answer = u"LoadState="_s + load + u"\nActiveState="_s + active + u"\n"_s;
    // Tests for null, not for empty: the rows with QString() leave the whole line out of the
    // answer.
    if (!unitFile.isNull())
        answer += u"UnitFileState="_s + unitFile + u"\n"_s;
    systemd.write(u"state-MarvossStowly.service"_s, answer.toUtf8());
    SystemdServiceBackend backend(systemd.paths());
    QCOMPARE(QueryServiceState(backend, Agent), state);
    // Pins the exact request: three properties in a single call, and the service name with its
    // suffix.
    QVERIFY(systemd.calls().contains(
        u"show --property=LoadState,ActiveState,UnitFileState MarvossStowly.service"_s));
}

void TestServiceControl::packagedUnit()
{
    // The package's unit, shipped disabled: no service yet, so the Agent may run as a program.
    FakeSystemd systemd;
    // Written empty, so only the presence of this file can matter; what systemctl answers for the
    // unit is in the state- file.
    systemd.write(u"vendor-MarvossStowly.service"_s, {});
    systemd.write(u"state-MarvossStowly.service"_s,
                  "LoadState=loaded\nActiveState=inactive\nUnitFileState=disabled\n");
    SystemdServiceBackend backend(systemd.paths());
    QCOMPARE(QueryServiceState(backend, Agent), 0);
    QVERIFY(!ServiceInstalledFull(backend, Agent));

    // Installing writes the unit with the account over the package's and enables it; removing
    // disables it and takes that unit away, and the package's stays as it came.
    QVERIFY(
        InstallService(backend, u"/usr/bin/mstagent"_s, Agent, u"Marvoss Stowly"_s, u"root"_s, QString()));
    // A named root is written out, unlike the empty account, for which
    // installWritesAUnitAndEnablesIt() expects no User= line.
    QVERIFY(readAll(systemd.unitFile(Agent)).contains(u"User=root\n"_s));
    QCOMPARE(QueryServiceState(backend, Agent), 1);
    TServiceManager manager(backend);
    // Replaces the wait between polls, so that StopAndDelete() can't hold up the test.
    manager.sleep = [](int) {};
    QVERIFY(manager.ConnectManager() && manager.OpenNamedService(Agent));
    QVERIFY(manager.StopAndDelete());
    QVERIFY(!QFile::exists(systemd.unitFile(Agent)));
    QCOMPARE(QueryServiceState(backend, Agent), 0);

    // The package's unit enabled by hand (systemctl enable) is removed by disabling it alone.
    systemd.write(u"state-MarvossStowly.service"_s,
                  "LoadState=loaded\nActiveState=inactive\nUnitFileState=enabled\n");
    // A fresh manager, so that nothing the first one opened can help with the second removal.
    TServiceManager again(backend);
    again.sleep = [](int) {};
    QVERIFY(again.ConnectManager() && again.OpenNamedService(Agent));
    // The units folder holds no file for the service by now, as checked above, so a removal that
    // insisted on deleting one would fail here.
    QVERIFY2(again.StopAndDelete(), qPrintable(LastErrorText()));
    QCOMPARE(QueryServiceState(backend, Agent), 0);
    // With nothing enabled, there is nothing to remove.
    QVERIFY(!backend.remove(Agent));
    QCOMPARE(backend.error(), u"Указанная служба не установлена."_s);
}

void TestServiceControl::packagedUnitIsTheOneInstallWrites()
{
    // One unit, whoever lays it down: the package, the parameters dialog or mstagent -INSTALL.
    QFile packaged(QStringLiteral(PACKAGED_UNIT_PATH));
    QVERIFY(packaged.open(QIODevice::ReadOnly));
    // By position: program, service name, display name and account. The empty account stands for
    // root.
    const ServiceBackend::InstallRequest request{u"/usr/bin/mstagent"_s, Agent, u"Marvoss Stowly"_s,
                                                 QString()};
    // Compares the whole text, so a change to UnitText() has to be made in the packaged file as
    // well, down to blanks and the last line break.
    QCOMPARE(QString::fromUtf8(packaged.readAll()), SystemdServiceBackend::UnitText(request, QString()));
}

void TestServiceControl::unitIsProtected()
{
    // systemd's own rating of the unit as the package ships it (root, the widest case): at most
    // 6.0 ("MEDIUM"), where a unit without protections rates 9.6.
    const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed");
    QTemporaryDir dir;
    const ServiceBackend::InstallRequest request{u"/usr/bin/mstagent"_s, Agent, u"Marvoss Stowly"_s,
                                                 QString()};
    // The file bears the service's name because systemd-analyze takes the unit's name and type
    // from the file name.
    QFile unit(dir.filePath(u"MarvossStowly.service"_s));
    QVERIFY(unit.open(QIODevice::WriteOnly));
    unit.write(SystemdServiceBackend::UnitText(request, QString()).toUtf8());
    // Closed before the tool starts, so that the buffered text has reached the file.
    unit.close();
    QProcess process;
    // With --offline the file itself is rated, without asking a running systemd. The threshold is
    // in tenths, so 60 is the 6.0 named above; a higher rating makes the tool exit with an error,
    // which the last check catches.
    process.start(analyze, {u"security"_s, u"--offline=true"_s, u"--threshold=60"_s, unit.fileName()});
    QVERIFY(process.waitForFinished(60000));
    // Both streams are joined, so that a failure shows the rating table as well as any complaint
    // from the tool.
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    qInfo("%s", output.right(80).trimmed().constData()); // the figure
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, output.constData());
}

void TestServiceControl::installWritesAUnitAndEnablesIt()
{
    FakeSystemd systemd;
    SystemdServiceBackend backend(systemd.paths());
    // The path has the two characters that need care: the blank calls for quotes around the
    // program, and the % has to be doubled, since systemd reads a single one as the start of a
    // specifier. So 100% is expected as 100%% in ExecStart.
    const QString program = u"/opt/marvoss stowly/100%/mstagent"_s;
    QVERIFY(InstallService(backend, program, Agent, QString::fromLatin1(AgentServiceDisplayName), QString(),
                           QString()));
    QCOMPARE(LastErrorText(), QString());

    const QString unit = readAll(systemd.unitFile(Agent));
    QVERIFY(unit.contains(u"Description=Marvoss Stowly\n"_s));
    QVERIFY(unit.contains(u"ExecStart=\"/opt/marvoss stowly/100%%/mstagent\"\n"_s));
    QVERIFY(unit.contains(u"Type=notify\n"_s));
    QVERIFY(unit.contains(u"Restart=on-failure\n"_s));
    QVERIFY(unit.contains(u"WantedBy=multi-user.target\n"_s));
    // The unit has to carry the data folder of the installing process, because a service started
    // by systemd doesn't inherit that process's environment.
    QVERIFY(unit.contains(u"Environment=\"MSTOWLY_DATA_DIR="_s + qEnvironmentVariable("MSTOWLY_DATA_DIR")));
    QVERIFY(!unit.contains(u"User="_s)); // the system account
    // The whole list is compared, so the order counts and so does what is absent: installing must
    // not start the service, which is why the state below is 1.
    QCOMPARE(systemd.calls(), (QStringList{u"daemon-reload"_s, u"enable MarvossStowly.service"_s}));
    QCOMPARE(QueryServiceState(backend, Agent), 1);
    QVERIFY(ServiceInstalledFull(backend, Agent));
}

void TestServiceControl::installWithAnAccount()
{
    FakeSystemd systemd;
    SystemdServiceBackend backend(systemd.paths());
    // The dot and backslash are the Windows notation for an account on the local machine. The unit
    // must get the bare name, so .\backup becomes User=backup.
    QVERIFY(InstallService(backend, u"/usr/bin/mstagent"_s, Agent, u"Marvoss Stowly"_s, u".\\backup"_s,
                           u"secret password"_s));
    const QString unit = readAll(systemd.unitFile(Agent));
    QVERIFY(unit.contains(u"\nUser=backup\n"_s));
    QVERIFY(!unit.contains(u"secret"_s)); // no password is ever written
}

// Each row spoils one argument and leaves the other two good. A line break would begin a new line
// in the unit, so the first row would add an ExecStartPre command of its own; the ../ in the last
// row would put the file outside the unit folder.
void TestServiceControl::installRefusesWhatCouldChangeTheUnit_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("account");
    QTest::newRow("line break in the account")
        << u"/usr/bin/mstagent"_s << Agent << u"root\nExecStartPre=/bin/false"_s;
    QTest::newRow("blank in the account") << u"/usr/bin/mstagent"_s << Agent << u"a b"_s;
    QTest::newRow("line break in the path") << u"/usr/bin/mst\nagent"_s << Agent << QString();
    QTest::newRow("path in the service name") << u"/usr/bin/mstagent"_s << u"../evil"_s << QString();
}

void TestServiceControl::installRefusesWhatCouldChangeTheUnit()
{
    QFETCH(QString, program);
    QFETCH(QString, service);
    QFETCH(QString, account);
    FakeSystemd systemd;
    SystemdServiceBackend backend(systemd.paths());
    QVERIFY(!InstallService(backend, program, service, u"Marvoss Stowly"_s, account, QString()));
    QVERIFY(!LastErrorText().isEmpty());
    // The refusal has to come before any effect: no file written and no systemctl call, not even a
    // daemon-reload.
    QVERIFY(QDir(systemd.paths().unitDirectory).isEmpty());
    QVERIFY(systemd.calls().isEmpty());
}

void TestServiceControl::installTwiceFails()
{
    FakeSystemd systemd;
    SystemdServiceBackend backend(systemd.paths());
    QVERIFY(InstallService(backend, u"/a/mstagent"_s, Agent, u"Marvoss Stowly"_s, QString(), QString()));
    // The two programs differ so that the units can be told apart: /a/ still in the file shows
    // that the second call didn't overwrite it.
    QVERIFY(!InstallService(backend, u"/b/mstagent"_s, Agent, u"Marvoss Stowly"_s, QString(), QString()));
    QCOMPARE(LastErrorText(), u"Указанная служба уже существует."_s);
    QVERIFY(readAll(systemd.unitFile(Agent)).contains(u"/a/mstagent"_s)); // untouched
}

void TestServiceControl::installLeavesAMaskAlone()
{
    // A masked unit is a link (to /dev/null); installing must not write through it.
    FakeSystemd systemd;
    SystemdServiceBackend backend(systemd.paths());
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(u"null"_s);
    // The link gets a real, empty target, so that writing through it would show as a size other
    // than 0.
    QFile(target).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(target, systemd.unitFile(Agent)));
    QVERIFY(
        !InstallService(backend, u"/usr/bin/mstagent"_s, Agent, u"Marvoss Stowly"_s, QString(), QString()));
    QVERIFY2(LastErrorText().contains(u"systemctl unmask MarvossStowly"_s), qPrintable(LastErrorText()));
    // Both ends are checked: the target is still empty and the unit is still a link, so it was
    // neither written through nor replaced by a file.
    QCOMPARE(QFileInfo(target).size(), 0);
    QVERIFY(QFileInfo(systemd.unitFile(Agent)).isSymLink());
}

void TestServiceControl::withoutSystemd()
{
    FakeSystemd systemd;
    systemd.notBooted();
    SystemdServiceBackend backend(systemd.paths());
    QCOMPARE(QueryServiceState(backend, Agent), 0);
    QVERIFY(!ServiceInstalledFull(backend, Agent));
    QVERIFY(
        !InstallService(backend, u"/usr/bin/mstagent"_s, Agent, u"Marvoss Stowly"_s, QString(), QString()));
    QVERIFY(LastErrorText().contains(u"not been booted with systemd"_s));
    QVERIFY(!QFile::exists(systemd.unitFile(Agent)));
    // The missing marker has to be enough for the queries and the install alike, without asking
    // systemctl.
    QVERIFY(systemd.calls().isEmpty());
}

void TestServiceControl::systemctlFailureIsTheReason()
{
    FakeSystemd systemd;
    // Enabling comes after daemon-reload, so the install is already under way when it fails and
    // has to be undone.
    systemd.write(u"fail-enable"_s, "Failed to enable unit: Access denied\n");
    SystemdServiceBackend backend(systemd.paths());
    QVERIFY(
        !InstallService(backend, u"/usr/bin/mstagent"_s, Agent, u"Marvoss Stowly"_s, QString(), QString()));
    // The text given to the script ends in a line break and the expected one doesn't: systemctl's
    // own words are passed on trimmed.
    QCOMPARE(LastErrorText(), u"Failed to enable unit: Access denied"_s);
    QVERIFY(!QFile::exists(systemd.unitFile(Agent))); // nothing half-installed is left
}

void TestServiceControl::startQueryStop()
{
    FakeSystemd systemd;
    SystemdServiceBackend backend(systemd.paths());
    QVERIFY(
        InstallService(backend, u"/usr/bin/mstagent"_s, Agent, u"Marvoss Stowly"_s, QString(), QString()));
    TServiceManager manager(backend);
    QVERIFY(manager.ConnectManager());
    QVERIFY(manager.OpenNamedService(Agent));
    QVERIFY(manager.Start());
    // With --no-block systemctl returns before the job is done. The script changes the state at
    // once unless told otherwise, so 4 here and 1 below can be compared without waiting.
    QCOMPARE(manager.CurrentState(), 4);
    QVERIFY(manager.StopService());
    QCOMPARE(manager.CurrentState(), 1);
    QVERIFY(systemd.calls().contains(u"start --no-block MarvossStowly.service"_s));
    QVERIFY(systemd.calls().contains(u"stop --no-block MarvossStowly.service"_s));

    // Connecting succeeds without a service; an unknown name is refused on opening, and Start()
    // with nothing opened returns false.
    TServiceManager missing(backend);
    QVERIFY(missing.ConnectManager());
    QVERIFY(!missing.OpenNamedService(u"NoSuchService"_s));
    QVERIFY(!missing.Start());
}

void TestServiceControl::stopAndDelete_data()
{
    QTest::addColumn<QByteArray>("stopPolls"); // empty: stops at once
    QTest::addColumn<bool>("deleted");
    QTest::newRow("stops at once") << QByteArray() << true;
    QTest::newRow("stops within the polls") << QByteArray("20") << true;
    QTest::newRow("never stops") << QByteArray("never") << false;
}

void TestServiceControl::stopAndDelete()
{
    QFETCH(QByteArray, stopPolls);
    QFETCH(bool, deleted);
    FakeSystemd systemd;
    SystemdServiceBackend backend(systemd.paths());
    QVERIFY(
        InstallService(backend, u"/usr/bin/mstagent"_s, Agent, u"Marvoss Stowly"_s, QString(), QString()));
    if (!stopPolls.isEmpty())
        systemd.write(u"stop-polls-MarvossStowly.service"_s, stopPolls);
    TServiceManager manager(backend);
    QVERIFY(manager.ConnectManager());
    QVERIFY(manager.OpenNamedService(Agent));
    QVERIFY(manager.Start());
    QList<int> waits;
    // Records each wait in place of waiting, so the row that never stops costs no real time: 30
    // waits of 100 ms would be 3 seconds. Set after Start(), so only the waits of StopAndDelete()
    // are counted.
    manager.sleep = [&waits](int ms) { waits << ms; };

    QCOMPARE(manager.StopAndDelete(), deleted);
    QCOMPARE(QFile::exists(systemd.unitFile(Agent)), !deleted);
    QVERIFY(waits.size() <= 30);
    for (const int ms : waits)
        QCOMPARE(ms, 100);
    if (!deleted) {
        // All 30 polls are used up before giving up, and disable must not have been called: a
        // service that still runs keeps its unit and stays enabled.
        QCOMPARE(waits.size(), 30);
        QVERIFY(!systemd.calls().contains(u"disable MarvossStowly.service"_s));
    } else {
        QCOMPARE(QueryServiceState(backend, Agent), 0);
    }
}

void TestServiceControl::accountCheck()
{
    GrantAccountRight(u"root"_s, QString::fromLatin1(ServiceLogonRight));
    GrantAccountRight(u".\\root"_s, QString::fromLatin1(ServiceLogonRight));
    // Turns an exception into its text and a success into an empty string, so that both can be
    // compared.
    const auto error = [](const QString& account, const QString& right) -> QString {
        try {
            GrantAccountRight(account, right);
            return {};
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
    };
    QCOMPARE(error(u"no-such-account-mstowly"_s, QString::fromLatin1(ServiceLogonRight)),
             u"could not username anaccount"_s);
    // The account exists, so this call fails on the right alone.
    QCOMPARE(error(u"root"_s, u"SeBackupPrivilege"_s), u"could not set privilege SeBackupPrivilege"_s);
}

void TestServiceControl::agentRunning()
{
    FakeSystemd systemd;
    SystemdServiceBackend backend(systemd.paths());

    // No service: the Agent runs when an instance named after its program is registered.
    QVERIFY(!IsAgentRunning(backend));
    QTemporaryDir programs;
    // The peer is copied under the Agent's file name because the check looks for an instance named
    // after that program.
    const QString agentProgram = programs.filePath(QString::fromLatin1(AgentExecutableName));
    QVERIFY(QFile::copy(QStringLiteral(INSTANCEPEER_PATH), agentProgram));
    PeerProcess agent;
    QVERIFY(agent.start(agentProgram, {u"instance"_s, u"1"_s, u"0"_s}));
    // Waits for the peer's report, so that the check below doesn't run ahead of its registration.
    QCOMPARE(agent.takeLine(u"first"_s), u"first"_s);
    QVERIFY(IsAgentRunning(backend));

    // An installed service decides, whatever instance runs.
    QVERIFY(InstallService(backend, agentProgram, Agent, u"Marvoss Stowly"_s, QString(), QString()));
    // The peer is still running, but the service is installed and stopped, so the answer has to be
    // false.
    QVERIFY(!IsAgentRunning(backend));
    TServiceManager manager(backend);
    QVERIFY(manager.ConnectManager() && manager.OpenNamedService(Agent) && manager.Start());
    QVERIFY(IsAgentRunning(backend));
    // Ended only now: had the peer gone earlier, the false answer above would prove nothing.
    agent.kill();
}

MSTOWLY_TEST_MAIN(TestServiceControl)
#include "tst_servicecontrol.moc"
