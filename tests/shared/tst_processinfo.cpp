/*
 * Checks what is read about a process from its number, and how a systemd service is recognised
 * from control group text. The first test takes a forked child through running, ended and reaped,
 * and looks at its state at each stage. The second feeds fixed texts to the parser, so it needs no
 * systemd on the computer.
 */
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>

#include "TestMain.h"
#include "shared/ProcessInfo.h"

// What the kernel tells of another process.
class TestProcessInfo final : public QObject
{
    Q_OBJECT

private slots:
    void startStateAndEnd();
    void serviceUnit_data();
    void serviceUnit();
};

void TestProcessInfo::startStateAndEnd()
{
    // Two seconds of slack on either side, because a start time worked out from the kernel's clock
    // ticks need not match the wall clock exactly.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const auto stat = ReadProcessStat(child);
    QVERIFY(stat);
    QCOMPARE(stat->parent, ::getpid());
    QVERIFY2(stat->started >= before && stat->started <= QDateTime::currentDateTime().addSecs(2),
             qPrintable(stat->started.toString()));
    QVERIFY(ProcessLives(child));
    ::kill(child, SIGKILL);
    // Ended but not reaped: a zombie lives no more.
    QTRY_COMPARE(ReadProcessStat(child).value_or(ProcessStat{}).state, 'Z');
    QVERIFY(!ProcessLives(child));
    ::waitpid(child, nullptr, 0);
    // Reaping removes the process entry, so now there is nothing left to read.
    QVERIFY(!ReadProcessStat(child));
    QVERIFY(!ProcessLives(child));
}

void TestProcessInfo::serviceUnit_data()
{
    QTest::addColumn<QByteArray>("groups");
    QTest::addColumn<QString>("unit");
    QTest::newRow("a service, unified hierarchy")
        << QByteArray("0::/system.slice/MarvossStowly.service\n") << QStringLiteral("MarvossStowly.service");
    QTest::newRow("a service, older hierarchy")
        << QByteArray("12:pids:/system.slice/MarvossStowly.service\n1:name=systemd:/system.slice/"
                      "MarvossStowly.service\n0::/system.slice/MarvossStowly.service\n")
        << QStringLiteral("MarvossStowly.service");
    // A program started from a desktop: the user's manager is a service, the program's scope is not.
    QTest::newRow("a desktop's program")
        << QByteArray(
               "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.konsole-123.scope\n")
        << QString();
    QTest::newRow("a shell over ssh")
        << QByteArray("0::/user.slice/user-1000.slice/session-4.scope\n") << QString();
    QTest::newRow("a container without systemd") << QByteArray("0::/\n") << QString();
    QTest::newRow("nothing readable") << QByteArray() << QString();
}

// An empty result means that the process does not run as a service, and unreadable input gives the
// same.
void TestProcessInfo::serviceUnit()
{
    QFETCH(QByteArray, groups);
    QFETCH(QString, unit);
    QCOMPARE(ServiceUnitOfControlGroups(groups), unit);
}

MSTOWLY_TEST_MAIN(TestProcessInfo)
#include "tst_processinfo.moc"
