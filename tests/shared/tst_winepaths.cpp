/*
 * Checks the translation of paths between this system and a program under Wine. The fixture is a
 * temporary prefix with the drive links Wine makes, shared by all tests and not changed after
 * initTestCase(). One set of rows has to survive the translation both ways, the other covers Wine
 * paths that are resolved through the links or handed back unchanged. The last test checks where
 * the account's prefix is looked for.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "shared/WinePaths.h"

using namespace Qt::StringLiterals;

// Paths of this system as a program under Wine sees them, and back.
class TestWinePaths final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bothWays_data();
    void bothWays();
    void fromWine_data();
    void fromWine();
    void prefixOfTheAccount();

private:
    QTemporaryDir m_prefix;
};

void TestWinePaths::initTestCase()
{
    // A prefix as Wine lays it down: C: its own folder, Z: the root.
    QVERIFY(QDir(m_prefix.path()).mkpath(u"drive_c"_s) && QDir(m_prefix.path()).mkpath(u"dosdevices"_s));
    // A relative link is resolved from the folder it lies in, so from dosdevices this leads to
    // drive_c of the same prefix.
    QVERIFY(QFile::link(u"../drive_c"_s, m_prefix.filePath(u"dosdevices/c:"_s)));
    QVERIFY(QFile::link(u"/"_s, m_prefix.filePath(u"dosdevices/z:"_s)));
}

void TestWinePaths::bothWays_data()
{
    QTest::addColumn<QString>("unix");
    QTest::addColumn<QString>("wine");
    QTest::newRow("folder with its delimiter") << u"/home/user/base/"_s << u"Z:\\home\\user\\base\\"_s;
    QTest::newRow("file, Cyrillic and a blank")
        << u"/srv/1С базы/Торговля.zip"_s << u"Z:\\srv\\1С базы\\Торговля.zip"_s;
    QTest::newRow("the root") << u"/"_s << u"Z:\\"_s;
}

void TestWinePaths::bothWays()
{
    QFETCH(QString, unix);
    QFETCH(QString, wine);
    QCOMPARE(WinePathOf(unix), wine);
    QCOMPARE(UnixPathOf(wine, m_prefix.path()), unix);
}

void TestWinePaths::fromWine_data()
{
    QTest::addColumn<QString>("wine");
    QTest::addColumn<QString>("unix"); // "<prefix>" stands for the prefix
    // Only the drive letter is free in its case; Base keeps its capital, as file names here depend
    // on it.
    QTest::newRow("lower-case drive") << u"z:\\Base\\"_s << u"/Base/"_s;
    QTest::newRow("drive C: of the prefix")
        << u"C:\\1Cv77\\BIN\\1cv7s.exe"_s << u"<prefix>/drive_c/1Cv77/BIN/1cv7s.exe"_s;
    // dosdevices has no d: link, so the path comes back as it went in.
    QTest::newRow("drive the prefix does not know") << u"D:\\Base\\"_s << u"D:\\Base\\"_s;
    QTest::newRow("already a path of this system") << u"/srv/base/"_s << u"/srv/base/"_s;
    QTest::newRow("network path") << u"\\\\server\\share\\base"_s << u"\\\\server\\share\\base"_s;
    // Without the backslash after the colon the path is relative to the drive's current folder, so
    // it is not translated.
    QTest::newRow("drive letter without its delimiter") << u"Z:base"_s << u"Z:base"_s;
}

void TestWinePaths::fromWine()
{
    QFETCH(QString, wine);
    QFETCH(QString, unix);
    // The temporary folder may itself lie behind a link; the expected path is the one with the
    // links resolved.
    const QString prefix = QDir(m_prefix.path()).canonicalPath();
    QCOMPARE(UnixPathOf(wine, m_prefix.path()), QString(unix).replace(u"<prefix>"_s, prefix));
    // Without the prefix's links, Z: is still the root.
    if (wine.startsWith(u"z:"_s, Qt::CaseInsensitive))
        QCOMPARE(UnixPathOf(wine, m_prefix.filePath(u"missing"_s)), unix);
}

void TestWinePaths::prefixOfTheAccount()
{
    // Both variables belong to the whole process and are put back at the end.
    const QByteArray prefix = qgetenv("WINEPREFIX");
    const QByteArray home = qgetenv("HOME");
    qputenv("WINEPREFIX", "/srv/wine/agent");
    QCOMPARE(DefaultWinePrefix(), u"/srv/wine/agent"_s);
    qunsetenv("WINEPREFIX");
    qputenv("HOME", "/home/buh");
    QCOMPARE(DefaultWinePrefix(), u"/home/buh/.wine"_s);
    qputenv("WINEPREFIX", prefix);
    qputenv("HOME", home);
    // qgetenv gives an empty array for a variable that is not set as well, so an empty one is
    // removed again instead of being left set to nothing.
    if (prefix.isEmpty())
        qunsetenv("WINEPREFIX");
}

MSTOWLY_TEST_MAIN(TestWinePaths)
#include "tst_winepaths.moc"
