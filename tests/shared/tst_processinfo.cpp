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
};

void TestProcessInfo::startStateAndEnd()
{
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
    QVERIFY(!ReadProcessStat(child));
    QVERIFY(!ProcessLives(child));
}

MSTOWLY_TEST_MAIN(TestProcessInfo)
#include "tst_processinfo.moc"
