#include <thread>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "manager/data/CommandTrial.h"

using namespace Qt::StringLiterals;

namespace {

// The processes whose command line holds `text`.
int processesWith(const QByteArray& text)
{
    int found = 0;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile line(u"/proc/"_s + entry + u"/cmdline"_s);
        if (line.open(QIODevice::ReadOnly) && line.readAll().replace('\0', ' ').contains(text))
            ++found;
    }
    return found;
}

} // namespace

// A command entry run at once from its editor, and stopped.
class TestCommandTrial final : public QObject
{
    Q_OBJECT

private slots:
    void stopEndsEverythingTheCommandStarted_data();
    void stopEndsEverythingTheCommandStarted();
};

void TestCommandTrial::stopEndsEverythingTheCommandStarted_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("marker"); // the command line of the process that must go
    QTest::newRow("a plain child") << u"sleep 6171; true"_s << QByteArray("sleep 6171");
    // timeout and a job of its own run in process groups of their own.
    QTest::newRow("a process group of its own")
        << u"timeout 1000 sleep 6172; true"_s << QByteArray("sleep 6172");
    QTest::newRow("a background job") << u"sleep 6173 & wait"_s << QByteArray("sleep 6173");
}

void TestCommandTrial::stopEndsEverythingTheCommandStarted()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, marker);
    std::atomic_bool stop{false};
    QStringList report;
    std::thread run([&] { report = RunSystemCommandLines(command, stop); });
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(marker) > 0, 5000);
    stop = true;
    run.join();
    QVERIFY2(report.value(0).endsWith(u"Ошибка: прервано пользователем"_s), qPrintable(report.join(u'|')));
    QTRY_COMPARE_WITH_TIMEOUT(processesWith(marker), 0, 5000);
}

MSTOWLY_TEST_MAIN(TestCommandTrial)
#include "tst_commandtrial.moc"
