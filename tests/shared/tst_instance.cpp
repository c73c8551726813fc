/*
 * Checks the rules for running a program once, mostly with peer processes that claim an instance
 * name or a mutex and print what they were told. The tests wait for those lines before going on,
 * then look up, raise, close or kill the peer and check which process holds the name and which
 * files remain. The last two tests work inside this process, on its own names and on Unix signals.
 */
#include <csignal>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "PeerProcess.h"
#include "TestMain.h"
#include "shared/InstanceRegistry.h"
#include "shared/UnixSignalWatcher.h"

using namespace Qt::StringLiterals;

namespace {

const QString Peer = QStringLiteral(INSTANCEPEER_PATH);

// Lists the files that stand for claimed names, so tests can see what a lookup leaves behind or
// tidies up.
QStringList instanceFiles()
{
    return QDir(InstanceDirectory()).entryList(QDir::Files);
}

} // namespace

class TestInstance final : public QObject
{
    Q_OBJECT

private slots:
    void secondInstanceIsRefused_data();
    void secondInstanceIsRefused();
    void lookupOfAProgramThatDoesNotRun();
    void lookupFindsTheRunningProcessAndClosesIt();
    void crashedInstanceBlocksNothing();
    void agentMutex();
    void instanceNames();
    void signalsReachTheEventLoop();
};

void TestInstance::secondInstanceIsRefused_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("bringForward");
    // Mode 1 claims the bare file name and mode 0 the full path, as instanceNames shows.
    QTest::newRow("by file name, brought forward (Manager)") << u"1"_s << true;
    QTest::newRow("by file name, left alone (Monitor)") << u"1"_s << false;
    QTest::newRow("by full path") << u"0"_s << true;
}

void TestInstance::secondInstanceIsRefused()
{
    QFETCH(QString, mode);
    QFETCH(bool, bringForward);
    PeerProcess first;
    QVERIFY(first.start(Peer, {u"instance"_s, mode, u"0"_s}));
    // The second peer may start only after the first has its claim; otherwise either could win.
    QCOMPARE(first.takeLine(u"first"_s), u"first"_s);

    PeerProcess second;
    QVERIFY(second.start(Peer, {u"instance"_s, mode, bringForward ? u"1"_s : u"0"_s}));
    QCOMPARE(second.takeLine(u"second"_s), u"second"_s);
    QVERIFY(second.waitForExit());
    // Being refused is a normal end, so the exit code is 0.
    QCOMPARE(second.process().exitCode(), 0);

    // The first instance hears about the second only when that one was told to bring it forward.
    if (bringForward)
        QCOMPARE(first.takeLine(u"raised"_s), u"raised"_s);
    else
        QVERIFY(first.drain(300).filter(u"raised"_s).isEmpty());
    first.kill();
}

void TestInstance::lookupOfAProgramThatDoesNotRun()
{
    const QStringList before = instanceFiles();
    QCOMPARE(FindInstanceWindow(u"mstmanager"_s), pid_t(0));
    QVERIFY(!RequestInstanceClose(u"mstmanager"_s));
    QVERIFY(!BringInstanceForward(u"mstmanager"_s));
    // Asking about a program that is not running must leave no new file in the folder.
    QCOMPARE(instanceFiles(), before);
}

void TestInstance::lookupFindsTheRunningProcessAndClosesIt()
{
    PeerProcess peer;
    QVERIFY(peer.start(Peer, {u"instance"_s, u"1"_s, u"0"_s}));
    QCOMPARE(peer.takeLine(u"first"_s), u"first"_s);
    QCOMPARE(FindInstanceWindow(u"instancepeer"_s), pid_t(peer.process().processId()));
    QVERIFY(RequestInstanceClose(u"instancepeer"_s));
    QCOMPARE(peer.takeLine(u"closing"_s), u"closing"_s);
    QVERIFY(peer.waitForExit());
    // The peer ends by itself after the request, which a kill would not show as a normal exit.
    QCOMPARE(peer.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(peer.process().exitCode(), 0);
    QCOMPARE(FindInstanceWindow(u"instancepeer"_s), pid_t(0));
    QVERIFY(!instanceFiles().contains(u"instancepeer.instance"_s)); // the lookup tidied up
}

void TestInstance::crashedInstanceBlocksNothing()
{
    PeerProcess crashed;
    QVERIFY(crashed.start(Peer, {u"instance"_s, u"1"_s, u"0"_s}));
    QCOMPARE(crashed.takeLine(u"first"_s), u"first"_s);
    // Taken before the kill, since QProcess gives 0 as the process id once the process has ended.
    const pid_t old = pid_t(crashed.process().processId());
    crashed.kill();

    PeerProcess next;
    QVERIFY(next.start(Peer, {u"instance"_s, u"1"_s, u"0"_s}));
    QCOMPARE(next.takeLine(u"first"_s), u"first"_s);
    // The crashed peer left its claim behind without cleaning up, so the lookup must give the new
    // holder's id and not the old one.
    const pid_t found = FindInstanceWindow(u"instancepeer"_s);
    QCOMPARE(found, pid_t(next.process().processId()));
    QVERIFY(found != old);
    next.kill();
}

void TestInstance::agentMutex()
{
    PeerProcess first;
    QVERIFY(first.start(Peer, {u"mutex"_s, u"Marvoss\\Agent"_s}));
    // The empty prefix lets either answer through, and the comparison then tells which one came.
    QCOMPARE(first.takeLine(u""_s), u"only"_s);
    PeerProcess second;
    QVERIFY(second.start(Peer, {u"mutex"_s, u"Marvoss\\Agent"_s}));
    QCOMPARE(second.takeLine(u""_s), u"not-only"_s);
    QVERIFY(!IsOnlyInstance(u"Marvoss\\Agent"_s)); // whatever state the first one is in
    // The backslash in the name becomes an underscore, as it stands in a file name here.
    QVERIFY(instanceFiles().contains(u"Marvoss_Agent.mutex"_s));
    first.kill();
    // The holder's death frees the name, and this call takes it. A claim is granted once, so
    // asking again gives false even in the process that holds it.
    QVERIFY(IsOnlyInstance(u"Marvoss\\Agent"_s));
    QVERIFY(!IsOnlyInstance(u"Marvoss\\Agent"_s)); // this process holds it now
}

void TestInstance::instanceNames()
{
    QCOMPARE(InstanceName(1), u"tst_instance"_s);
    QCOMPARE(InstanceName(0), QCoreApplication::applicationFilePath());
    QCOMPARE(InstanceName(2), QString());
    // CheckFirstInstance answers true when another instance is already there. Mode 2 has no name
    // to look for, so the answer is false.
    QVERIFY(!CheckFirstInstance(2, true));
    QVERIFY(!CheckFirstInstance(1, false)); // this test is its program's first instance
    // The check just made also registered this process, so the lookup finds its own id.
    QCOMPARE(FindInstanceWindow(u"tst_instance"_s), ::getpid());
    // The full path is a different name from the bare file name, so claiming both does not clash.
    QVERIFY(!CheckFirstInstance(0, false));
}

void TestInstance::signalsReachTheEventLoop()
{
    // The watcher must exist before the signals are raised, because by default both SIGUSR1 and
    // SIGTERM end the process.
    UnixSignalWatcher watcher;
    int raised = 0;
    int closed = 0;
    connect(&watcher, &UnixSignalWatcher::raiseRequested, this, [&] { ++raised; });
    connect(&watcher, &UnixSignalWatcher::closeRequested, this, [&] { ++closed; });
    ::raise(SIGUSR1);
    ::raise(SIGTERM);
    // QTRY_COMPARE keeps the event loop running while it waits, which gives the watcher the chance
    // to pass the signals on; each must arrive once.
    QTRY_COMPARE(raised, 1);
    QTRY_COMPARE(closed, 1);
}

MSTOWLY_TEST_MAIN(TestInstance)
#include "tst_instance.moc"
