#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "manager/startup/UninstallCommand.h"
#include "PeerProcess.h"
#include "shared/Paths.h"
#include "shared/SystemdServiceBackend.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

// "mstmanager DELETE" against real running programs (the instance peer under the programs' names)
// and a stand-in systemctl.
class TestUninstallCommand final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void closesWhatRuns_data();
    void closesWhatRuns();
    void argumentIsFoundInAnyCase();

private:
    // Starts the peer as the named program; it reports "closing" when asked to close.
    PeerProcess* startAs(const QString& program);
    QStringList systemctlCalls() const;

    QTemporaryDir m_programs;
    std::unique_ptr<QTemporaryDir> m_systemd;
    std::vector<std::unique_ptr<PeerProcess>> m_peers;
};

// Done once for the whole class: QFile::copy() does not overwrite, so a second copy into the same
// folder would fail.
void TestUninstallCommand::initTestCase()
{
    for (const char* name : {MonitorExecutableName, ManagerExecutableName, AgentExecutableName})
        QVERIFY(
            QFile::copy(QStringLiteral(INSTANCEPEER_PATH), m_programs.filePath(QString::fromLatin1(name))));
}

// A fresh folder per data row keeps the state files, the forced failure and the recorded calls of
// one row out of the next.
void TestUninstallCommand::init()
{
    m_systemd = std::make_unique<QTemporaryDir>();
    QDir(m_systemd->path()).mkpath(u"units"_s);
    QDir(m_systemd->path()).mkpath(u"booted"_s);
    qputenv("FAKE_SYSTEMD_DIR", m_systemd->path().toUtf8());
}

void TestUninstallCommand::cleanup()
{
    m_peers.clear();
}

// Returns only after the peer has printed its "first" line, so it is up before the command looks
// for it. The pointer belongs to m_peers and stays valid until cleanup(), even when the vector
// grows, because the elements are unique_ptrs. Returns null when the start fails or the line does
// not come.
PeerProcess* TestUninstallCommand::startAs(const QString& program)
{
    auto peer = std::make_unique<PeerProcess>();
    if (!peer->start(m_programs.filePath(program), {u"instance"_s, u"1"_s, u"0"_s}) ||
        peer->takeLine(u"first"_s).isEmpty())
        return nullptr;
    m_peers.push_back(std::move(peer));
    return m_peers.back().get();
}

// One recorded call per line; no file yet means no call was made, which gives an empty list.
QStringList TestUninstallCommand::systemctlCalls() const
{
    QFile file(m_systemd->filePath(u"calls"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void TestUninstallCommand::closesWhatRuns_data()
{
    QTest::addColumn<QStringList>("running"); // programs started before
    QTest::addColumn<QString>("service");     // the service unit's state file, or none installed
    QTest::addColumn<QString>("failStop");    // systemctl stop fails with this text
    QTest::addColumn<QStringList>("closed");  // programs that were asked to close
    QTest::addColumn<bool>("serviceRemoved");
    QTest::addColumn<QStringList>("errors");
    const QString running = u"LoadState=loaded\nActiveState=active\n"_s;
    QTest::newRow("nothing runs") << QStringList{} << QString() << QString() << QStringList{} << false
                                  << QStringList{};
    QTest::newRow("monitor, manager and the Agent as a program")
        << QStringList{u"mstmonitor"_s, u"mstmanager"_s, u"mstagent"_s} << QString() << QString()
        << QStringList{u"mstmonitor"_s, u"mstmanager"_s, u"mstagent"_s} << false << QStringList{};
    // With the service installed it is the service that is stopped and removed, not the program.
    QTest::newRow("the Agent as a service")
        << QStringList{u"mstmonitor"_s, u"mstagent"_s} << running << QString() << QStringList{u"mstmonitor"_s}
        << true << QStringList{};
    // A failed stop must leave the unit in place and report one error that carries the text from
    // systemctl on its second line.
    QTest::newRow("the service does not stop")
        << QStringList{} << running << u"Access denied"_s << QStringList{} << false
        << QStringList{u"Ошибка при завершении работы агента!\nСлужба не остановилась: Access denied"_s};
}

void TestUninstallCommand::closesWhatRuns()
{
    QFETCH(QStringList, running);
    QFETCH(QString, service);
    QFETCH(QString, failStop);
    QFETCH(QStringList, closed);
    QFETCH(bool, serviceRemoved);
    QFETCH(QStringList, errors);
    QHash<QString, PeerProcess*> peers;
    for (const QString& program : running) {
        peers[program] = startAs(program);
        QVERIFY(peers[program]);
    }
    // An empty file is enough here, since the test looks only at whether the unit exists before
    // and after.
    const QString unit =
        m_systemd->filePath(u"units/"_s + QString::fromLatin1(AgentServiceName) + u".service"_s);
    if (!service.isEmpty()) {
        // The text reaches the disk when the QFile closes at the end of this block, which is
        // before the command runs.
        QFile state(m_systemd->filePath(u"state-"_s + QString::fromLatin1(AgentServiceName) + u".service"_s));
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write(service.toUtf8());
        QFile unitFile(unit);
        QVERIFY(unitFile.open(QIODevice::WriteOnly));
    }
    if (!failStop.isEmpty()) {
        QFile fail(m_systemd->filePath(u"fail-stop"_s));
        QVERIFY(fail.open(QIODevice::WriteOnly));
        fail.write(failStop.toUtf8());
    }

    SystemdServiceBackend services({QStringLiteral(FAKE_SYSTEMCTL_PATH), m_systemd->filePath(u"units"_s),
                                    m_systemd->filePath(u"booted"_s)});
    QStringList reported;
    // Errors are collected instead of shown, and each wait is cut to a tenth: a 1000 ms pause
    // takes 100 ms, with the event loop still running.
    ProcessDeleteCommand(
        {services, [&](const QString& text) { reported << text; }, [](int ms) { QTest::qWait(ms / 10); }});

    QCOMPARE(reported, errors);
    for (const QString& program : running) {
        // A peer that should close gets up to 5 seconds to say so; for one that should not, 300 ms
        // of silence counts as not asked. In "the Agent as a service" mstmonitor gets the long
        // wait and mstagent the short one.
        const bool asked =
            !peers[program]->takeLine(u"closing"_s, closed.contains(program) ? 5000 : 300).isEmpty();
        QVERIFY2(asked == closed.contains(program), qPrintable(program));
    }
    // The unit must be absent if it was removed or was never installed. When the stop fails both
    // conditions are false, so the file has to be there still.
    QCOMPARE(!QFile::exists(unit), serviceRemoved || service.isEmpty());
    // The service must be stopped exactly once, with no repeated calls while the command waits for
    // it.
    if (serviceRemoved)
        QCOMPARE(systemctlCalls().filter(u"stop"_s).size(), 1);
}

// The word may stand at any position but has to be the whole argument, so a suffix or leading
// dashes do not match.
void TestUninstallCommand::argumentIsFoundInAnyCase()
{
    QVERIFY(HasDeleteCommand({u"-x"_s, u"delete"_s}));
    QVERIFY(HasDeleteCommand({u"DELETE"_s}));
    QVERIFY(!HasDeleteCommand({u"DELETE2"_s, u"--delete"_s}));
}

MSTOWLY_TEST_MAIN(TestUninstallCommand)
#include "tst_uninstallcommand.moc"
