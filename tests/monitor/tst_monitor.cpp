#include <csignal>

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "PeerProcess.h"
#include "WidgetTestMain.h"
#include "monitor/MonitorState.h"
#include "monitor/TrayIcons.h"
#include "shared/Paths.h"
#include "shared/SlotMessages.h"
#include "shared/Store.h"
#include "shared/StoreInstaller.h"

using namespace Qt::StringLiterals;

// The tray icon's states without a tray, its pictures, and the real program beside another one.
class TestMonitor final : public QObject
{
    Q_OBJECT

private slots:
    void pollingFollowsTheAgent();
    void tasksAnimateUntilNoneRuns();
    void everyStateHasItsOwnPicture();
    void oneMonitorPerDataFolder();
};

void TestMonitor::pollingFollowsTheAgent()
{
    bool running = false;
    MonitorState state([&running] { return running; });
    state.Start();
    QCOMPARE(state.Icon(), QString::fromLatin1(MonitorState::AgentDisabled));
    running = true; // the service was started
    QTRY_COMPARE_WITH_TIMEOUT(state.Icon(), QString::fromLatin1(MonitorState::AgentEnabled),
                              MonitorState::PollMs * 2);
}

void TestMonitor::tasksAnimateUntilNoneRuns()
{
    bool running = true;
    MonitorState state([&running] { return running; });
    state.Start();
    QSignalSpy shown(&state, &MonitorState::IconChanged);
    // A 108 while nothing runs changes nothing.
    state.HandleMessage(msgNoTasksRunning);
    QVERIFY(shown.isEmpty());
    state.HandleMessage(msgTaskStarted);
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 4, 3000);
    QStringList frames;
    for (const QList<QVariant>& change : std::as_const(shown))
        frames << change.first().toString();
    QCOMPARE(frames.mid(0, 4),
             (QStringList{u"MAINICON_GO1"_s, u"MAINICON_GO2"_s, u"MAINICON_GO3"_s, u"MAINICON_GO1"_s}));
    // A second 107 does not start the frames again; the Agent stopping meanwhile shows only
    // once the animation ends.
    const QString before = state.Icon();
    running = false;
    state.HandleMessage(msgTaskStarted);
    QCOMPARE(state.Icon(), before);
    QTest::qWait(MonitorState::PollMs + 500);
    QVERIFY(state.Icon().startsWith(u"MAINICON_GO"_s));
    // 108: the polled state at once.
    state.HandleMessage(msgNoTasksRunning);
    QVERIFY(!state.Animating());
    QCOMPARE(state.Icon(), QString::fromLatin1(MonitorState::AgentDisabled));
    state.HandleMessage(999); // not the Monitor's
    QVERIFY(!state.Animating());
}

void TestMonitor::everyStateHasItsOwnPicture()
{
    QList<QImage> pictures;
    for (const char* name :
         {"MAINICON_AGENTENABLE", "MAINICON_AGENTDISABLE", "MAINICON_GO1", "MAINICON_GO2", "MAINICON_GO3"}) {
        const QImage picture = TrayIcon(QString::fromLatin1(name)).pixmap(32, 32).toImage();
        QVERIFY(!picture.isNull());
        QVERIFY2(!pictures.contains(picture), name);
        pictures << picture;
    }
}

void TestMonitor::oneMonitorPerDataFolder()
{
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    Store store(DatabaseFile());
    const auto monitors = [&store] {
        return store.query(u"SELECT * FROM clientsmslot WHERE client = 2"_s).size();
    };
    PeerProcess first;
    QVERIFY(first.start(QStringLiteral(MSTMONITOR_PATH), {}));
    QTRY_COMPARE_WITH_TIMEOUT(monitors(), qsizetype(1), 10000);
    // A second Monitor ends at once and leaves the first one's row alone.
    PeerProcess second;
    QVERIFY(second.start(QStringLiteral(MSTMONITOR_PATH), {}));
    QVERIFY(second.waitForExit(10000));
    QCOMPARE(second.process().exitCode(), 0);
    QCOMPARE(monitors(), qsizetype(1));
    // Asked to close (as the removal of the system does), it takes its row away.
    ::kill(pid_t(first.process().processId()), SIGTERM);
    QVERIFY(first.waitForExit(10000));
    QCOMPARE(monitors(), qsizetype(0));
}

MSTOWLY_WIDGET_TEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
