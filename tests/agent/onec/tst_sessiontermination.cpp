/*
 * Runs the session-ending code for three COM connector generations against scripted fake objects,
 * and checks the text helpers of the administration client as plain functions. The fakes answer
 * named methods with set results and write their calls to one shared log, and ScopedConnector puts
 * the top one under the ProgID that the code asks for. From there a run walks down to the infobase
 * and its connections, and passes a line to the callback for each one ended or refused. The tests
 * check the lines and the log separately, since a call could be made without a line or a line
 * written without a call.
 */
#include <QTest>

#include "agent/FakeConnectors.h"
#include "agent/onec/ComSessionTermination.h"
#include "agent/onec/RacAdministration.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

namespace {

using Log = std::shared_ptr<QStringList>;

// The object is described as "ib:" and its name, which is how it shows as an argument in the log,
// for example GetIBConnections(ib:BUH).
std::shared_ptr<FakeObject> infobase(const QString& name, const Log& log)
{
    auto ib = FakeObject::make(u"ib:"_s + name, log);
    ib->with(u"Name"_s, name);
    return ib;
}

// Stands for a connection and for a session alike. The 8.0 and 8.1 tests keep the default
// HostName, while the 8.2 test passes Host, the property read from a session. The id is what the
// log shows and what endingFailsFor compares.
std::shared_ptr<FakeObject> connection(const QString& id, const QString& user, const QString& host,
                                       const QString& app, const Log& log,
                                       const QString& hostProperty = u"HostName"_s)
{
    auto c = FakeObject::make(id, log);
    c->with(u"UserName"_s, user).with(hostProperty, host).with(u"AppID"_s, app);
    return c;
}

// Disconnect/TerminateSession that fails for the object named `failing`.
FakeObject::Method endingFailsFor(const QString& failing)
{
    // Looks through all arguments because the object's place differs: Disconnect has it first,
    // TerminateSession has it after the cluster. The name is captured by value, since the lambda
    // is called after this function has returned.
    return [failing](const QList<Variant>& args) -> Variant {
        for (const Variant& arg : args)
            if (FakeObject::describe(arg) == failing)
                throw DispatchError(u"Соединение занято"_s);
        return {};
    };
}

// One target serves all variants. Its name Buh has to match the BUH and buh of the fakes, and its
// two ports tell the variants apart: 8.0 connects to the server string with 1541, 8.1 puts the
// agent port 1540 in its place.
SessionTarget target()
{
    SessionTarget t;
    t.server = u"srv:1541"_s;
    t.infobaseName = u"Buh"_s;
    t.user = u"Admin"_s;
    t.password = u"secret"_s;
    t.agentPort = u"1540"_s;
    t.clusterAdmin = u"cadmin"_s;
    t.clusterAdminPassword = u"cpass"_s;
    return t;
}

} // namespace

// Ending the connections and sessions of an infobase through the connectors of 8.0, 8.1 and 8.2,
// and reading the answers of the server administration client.
class TestSessionTermination final : public QObject
{
    Q_OBJECT

private slots:
    void v80EndsEveryConnectionOfTheInfobase();
    void v81EndsClientConnectionsInEveryRunningProcess();
    void v82GoesOnPastSessionsThatFail();
    void infobaseNamesMatchByLatinLettersOnly_data();
    void infobaseNamesMatchByLatinLettersOnly();
    void missingConnectorSaysSo();
    void failuresOutsideASingleCallEndTheVariant_data();
    void failuresOutsideASingleCallEndTheVariant();
    void racBlocksAreRead();
    void racAddressOfTheServerString_data();
    void racAddressOfTheServerString();
};

void TestSessionTermination::v80EndsEveryConnectionOfTheInfobase()
{
    const Log log = std::make_shared<QStringList>();
    auto server = FakeObject::make(u"server"_s, log);
    // Stands before the wanted infobase in the list, so taking the first one without comparing
    // names would show in the log as ib:Other.
    auto other = infobase(u"Other"_s, log);
    auto buh = infobase(u"BUH"_s, log);
    server->returning(u"AddAuthentication"_s, {})
        .returning(u"GetInfoBases"_s, ArrayOf({ObjectOf(other), ObjectOf(buh)}, 1))
        .returning(u"GetIBConnections"_s,
                   ArrayOf({ObjectOf(connection(u"c1"_s, u"Иванов"_s, u"pc1"_s, u"1CV8C"_s, log)),
                            ObjectOf(connection(u"c2"_s, u"Петров"_s, u"pc2"_s, u"BackgroundJob"_s, log))}))
        .on(u"Disconnect"_s, endingFailsFor(u"c2"_s));
    auto connector = FakeObject::make(u"connector"_s, log);
    connector->returning(u"ConnectServer"_s, ObjectOf(server));
    const ScopedConnector registered(u"V8.COMConnector"_s, [connector] { return connector; });

    QStringList lines;
    TerminateSessionsV80(target(), [&](const QString& line) { lines << line; });
    // c2 is a background job, and 8.0 tries to end it all the same, unlike 8.1. Its refusal
    // becomes a line with the label and the reason instead of leaving the function as an
    // exception.
    QCOMPARE(lines, QStringList({u"Отключение соединение: Пользователь Иванов, компьютер pc1, режим 1CV8C"_s,
                                 u"Ошибка отключения соединения: Пользователь Петров, компьютер pc2, режим "
                                 u"BackgroundJob, Соединение занято"_s}));
    // The server setting goes to ConnectServer as stored, its port included.
    QCOMPARE(*log, QStringList({u"ConnectServer(srv:1541)"_s, u"AddAuthentication(Admin, secret)"_s,
                                u"GetInfoBases()"_s, u"GetIBConnections(ib:BUH)"_s, u"Disconnect(c1)"_s,
                                u"Disconnect(c2)"_s}));
}

// Two clusters with three working processes, two of them running. Connections are reached through
// each running process, so the test needs a worker object behind every address that should be
// called.
void TestSessionTermination::v81EndsClientConnectionsInEveryRunningProcess()
{
    const Log log = std::make_shared<QStringList>();
    auto connector = FakeObject::make(u"connector"_s, log);
    auto agent = FakeObject::make(u"agent"_s, log);
    auto cluster1 = FakeObject::make(u"cluster1"_s, log);
    auto cluster2 = FakeObject::make(u"cluster2"_s, log);
    const auto process = [&](const QString& id, int running, const QString& host, int port) {
        auto p = FakeObject::make(id, log);
        p->with(u"Running"_s, running).with(u"HostName"_s, host).with(u"MainPort"_s, port);
        return ObjectOf(p);
    };
    // Every worker has its own sign-in and its own list of infobases, so the name is matched anew
    // in each; the two below spell it buh and Buh.
    const auto worker = [&](const QString& id, const QString& infobaseName,
                            const QList<Variant>& connections) {
        auto w = FakeObject::make(id, log);
        auto ib = infobase(infobaseName, log);
        w->returning(u"AddAuthentication"_s, {})
            .returning(u"GetInfoBases"_s, ArrayOf({ObjectOf(ib)}))
            .returning(u"GetInfoBaseConnections"_s, ArrayOf(connections))
            .returning(u"Disconnect"_s, {});
        return ObjectOf(w);
    };
    // One connection for each way the application name is treated: 1CV8C and Designer are ended,
    // BackgroundJob and COMConnection are passed over.
    const Variant worker1 = worker(u"w1"_s, u"buh"_s,
                                   {ObjectOf(connection(u"a"_s, u"A"_s, u"pc1"_s, u"1CV8C"_s, log)),
                                    ObjectOf(connection(u"b"_s, u"B"_s, u"pc2"_s, u"BackgroundJob"_s, log)),
                                    ObjectOf(connection(u"c"_s, u"C"_s, u"pc3"_s, u"COMConnection"_s, log)),
                                    ObjectOf(connection(u"d"_s, u"D"_s, u"pc4"_s, u"Designer"_s, log))});
    const Variant worker2 =
        worker(u"w2"_s, u"Buh"_s, {ObjectOf(connection(u"e"_s, u"E"_s, u"pc5"_s, u"1CV8"_s, log))});
    connector->returning(u"ConnectAgent"_s, ObjectOf(agent))
        .on(u"ConnectWorkingProcess"_s, [=](const QList<Variant>& args) {
            // Any address but the first answers with worker2, so a wrong one would not fail here;
            // the addresses are checked in the log below.
            return args.at(0).toText() == u"tcp://w1:1560"_s ? worker1 : worker2;
        });
    agent->returning(u"GetClusters"_s, ArrayOf({ObjectOf(cluster1), ObjectOf(cluster2)}))
        .returning(u"Authenticate"_s, {})
        .on(u"GetWorkingProcesses"_s, [=](const QList<Variant>& args) {
            // p3 belongs to the second cluster only, so connection e is ended only if the walk
            // goes on past the first cluster.
            if (FakeObject::describe(args.at(0)) == u"cluster1"_s)
                return ArrayOf({process(u"p1"_s, 1, u"w1"_s, 1560), process(u"p2"_s, 0, u"w9"_s, 1561)});
            return ArrayOf({process(u"p3"_s, 1, u"w2"_s, 1562)});
        });
    const ScopedConnector registered(u"v81.COMConnector"_s, [connector] { return connector; });

    QStringList lines;
    TerminateSessionsV81(target(), [&](const QString& line) { lines << line; });
    // Background jobs and other connectors' connections are neither ended nor written.
    QCOMPARE(lines,
             QStringList({u"Отключение соединения: Пользователь A, компьютер pc1, приложение 1CV8C"_s,
                          u"Отключение соединения: Пользователь D, компьютер pc4, приложение Designer"_s,
                          u"Отключение соединения: Пользователь E, компьютер pc5, приложение 1CV8"_s}));
    // The port 1541 of the server string gives way to the agent port 1540, and the protocol is put
    // in front.
    QCOMPARE(log->first(), u"ConnectAgent(tcp://srv:1540)"_s);
    QVERIFY(log->contains(u"Authenticate(cluster1, cadmin, cpass)"_s));
    QVERIFY(log->contains(u"Authenticate(cluster2, cadmin, cpass)"_s));
    QVERIFY(log->contains(u"ConnectWorkingProcess(tcp://w1:1560)"_s));
    QVERIFY(log->contains(u"ConnectWorkingProcess(tcp://w2:1562)"_s));
    QVERIFY(!log->contains(u"ConnectWorkingProcess(tcp://w9:1561)"_s)); // not running
    // One sign-in for each running process, p1 and p3; the stopped p2 must not add a third.
    QCOMPARE(log->count(u"AddAuthentication(Admin, secret)"_s), 2);
    // The lines alone would not show a connection that was ended without a word, so the log is
    // searched as well.
    QVERIFY(!log->contains(u"Disconnect(b)"_s));
    QVERIFY(!log->contains(u"Disconnect(c)"_s));
}

// Here infobases and sessions both come from the agent, cluster by cluster, and no working process
// is set up. Four sessions cover a success, a label that cannot be read, a refused ending, and a
// success after both failures.
void TestSessionTermination::v82GoesOnPastSessionsThatFail()
{
    const Log log = std::make_shared<QStringList>();
    auto connector = FakeObject::make(u"connector"_s, log);
    auto agent = FakeObject::make(u"agent"_s, log);
    auto cluster = FakeObject::make(u"cluster"_s, log);
    // The user and the application of s2 can be read but its host cannot, so the failure comes
    // while its label is being put together.
    auto unreadable = connection(u"s2"_s, u"B"_s, u"pc2"_s, u"1CV8"_s, log, u"Host"_s);
    unreadable->unreadable(u"Host"_s);
    connector->returning(u"ConnectAgent"_s, ObjectOf(agent));
    agent->returning(u"GetClusters"_s, ArrayOf({ObjectOf(cluster)}))
        .returning(u"Authenticate"_s, {})
        .returning(u"GetInfoBases"_s,
                   ArrayOf({ObjectOf(infobase(u"Склад"_s, log)), ObjectOf(infobase(u"buh"_s, log))}))
        .returning(
            u"GetInfoBaseSessions"_s,
            ArrayOf({ObjectOf(connection(u"s1"_s, u"A"_s, u"pc1"_s, u"BackgroundJob"_s, log, u"Host"_s)),
                     ObjectOf(unreadable),
                     ObjectOf(connection(u"s3"_s, u"C"_s, u"pc3"_s, u"1CV8C"_s, log, u"Host"_s)),
                     ObjectOf(connection(u"s4"_s, u"D"_s, u"pc4"_s, u"Designer"_s, log, u"Host"_s))}))
        .on(u"TerminateSession"_s, endingFailsFor(u"s3"_s));
    const ScopedConnector registered(u"v82.COMConnector"_s, [connector] { return connector; });

    QStringList lines;
    TerminateSessionsV82(target(), [&](const QString& line) { lines << line; });
    // The second line has nothing between the colon and the comma, because reading s2 failed
    // before its label was complete. The loop still goes on to s3 and s4. The background job s1 is
    // ended too, as in 8.0.
    QCOMPARE(lines,
             QStringList({u"Отключение соединение: Пользователь A, компьютер pc1, приложение BackgroundJob"_s,
                          u"Ошибка отключения сессии: , Свойство недоступно: Host"_s,
                          u"Ошибка отключения сессии: Пользователь C, компьютер pc3, приложение 1CV8C, "
                          u"Соединение занято"_s,
                          u"Отключение соединение: Пользователь D, компьютер pc4, приложение Designer"_s}));
    // Склад comes first in the list and must not be the one asked for its sessions.
    QVERIFY(log->contains(u"GetInfoBaseSessions(cluster, ib:buh)"_s));
    // The label is read before the ending, so a session whose label fails is left running.
    QVERIFY(!log->contains(u"TerminateSession(cluster, s2)"_s));
}

void TestSessionTermination::infobaseNamesMatchByLatinLettersOnly_data()
{
    QTest::addColumn<QString>("stored");
    // Says whether the infobase is taken for the task's own, seen by its connections being asked
    // for.
    QTest::addColumn<bool>("found");
    // The task names the infobase "Buh-Бух".
    QTest::newRow("Latin case") << u"bUH-Бух"_s << true;
    // Only Latin letters lose their case in the comparison, so Бух and бух name two different
    // infobases.
    QTest::newRow("Cyrillic case") << u"Buh-бух"_s << false;
    QTest::newRow("same") << u"Buh-Бух"_s << true;
    // Names are not trimmed: one blank at the end makes another infobase.
    QTest::newRow("blank") << u"Buh-Бух "_s << false;
}

void TestSessionTermination::infobaseNamesMatchByLatinLettersOnly()
{
    QFETCH(QString, stored);
    QFETCH(bool, found);
    const Log log = std::make_shared<QStringList>();
    auto connector = FakeObject::make(u"connector"_s, log);
    auto server = FakeObject::make(u"server"_s, log);
    connector->returning(u"ConnectServer"_s, ObjectOf(server));
    server->returning(u"AddAuthentication"_s, {})
        .returning(u"GetInfoBases"_s, ArrayOf({ObjectOf(infobase(stored, log))}))
        .returning(u"GetIBConnections"_s, ArrayOf({}));
    const ScopedConnector registered(u"V8.COMConnector"_s, [connector] { return connector; });
    SessionTarget t = target();
    t.infobaseName = u"Buh-Бух"_s;
    TerminateSessionsV80(t, [](const QString&) {});
    // Connections are asked only of an infobase that matched, so this call in the log stands for
    // the match. The list of connections is empty, which keeps the ending itself out of this test.
    QCOMPARE(log->contains(u"GetIBConnections(ib:"_s + stored + u")"_s), found);
}

// No connector is registered here, so every variant has to throw. The checked text begins inside
// the ProgID, at the part that V8, v81 and v82 have in common.
void TestSessionTermination::missingConnectorSaysSo()
{
    for (const auto& variant : {&TerminateSessionsV80, &TerminateSessionsV81, &TerminateSessionsV82}) {
        try {
            variant(target(), [](const QString&) {});
            // QFAIL leaves the whole test function, so the loop stops at the first variant that
            // does not throw.
            QFAIL("a connector that is not there was made");
        } catch (const DispatchError& error) {
            QVERIFY2(error.message().contains(u"COMConnector\" не зарегистрирован"_s),
                     qPrintable(error.message()));
        }
    }
}

void TestSessionTermination::failuresOutsideASingleCallEndTheVariant_data()
{
    QTest::addColumn<QString>("failing"); // "method" or "@property" of a connection
    QTest::addColumn<QString>("message");
    QTest::newRow("authentication refused")
        << u"Authenticate"_s << u"Администратор кластера не аутентифицирован"_s;
    // The same failure costs 8.2 one error line; 8.1 reads the label outside its guarded call, so
    // there it ends the run.
    QTest::newRow("label of a connection unreadable") << u"@HostName"_s << u"Свойство недоступно: HostName"_s;
}

void TestSessionTermination::failuresOutsideASingleCallEndTheVariant()
{
    // 8.1: what fails outside the guarded Disconnect ends the whole variant, with no line written.
    QFETCH(QString, failing);
    QFETCH(QString, message);
    const Log log = std::make_shared<QStringList>();
    auto connector = FakeObject::make(u"connector"_s, log);
    auto agent = FakeObject::make(u"agent"_s, log);
    auto cluster = FakeObject::make(u"cluster"_s, log);
    auto process = FakeObject::make(u"p"_s, log);
    auto worker = FakeObject::make(u"w"_s, log);
    auto c = connection(u"c"_s, u"A"_s, u"pc1"_s, u"1CV8C"_s, log);
    // "@HostName" makes the property HostName of the connection unreadable; a value without "@"
    // names a method and leaves the connection whole.
    if (failing.startsWith(u'@'))
        c->unreadable(failing.mid(1));
    process->with(u"Running"_s, 1).with(u"HostName"_s, u"w"_s).with(u"MainPort"_s, 1560);
    connector->returning(u"ConnectAgent"_s, ObjectOf(agent))
        .returning(u"ConnectWorkingProcess"_s, ObjectOf(worker));
    agent->returning(u"GetClusters"_s, ArrayOf({ObjectOf(cluster)}))
        .returning(u"GetWorkingProcesses"_s, ArrayOf({ObjectOf(process)}));
    // The message is both what the fake throws and what is expected, which shows that the text
    // reaches the caller unchanged.
    if (failing == u"Authenticate"_s)
        agent->throwing(u"Authenticate"_s, message);
    else
        agent->returning(u"Authenticate"_s, {});
    worker->returning(u"AddAuthentication"_s, {})
        .returning(u"GetInfoBases"_s, ArrayOf({ObjectOf(infobase(u"Buh"_s, log))}))
        .returning(u"GetInfoBaseConnections"_s, ArrayOf({ObjectOf(c)}))
        .returning(u"Disconnect"_s, {});
    const ScopedConnector registered(u"v81.COMConnector"_s, [connector] { return connector; });
    // Kept outside the try block so that it can still be examined after the exception.
    QStringList lines;
    try {
        TerminateSessionsV81(target(), [&](const QString& line) { lines << line; });
        QFAIL("the variant went on");
    } catch (const DispatchError& error) {
        QCOMPARE(error.message(), message);
    }
    QVERIFY(lines.isEmpty());
    QVERIFY(!log->contains(u"Disconnect(c)"_s));
}

void TestSessionTermination::racBlocksAreRead()
{
    // The first block ends its lines with LF and the second with CR LF, and an empty line parts
    // them. The first also pads its keys with blanks, which must not become part of the key.
    const QString output = u"cluster                       : 1619820a-d36f\n"
                           u"host                          : srv\n"
                           u"name                          : \"Локальный кластер\"\n"
                           u"\n"
                           u"cluster : 2b\r\n"
                           u"descr   : \r\n"
                           u"name    : a : b\r\n"_s;
    const auto blocks = ParseRacBlocks(output);
    // Checked before the blocks are indexed, since blocks[1] below needs both.
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(blocks[0].value(u"cluster"_s), u"1619820a-d36f"_s);
    // The quotes around a value are taken off.
    QCOMPARE(blocks[0].value(u"name"_s), u"Локальный кластер"_s);
    // A key without a value gives an empty string, and the CR after it must not remain.
    QCOMPARE(blocks[1].value(u"descr"_s), QString());
    // The line is split at its first colon only, so "name    : a : b" gives the value "a : b".
    QCOMPARE(blocks[1].value(u"name"_s), u"a : b"_s);
    QVERIFY(ParseRacBlocks(QString()).isEmpty());
}

void TestSessionTermination::racAddressOfTheServerString_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("ras");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<int>("clusterPort");
    // With no port given, 1545 is used for the administration address and 1541 for the cluster.
    QTest::newRow("host") << u"srv"_s << QString() << u"srv:1545"_s << QStringList{u"srv"_s} << 1541;
    // A port in the server string belongs to the cluster: 1641 goes to clusterPort, and the
    // administration address keeps 1545.
    QTest::newRow("cluster port") << u"srv:1641"_s << QString() << u"srv:1545"_s << QStringList{u"srv"_s}
                                  << 1641;
    // Blanks around the parts are dropped. The administration address uses the first host alone,
    // while the list keeps both.
    QTest::newRow("several hosts") << u" srv1:1641 , srv2:1641"_s << QString() << u"srv1:1545"_s
                                   << QStringList{u"srv1"_s, u"srv2"_s} << 1641;
    // The setting replaces the administration address only; the host list and the cluster port
    // still come from the server string.
    QTest::newRow("setting with port")
        << u"srv"_s << u"adm:2545"_s << u"adm:2545"_s << QStringList{u"srv"_s} << 1541;
    QTest::newRow("setting without port")
        << u"srv"_s << u" adm "_s << u"adm:1545"_s << QStringList{u"srv"_s} << 1541;
    // "abc" is no number and 99999 is above 65535, the highest port. Both give way to the defaults
    // 1541 and 1545, while the hosts in front of them are kept.
    QTest::newRow("a port that is no port")
        << u"srv:abc"_s << u"adm:99999"_s << u"adm:1545"_s << QStringList{u"srv"_s} << 1541;
}

void TestSessionTermination::racAddressOfTheServerString()
{
    QFETCH(QString, server);
    QFETCH(QString, setting);
    QFETCH(QString, ras);
    QFETCH(QStringList, hosts);
    QFETCH(int, clusterPort);
    const RacAddress address = RacAddressOf(server, setting);
    QCOMPARE(address.ras, ras);
    QCOMPARE(address.clusterHosts, hosts);
    QCOMPARE(address.clusterPort, clusterPort);
}

MSTOWLY_TEST_MAIN(TestSessionTermination)
#include "tst_sessiontermination.moc"
