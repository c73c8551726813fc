/*
 * Checks, without starting an Agent, which variables are reported as missing for child programs
 * and which X display locks are cleared from a folder. The first check is table-driven: a row
 * gives the variables already set and a user id, and the answer is compared as an ordered list of
 * name and value pairs. The second builds a private folder laid out like /tmp, with locks that
 * name a living, a reaped and a zombie process, and compares what one call leaves. There the
 * zombie must exist before the call and may be reaped only after it.
 */
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "agent/onec/OneCProcess.h"
#include "agent/service/ChildEnvironment.h"
#include "TestMain.h"
#include "shared/ProcessInfo.h"

using namespace Qt::StringLiterals;

using Environment = QList<QPair<QString, QString>>;
// Test columns travel through Qt's metatype system, so the list type is declared to it. The alias
// also keeps the comma inside QPair out of the macro's argument.
Q_DECLARE_METATYPE(Environment)

// What the Agent sets right at its start for the programs it will run: their environment, and a
// /tmp without the virtual displays its killed runs left behind.
class TestAgentStart final : public QObject
{
    Q_OBJECT

private slots:
    void childrenGetAHomeAndALocale_data();
    void childrenGetAHomeAndALocale();
    void staleDisplayLocksAreTakenAway();
};

void TestAgentStart::childrenGetAHomeAndALocale_data()
{
    QTest::addColumn<QStringList>("set"); // NAME=value of the Agent's own environment
    QTest::addColumn<uint>("uid");
    QTest::addColumn<Environment>("missing");
    const QString data = u"/var/lib/marvoss-stowly-3/"_s;
    const QPair<QString, QString> lang{u"LANG"_s, u"C.UTF-8"_s};
    QTest::newRow("a root service") << QStringList() << 0u
                                    << Environment{{u"HOME"_s, data + u"home"_s}, lang};
    // The user id picks the home: 0 gets a folder under the data path, 1001 the account's own home
    // passed in by the test.
    QTest::newRow("another account's service")
        << QStringList() << 1001u << Environment{{u"HOME"_s, u"/home/buh"_s}, lang};
    QTest::newRow("a desktop session")
        << QStringList{u"HOME=/root"_s, u"LANG=ru_RU.UTF-8"_s} << 0u << Environment();
    // One LC_ category is enough for LANG not to be proposed.
    QTest::newRow("a locale of one category is chosen")
        << QStringList{u"HOME=/x"_s, u"LC_CTYPE=ru_RU.UTF-8"_s} << 0u << Environment();
    QTest::newRow("an empty HOME is none")
        << QStringList{u"HOME="_s, u"LC_ALL=C"_s} << 1001u << Environment{{u"HOME"_s, u"/home/buh"_s}};
}

void TestAgentStart::childrenGetAHomeAndALocale()
{
    QFETCH(QStringList, set);
    QFETCH(uint, uid);
    QFETCH(Environment, missing);
    // Plays the part of the environment. The prefix includes "=", so LANG cannot match
    // LANGUAGE=..., and both an unset name and "HOME=" give an empty string.
    const auto variable = [&](const char* name) {
        for (const QString& entry : set)
            if (entry.startsWith(QString::fromLatin1(name) + u"="_s))
                return entry.section(u'=', 1);
        return QString();
    };
    QCOMPARE(MissingChildEnvironment(variable, uid_t(uid), u"/home/buh"_s, u"/var/lib/marvoss-stowly-3/"_s),
             missing);
}

void TestAgentStart::staleDisplayLocksAreTakenAway()
{
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir(u".X11-unix"_s));
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(tmp.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // A process that has ended: its number is free.
    const pid_t dead = ::fork();
    // _exit skips the exit handlers and buffers the child shares with the test program.
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    // Ten columns and a newline: 4321 becomes six spaces, then 4321.
    const QByteArray padded = QByteArray::number(dead).rightJustified(10, ' ') + '\n';
    write(u".X99-lock"_s, padded);
    write(u".X11-unix/X99"_s, "");
    write(u".X100-lock"_s, QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n'); // alive
    write(u".X11-unix/X100"_s, "");
    write(u".X101-lock"_s, "garbage");
    // Holds the ended process's number, so only its name, which has no display number, can spare
    // it.
    write(u".Xnot-lock"_s, padded);

    // Ended but not reaped: a zombie lives no more either.
    const pid_t zombie = ::fork();
    if (zombie == 0)
        ::_exit(0);
    const auto state = [&] {
        const auto stat = ReadProcessStat(zombie);
        return stat ? stat->state : '?';
    };
    // The child ends in its own time, so its state is polled until it reads as a zombie.
    QTRY_COMPARE(state(), 'Z');
    write(u".X102-lock"_s, QByteArray::number(zombie).rightJustified(10, ' ') + '\n');
    write(u".X11-unix/X102"_s, "");
    // A socket of that number that another account made is not this account's to take away.
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(tmp.filePath(u".X11-unix/X102"_s)).constData(), 65534, 65534), 0);

    // The two are the locks of X99 and X102; sockets are not counted, as the number is the same
    // for root, who keeps the X102 socket.
    QCOMPARE(RemoveStaleDisplayLocks(tmp.path()), 2);
    ::waitpid(zombie, nullptr, 0);
    const QDir folder(tmp.path());
    QCOMPARE(folder.entryList({u".X*-lock"_s}, QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({u".X100-lock"_s, u".X101-lock"_s, u".Xnot-lock"_s}));
    QCOMPARE(QDir(tmp.filePath(u".X11-unix"_s)).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             root ? QStringList({u"X100"_s, u"X102"_s}) : QStringList({u"X100"_s}));
}

MSTOWLY_TEST_MAIN(TestAgentStart)
#include "tst_agentstart.moc"
