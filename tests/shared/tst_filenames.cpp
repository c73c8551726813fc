/*
 * Checks the helpers for file names, paths, locks, versions, GUIDs and time stamps, mostly by
 * comparing fixed inputs with exact results. The lock test is the exception: it starts another
 * process that takes a lock, waits for its "locked" line, asks IsFileLocked, then kills the holder
 * and asks again. The folder test takes the data folder from MSTOWLY_DATA_DIR, so that variable
 * must be set by the time it runs.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "shared/DateTexts.h"
#include "shared/FileNames.h"
#include "shared/Paths.h"
#include "shared/SystemInfo.h"
#include "TestMain.h"

class TestFileNames final : public QObject
{
    Q_OBJECT

private slots:
    void cleanFileName_data();
    void cleanFileName();
    void fileUrlToPath_data();
    void fileUrlToPath();
    void fileLockedByAnotherProcess_data();
    void fileLockedByAnotherProcess();
    void fileNotLocked();
    void fileVersion();
    void folders();
    void guidsAndStamps();
};

void TestFileNames::cleanFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("Бухгалтерия") << QStringLiteral("Бухгалтерия");
    QTest::newRow("dot joins words") << QStringLiteral("Zup.Main") << QStringLiteral("ZupMain");
    // Ten characters are dropped with nothing put in their place, which leaves the eleven letters
    // a to k.
    QTest::newRow("every forbidden character")
        << QStringLiteral("a\\b/c:d*e.f?g\"h<i>j|k") << QStringLiteral("abcdefghijk");
    QTest::newRow("blanks stay") << QStringLiteral(" База 1 ") << QStringLiteral(" База 1 ");
    // A name made of forbidden characters alone comes out empty, so callers cannot count on
    // getting a usable file name.
    QTest::newRow("only forbidden") << QStringLiteral("...") << QString();
}

void TestFileNames::cleanFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(CleanFileName(name), expected);
}

void TestFileNames::fileUrlToPath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Two changes at once: %20 becomes a blank and a closing slash is added.
    QTest::newRow("encoded blank") << QStringLiteral("file:///srv/My%20Backups")
                                   << QStringLiteral("/srv/My Backups/");
    QTest::newRow("already trailing") << QStringLiteral("file:///srv/a/") << QStringLiteral("/srv/a/");
    // The slash left after the prefix already closes the path, so it is not doubled.
    QTest::newRow("root") << QStringLiteral("file:///") << QStringLiteral("/");
    QTest::newRow("other scheme") << QStringLiteral("ftp://host/x") << QStringLiteral("ftp://host/x");
    // Only the form with three slashes is converted. Other text, such as this or a plain path,
    // comes back as it was, without a closing slash.
    QTest::newRow("host form is not a local path")
        << QStringLiteral("file://host/x") << QStringLiteral("file://host/x");
    QTest::newRow("plain path") << QStringLiteral("/srv/x") << QStringLiteral("/srv/x");
    // %2F is kept, since decoding it would turn one folder name into two; the closing slash is
    // still added.
    QTest::newRow("other escapes stay") << QStringLiteral("file:///a%2Fb") << QStringLiteral("/a%2Fb/");
}

void TestFileNames::fileUrlToPath()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(FileUrlToPath(text), expected);
}

void TestFileNames::fileLockedByAnotherProcess_data()
{
    QTest::addColumn<QString>("locker");
    // Descriptor 9 keeps the file open and the lock with it. The final exec turns the shell into
    // sleep, so killing the one process closes the descriptor; a separate child would go on
    // holding it.
    QTest::newRow("flock") << QStringLiteral("exec 9<>\"$1\"; flock -x 9; echo locked; exec sleep 30");
    // A POSIX record lock, as databases take them.
    QTest::newRow("record lock") << QStringLiteral(
        "exec python3 -c 'import fcntl,sys,time; f=open(sys.argv[1],\"r+\"); "
        "fcntl.lockf(f, fcntl.LOCK_EX); print(\"locked\", flush=True); time.sleep(30)' \"$1\"");
}

void TestFileNames::fileLockedByAnotherProcess()
{
    QFETCH(QString, locker);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.bak"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();

    QProcess holder;
    // The arguments after the script become $0 and $1, so "sh" is only a name and the path arrives
    // as $1.
    holder.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), locker, QStringLiteral("sh"), path});
    QVERIFY(holder.waitForReadyRead(10000));
    // The line is printed after the lock is taken, so checking earlier could find the file still
    // free.
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    // The text starts out filled and must come back longer, so the caller can pass in the
    // beginning of a message.
    QString error = QStringLiteral("Ошибка: ");
    QVERIFY(IsFileLocked(path, error));
    QVERIFY(error.size() > QStringLiteral("Ошибка: ").size());

    holder.kill();
    // The lock goes when the process ends, so the second check has to wait for that. The text is
    // cleared as well, because an unlocked file must leave it empty.
    holder.waitForFinished();
    error.clear();
    QVERIFY(!IsFileLocked(path, error));
    QCOMPARE(error, QString());
}

void TestFileNames::fileNotLocked()
{
    QTemporaryDir dir;
    QString error;
    // A missing file counts as not locked and gives no error text; the emptiness check below
    // covers both calls.
    QVERIFY(!IsFileLocked(dir.filePath(QStringLiteral("missing")), error));
    const QString path = dir.filePath(QStringLiteral("free"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!IsFileLocked(path, error));
    QVERIFY(error.isEmpty());
    // Testing for a lock must not remove the file.
    QVERIFY(QFile::exists(path));
}

void TestFileNames::fileVersion()
{
    const QString own = QCoreApplication::applicationFilePath();
    QCOMPARE(FileVersionStr(own), QStringLiteral(MSTOWLY_VERSION));
    // A program without this version mark, a missing file and a folder all give an empty string,
    // not an error.
    QCOMPARE(FileVersionStr(QStringLiteral("/bin/sh")), QString());
    QCOMPARE(FileVersionStr(QStringLiteral("/nonexistent/file")), QString());
    QCOMPARE(FileVersionStr(QStringLiteral("/tmp")), QString());
}

void TestFileNames::folders()
{
    const QString data = QString::fromLocal8Bit(qgetenv("MSTOWLY_DATA_DIR"));
    // The variable has no closing slash and DataDir adds one, so file names can be appended
    // directly, as the next lines do.
    QCOMPARE(DataDir(), data + QLatin1Char('/'));
    QCOMPARE(DatabaseFile(), DataDir() + QStringLiteral("mstowly.db"));
    QCOMPARE(DebugFlagFile(), DataDir() + QStringLiteral("debug"));
    // The log takes its name from the running program, so each test program writes a log of its
    // own.
    QCOMPARE(LogFile(), DataDir() + QStringLiteral("tst_filenames.log"));
    QCOMPARE(ProgramDir(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    QVERIFY(TempDir().endsWith(QLatin1Char('/')));
}

void TestFileNames::guidsAndStamps()
{
    static const QRegularExpression guidForm(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString guid = NewGuidString();
        QVERIFY2(guidForm.match(guid).hasMatch(), qPrintable(guid));
        seen.insert(guid);
    }
    // A repeated GUID would leave the set smaller than the number of rounds.
    QCOMPARE(seen.size(), 1000);

    // One-digit parts show the padding: the stamp pads them all and gives 14 digits, while the
    // display form leaves the hour as 9 but pads minutes and seconds.
    const QDateTime moment(QDate(2026, 3, 7), QTime(9, 5, 4));
    QCOMPARE(DateStamp(moment), QStringLiteral("20260307090504"));
    QCOMPARE(DisplayDateTime(moment), QStringLiteral("07.03.2026 9:05:04"));
    QVERIFY(!ComputerNameStr().isEmpty());
    // Only the short host name is wanted, without a domain.
    QVERIFY(!ComputerNameStr().contains(QLatin1Char('.')));
}

MSTOWLY_TEST_MAIN(TestFileNames)
#include "tst_filenames.moc"
