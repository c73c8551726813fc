#include <csignal>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "PeerProcess.h"
#include "WidgetTestMain.h"
#include "monitor/FailureReporter.h"
#include "monitor/MonitorState.h"
#include "monitor/RunFailures.h"
#include "monitor/TrayIcons.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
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
    void iconShowsInARealTray();
    void iconAppearsWhenATrayDoes();
    void closeRequestEndsAnErrorBox();
    void failedRunNotifiesTheDesktop();
    void failuresAreToldOnce();
    void aStormOfFailuresIsToldInAFewNotices();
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

namespace {

// A virtual X screen with a real XEmbed tray host in its corner, and pictures of it.
class TrayDesktop final
{
public:
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        const QString trayer = QStandardPaths::findExecutable(u"trayer"_s);
        if (xvfb.isEmpty() || trayer.isEmpty()) {
            qWarning("Xvfb or trayer is missing (packages xvfb, trayer)");
            return false;
        }
        // Xvfb picks a free display and writes its number once it takes connections.
        m_server.start(
            xvfb, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"480x200x24"_s, u"-nolisten"_s, u"tcp"_s});
        if (!m_server.waitForReadyRead(15000))
            return false;
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"DISPLAY"_s, u":"_s + QString::fromLatin1(m_server.readLine().trimmed()));
        m_env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        // No session bus: the icon goes to the XEmbed tray, as on a desktop without
        // StatusNotifierItem.
        m_env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
        m_env.remove(u"XDG_CURRENT_DESKTOP"_s);
        m_trayer = trayer;
        m_bare = grab();
        return startTray();
    }

    // Starts the tray host; true once it shows on the screen.
    bool startTray()
    {
        if (!m_tray.start(m_trayer,
                          {u"--edge"_s, u"top"_s, u"--align"_s, u"left"_s, u"--widthtype"_s, u"pixel"_s,
                           u"--width"_s, u"96"_s, u"--heighttype"_s, u"pixel"_s, u"--height"_s, u"40"_s},
                          m_env))
            return false;
        return !nextPicture(m_bare).isNull();
    }

    void stopTray()
    {
        m_tray.kill();
        QTRY_VERIFY_WITH_TIMEOUT(grab() == m_bare, 5000);
    }

    ~TrayDesktop()
    {
        m_tray.kill();
        m_server.kill();
        m_server.waitForFinished(5000);
    }

    const QProcessEnvironment& env() const { return m_env; }

    QImage grab()
    {
        QProcess grabber;
        grabber.setProcessEnvironment(m_env);
        const QString file = m_dir.filePath(u"screen.png"_s);
        QFile::remove(file);
        grabber.start(QStringLiteral(SCREENGRAB_PATH), {file});
        if (!grabber.waitForFinished(10000) || grabber.exitCode() != 0)
            return {};
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    // The first picture of the screen that differs from `before`; null when none comes in time.
    QImage nextPicture(const QImage& before, int timeoutMs = 15000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QImage now = grab();
            if (!now.isNull() && now != before)
                return now;
            QTest::qWait(100);
        }
        return {};
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    PeerProcess m_tray;
    QString m_trayer;
    QImage m_bare;
    QProcessEnvironment m_env;
};

// Keeps the pictures of the real tray for people to look at, when the gallery asks for them.
void keepPicture(const QImage& picture, const QString& name)
{
    const QString dir = qEnvironmentVariable("MSTOWLY_TRAY_SHOTS");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        picture.save(QDir(dir).filePath(name));
}

qint64 addCommandTask(Store& store, const QString& name, const QString& command)
{
    const qint64 id = store.insert(u"tasks"_s, {{u"idparent"_s, 1},
                                                {u"name"_s, name},
                                                {u"isgroup"_s, false},
                                                {u"typetask"_s, 4},
                                                {u"periodicity"_s, 2},
                                                {u"active"_s, true}});
    const qint64 settings = store.insert(u"taskcommands"_s, {{u"idtask"_s, id}});
    store.insert(u"commandsdetails"_s, {{u"sort"_s, 1},
                                        {u"idtaskcommands"_s, settings},
                                        {u"typecommand"_s, 1},
                                        {u"textcommand"_s, command}});
    return id;
}

} // namespace

void TestMonitor::iconShowsInARealTray()
{
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    Store store(DatabaseFile());
    TrayDesktop desktop;
    QVERIFY2(desktop.start(), "the virtual screen with its tray did not come up");
    const QImage emptyTray = desktop.grab();
    keepPicture(emptyTray, u"tray-host-empty.png"_s);

    PeerProcess monitor;
    QVERIFY(monitor.start(QStringLiteral(MSTMONITOR_PATH), {}, desktop.env()));
    const QImage stopped = desktop.nextPicture(emptyTray);
    QVERIFY2(!stopped.isNull(), "the icon did not appear in the tray");
    keepPicture(stopped, u"tray-host-agent-stopped.png"_s);

    // The Agent starts: the next poll shows it.
    PeerProcess agent;
    QVERIFY(agent.start(QStringLiteral(MSTAGENT_PATH), {}));
    const QImage idle = desktop.nextPicture(stopped, MonitorState::PollMs * 3);
    QVERIFY2(!idle.isNull(), "the icon did not follow the Agent");
    keepPicture(idle, u"tray-host-agent-idle.png"_s);

    // A task starts: the frames follow each other until no task runs.
    QTRY_VERIFY_WITH_TIMEOUT(!store.query(u"SELECT * FROM clientsmslot WHERE client = 2"_s).isEmpty(), 10000);
    SendToClients(store, msgTaskStarted, QString(), false, false, true);
    QList<QImage> frames;
    QImage last = idle;
    for (int frame = 0; frame < 3; ++frame) {
        last = desktop.nextPicture(last, 3000);
        QVERIFY2(!last.isNull(), "the icon stood still while a task ran");
        QVERIFY(last != idle);
        if (!frames.contains(last))
            frames << last;
    }
    QVERIFY(frames.size() >= 2);
    for (qsizetype i = 0; i < frames.size(); ++i)
        keepPicture(frames[i], u"tray-host-task-running-%1.png"_s.arg(i + 1));
    SendToClients(store, msgNoTasksRunning, QString(), false, false, true);
    QTRY_VERIFY_WITH_TIMEOUT(desktop.grab() == idle, 5000);

    // A run fails on a desktop without a notification service: the tray's own message says so.
    const qint64 task = addCommandTask(store, u"Выгрузка бухгалтерии"_s, u"true"_s);
    store.insert(u"journal"_s, {{u"idtask"_s, task},
                                {u"MessageDateTime"_s, QDateTime::currentDateTime()},
                                {u"standby"_s, 1},
                                {u"Message"_s, u"Ошибки при выполнении задачи: Выгрузка бухгалтерии"_s}});
    SendToClients(store, msgJournalChanged, QString(), false, false, true);
    const QImage told = desktop.nextPicture(idle, 5000);
    QVERIFY2(!told.isNull(), "the failed run was not told in the tray");
    keepPicture(told, u"tray-failure-message.png"_s);

    agent.process().terminate();
    QVERIFY(agent.waitForExit(15000));
    ::kill(pid_t(monitor.process().processId()), SIGTERM);
    QVERIFY(monitor.waitForExit(10000));
}

void TestMonitor::iconAppearsWhenATrayDoes()
{
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    QFile::remove(DataDir() + u"mstmonitor.log"_s);
    // The log is kept while the debug flag is there.
    QFile flag(DebugFlagFile());
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    const auto dropFlag = qScopeGuard([] { QFile::remove(DebugFlagFile()); });
    TrayDesktop desktop;
    QVERIFY2(desktop.start(), "the virtual screen with its tray did not come up");
    const QImage emptyTray = desktop.grab();
    desktop.stopTray();

    // Started on a desktop without a tray, the Monitor says so once and keeps running.
    PeerProcess monitor;
    QVERIFY(monitor.start(QStringLiteral(MSTMONITOR_PATH), {}, desktop.env()));
    const auto log = [] {
        QFile file(DataDir() + u"mstmonitor.log"_s);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(u"Области уведомлений нет"_s), 10000);
    QTest::qWait(MonitorState::PollMs + 500);
    QCOMPARE(log().count(u"Области уведомлений нет"_s), 1);
    QCOMPARE(monitor.process().state(), QProcess::Running);

    // The tray comes: the icon shows in it.
    QVERIFY(desktop.startTray());
    QImage shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown = desktop.grab()) != emptyTray && !shown.isNull(),
                             MonitorState::PollMs * 3);
    ::kill(pid_t(monitor.process().processId()), SIGTERM);
    QVERIFY(monitor.waitForExit(10000));
}

void TestMonitor::closeRequestEndsAnErrorBox()
{
    // A data folder without a store: the Monitor shows why and waits for the box to be closed;
    // the removal of the system (SIGTERM) must still end it.
    QTemporaryDir empty;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"MSTOWLY_DATA_DIR"_s, empty.path());
    PeerProcess monitor;
    QVERIFY(monitor.start(QStringLiteral(MSTMONITOR_PATH), {}, env));
    QTest::qWait(1500);
    QCOMPARE(monitor.process().state(), QProcess::Running);
    ::kill(pid_t(monitor.process().processId()), SIGTERM);
    QVERIFY(monitor.waitForExit(5000));
}

namespace {

// A session bus of the test's own, so that the stand-in notification service is the only one.
class SessionBus final
{
public:
    bool start()
    {
        m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!m_daemon.waitForStarted(10000) || !m_daemon.waitForReadyRead(10000))
            return false;
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        return !m_address.isEmpty();
    }
    ~SessionBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QProcessEnvironment env() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
        return env;
    }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace

// A run that fails shows one notification naming its task on the desktop's notification service;
// a run that succeeds none; a click on the notice opens the Manager on that task's journal.
void TestMonitor::failedRunNotifiesTheDesktop()
{
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    Store store(DatabaseFile());
    if (store.queryOne(u"SELECT id FROM tasks WHERE id = 1"_s) == std::nullopt)
        store.insert(u"tasks"_s, {{u"id"_s, 1}, {u"idparent"_s, 0}, {u"name"_s, u"\\"_s}});
    const qint64 broken = addCommandTask(store, u"Сломанная выгрузка"_s, u"no-such-program-mstowly"_s);
    const qint64 sound = addCommandTask(store, u"Исправная"_s, u"true"_s);

    SessionBus bus;
    QVERIFY2(bus.start(), "dbus-daemon did not start (package dbus-daemon)");
    PeerProcess notices;
    QVERIFY(notices.start(QStringLiteral(NOTIFYSTANDIN_PATH), {u"click"_s}, bus.env()));
    QCOMPARE(notices.takeLine(u"ready"_s), u"ready"_s);

    // The Monitor beside a stand-in Manager that writes down how it was started.
    QTemporaryDir programs;
    QVERIFY(QFile::copy(QStringLiteral(MSTMONITOR_PATH), programs.filePath(u"mstmonitor"_s)));
    QFile::setPermissions(programs.filePath(u"mstmonitor"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString startedWith = programs.filePath(u"manager-arguments"_s);
    QFile manager(programs.filePath(u"mstmanager"_s));
    QVERIFY(manager.open(QIODevice::WriteOnly));
    manager.write("#!/bin/sh\necho \"$@\" > '" + startedWith.toUtf8() + "'\n");
    manager.close();
    manager.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PeerProcess monitor;
    QVERIFY(monitor.start(programs.filePath(u"mstmonitor"_s), {}, bus.env()));
    QTRY_VERIFY_WITH_TIMEOUT(!store.query(u"SELECT * FROM clientsmslot WHERE client = 2"_s).isEmpty(), 10000);

    PeerProcess agent;
    QVERIFY(agent.start(QStringLiteral(MSTAGENT_PATH), {}));
    QTRY_VERIFY_WITH_TIMEOUT(!store.query(u"SELECT * FROM clientsmslot WHERE client = 0"_s).isEmpty(), 15000);
    for (const qint64 id : {sound, broken})
        SendToClients(store, msgRunTaskNow, QString::number(id), true, false, false);

    const QString notice = notices.takeLine(u"notify "_s, 30000);
    QVERIFY2(notice.startsWith(u"notify Задача «Сломанная выгрузка» выполнена с ошибками|"_s),
             qPrintable(notice));
    QVERIFY2(notice.endsWith(u"|default,Открыть журнал"_s), qPrintable(notice));
    QVERIFY(notices.takeLine(u"clicked "_s).startsWith(u"clicked "_s));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(startedWith), 10000);
    QFile arguments(startedWith);
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    QCOMPARE(arguments.readAll().trimmed(), u"--task %1"_s.arg(broken).toUtf8());
    // Both runs are over and journaled: the good one told nothing, the bad one once.
    QTRY_COMPARE_WITH_TIMEOUT(store.query(u"SELECT * FROM journal"_s).size(), qsizetype(2), 15000);
    const QStringList later = notices.drain(1500);
    QVERIFY2(std::none_of(later.cbegin(), later.cend(),
                          [](const QString& line) { return line.startsWith(u"notify "_s); }),
             qPrintable(later.join(u'\n')));

    agent.process().terminate();
    QVERIFY(agent.waitForExit(15000));
    ::kill(pid_t(monitor.process().processId()), SIGTERM);
    QVERIFY(monitor.waitForExit(10000));
}

void TestMonitor::failuresAreToldOnce()
{
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    Store store(DatabaseFile());
    const qint64 a = addCommandTask(store, u"А"_s, u"true"_s);
    const qint64 b = addCommandTask(store, u"Б"_s, u"true"_s);
    QDateTime moment = QDateTime::currentDateTime().addSecs(-600);
    const auto record = [&](qint64 task, bool failed) {
        moment = moment.addSecs(1);
        store.insert(u"journal"_s, {{u"idtask"_s, task},
                                    {u"MessageDateTime"_s, moment},
                                    {u"standby"_s, failed ? 1 : 0},
                                    {u"Message"_s, u"run"_s}});
    };
    const auto names = [](const QList<RunFailure>& failures) {
        QStringList shown;
        for (const RunFailure& failure : failures)
            shown << failure.taskName;
        return shown;
    };
    record(a, true); // before the Monitor started: not news
    RunFailures failures(store);
    int more = -1;
    QVERIFY(failures.TakeNew(5, &more).isEmpty());
    record(b, true);
    record(a, false);
    record(a, true);
    record(b, true);
    QCOMPARE(names(failures.TakeNew(2, &more)), (QStringList{u"Б"_s, u"А"_s})); // oldest first
    QCOMPARE(more, 1);
    QVERIFY(failures.TakeNew(2, &more).isEmpty()); // told once, the one beyond the limit too
    QCOMPARE(names(failures.Latest(2)), (QStringList{u"Б"_s, u"А"_s}));
    // The journal cleared: the store numbers records from 1 again, up to and past the numbers
    // seen before, and every new failure still counts once.
    store.execute(u"DELETE FROM journal"_s);
    moment = QDateTime::currentDateTime();
    for (int i = 0; i < 6; ++i)
        record(i % 2 ? a : b, true);
    QCOMPARE(names(failures.TakeNew(10, &more)),
             (QStringList{u"Б"_s, u"А"_s, u"Б"_s, u"А"_s, u"Б"_s, u"А"_s}));
    QVERIFY(failures.TakeNew(10, &more).isEmpty());
    record(b, true);
    QCOMPARE(names(failures.TakeNew(10, &more)), QStringList{u"Б"_s});
    QVERIFY(failures.TakeNew(10, &more).isEmpty());
}

// Fifty failures together: five notices and one count, not fifty.
void TestMonitor::aStormOfFailuresIsToldInAFewNotices()
{
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    Store store(DatabaseFile());
    RunFailures failures(store);
    FailureReporter reporter(failures, {50, 3000, 5});
    QSignalSpy notices(&reporter, &FailureReporter::Notice);
    for (int i = 0; i < 50; ++i) {
        const qint64 task = addCommandTask(store, u"Пачка %1"_s.arg(i), u"true"_s);
        store.insert(u"journal"_s, {{u"idtask"_s, task},
                                    {u"MessageDateTime"_s, QDateTime::currentDateTime()},
                                    {u"standby"_s, 1},
                                    {u"Message"_s, u"Ошибки"_s}});
        reporter.JournalChanged(); // one word of the Agent per run
        if (i % 10 == 0)
            QTest::qWait(60); // runs that end a moment apart
    }
    QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 6, 15000);
    for (int i = 0; i < 5; ++i)
        QVERIFY(notices[i][1].toString().startsWith(u"Задача «Пачка "_s));
    QCOMPARE(notices[5][0].toLongLong(), 1);
    QCOMPARE(notices[5][2].toString(), u"Еще задач с ошибками: 45 (журнал менеджера)"_s);
    QTest::qWait(500);
    QCOMPARE(notices.size(), 6);
}

MSTOWLY_WIDGET_TEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
