/*
 * Gives prepared sources to the 1C lookups and compares the plain strings that come back. The
 * installed 8.x platforms are passed in as "title=path" strings, the 7.7 programs are read from
 * the registry of a Wine prefix made for the test, and the 7.7 users from a file in which text
 * follows binary bytes. Each lookup is also given an empty or missing source and must then return
 * an empty result.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "manager/data/OneCSettings.h"
#include "shared/WineAccountRegistry.h"
#include "shared/Cp1251.h"

using namespace Qt::StringLiterals;

// What the 1C:Enterprise task pages look up: platforms for an infobase's version, the 7.7
// programs registered for the account and the users of a 7.7 infobase.
class TestOneCSettings final : public QObject
{
    Q_OBJECT

private slots:
    void platformForVersion_data();
    void platformForVersion();
    void registered77Programs();
    void usersOf77();
};

void TestOneCSettings::platformForVersion_data()
{
    // The newest platform stands first. An 8.2 infobase takes 8.3.24 ahead of 8.3.22, and an 8.1
    // one passes over both for the 8.1 entry.
    const QStringList installed{u"1C:Enterprise 8 (8.3.24.1467)=/opt/1cv8/x86_64/8.3.24.1467/1cv8"_s,
                                u"1C:Enterprise 8 (8.3.22.2239)=/opt/1cv8/x86_64/8.3.22.2239/1cv8"_s,
                                u"1C:Enterprise 8 (8.1)=/opt/1C/v8.1/i386/1cv8"_s};
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("platforms");
    QTest::addColumn<QString>("path");
    QTest::newRow("8.2 list: the newest 8.2 or later")
        << u"8.2"_s << installed << u"/opt/1cv8/x86_64/8.3.24.1467/1cv8"_s;
    QTest::newRow("8.1") << u"8.1"_s << installed << u"/opt/1C/v8.1/i386/1cv8"_s;
    QTest::newRow("8.0: the first of all") << u"8.0"_s << installed << u"/opt/1cv8/x86_64/8.3.24.1467/1cv8"_s;
    // An older platform is no substitute: the answer is an empty path and not the 8.1 program.
    QTest::newRow("8.2 with only 8.1 installed")
        << u"8.2"_s << QStringList{u"1C:Enterprise 8 (8.1)=/opt/1C/v8.1/i386/1cv8"_s} << QString();
    QTest::newRow("nothing installed") << u"8.0"_s << QStringList{} << QString();
}

void TestOneCSettings::platformForVersion()
{
    QFETCH(QString, version);
    QFETCH(QStringList, platforms);
    QFETCH(QString, path);
    QCOMPARE(PlatformForVersion(version, platforms), path);
}

void TestOneCSettings::registered77Programs()
{
    QTemporaryDir dir;
    WineAccountRegistry registry(dir.filePath(u"prefix"_s));
    QVERIFY(List1Cv77Platforms(registry).isEmpty());
    // Drive C: of the prefix is its own folder.
    QVERIFY(QDir(registry.prefix()).mkpath(u"dosdevices"_s) && QDir(registry.prefix()).mkpath(u"drive_c"_s));
    // Wine finds its drives through links in dosdevices, and this one makes C:\1Cv77 the folder
    // drive_c/1Cv77.
    QVERIFY(QFile::link(u"../drive_c"_s, registry.prefix() + u"/dosdevices/c:"_s));
    // The temporary folder may itself be reached through a link, so the expected paths are built
    // on the resolved one.
    const QString driveC = QDir(registry.prefix() + u"/drive_c"_s).canonicalPath();
    const QString key = u"\\SOFTWARE\\1C\\1Cv7\\7.7\\"_s;
    QVERIFY(registry.setValue(key + u"1С:Предприятие 7.7 (сетевая)"_s, u"1CPath"_s,
                              u"C:\\1Cv77\\BIN\\1cv7s.exe"_s));
    QVERIFY(registry.setValue(key + u"1C:Enterprise 7.7"_s, u"1CPath"_s, u"C:\\1Cv77L\\BIN\\1cv7.exe"_s));
    // Neither of these two keys may show up: the first has a path but no 1C name, the second has
    // the name but no 1CPath value.
    QVERIFY(registry.setValue(key + u"Other"_s, u"1CPath"_s, u"C:\\x.exe"_s));
    QVERIFY(registry.setValue(key + u"1C:Без пути"_s, u"Other"_s, u"y"_s));
    QStringList platforms = List1Cv77Platforms(registry);
    platforms.sort(); // as the page offers them
    QCOMPARE(platforms,
             (QStringList{u"1C:Enterprise 7.7="_s + driveC + u"/1Cv77L/BIN/1cv7.exe"_s,
                          u"1С:Предприятие 7.7 (сетевая)="_s + driveC + u"/1Cv77/BIN/1cv7s.exe"_s}));
}

void TestOneCSettings::usersOf77()
{
    QTemporaryDir base;
    QVERIFY(ReadV77Users(base.path()).isEmpty()); // no usrdef/users.usr
    QVERIFY(ReadV77Users(u"  "_s).isEmpty());
    QDir(base.path()).mkpath(u"usrdef"_s);
    QFile users(base.filePath(u"usrdef/users.usr"_s));
    QVERIFY(users.open(QIODevice::WriteOnly));
    // The container's list of contents, CP1251 as 7.7 writes it, a line break inside a name.
    users.write(QByteArray("\xD0\xCF\x11\xE0 binary head ") +
                EncodeCp1251(u"{\"Container.Contents\",{\"UserDescription01\",\"Иванов\",\"Иванов И.\",\"\"},"
                             "{\"UserDescription01\",\"Петров\",\"Петров\r\nП.\",\"\"}}"_s));
    // Closing the file writes out what is still buffered, before the lookup opens it by its path.
    users.close();
    // The name shown is the third string of an entry, "Иванов И." and not "Иванов". The CR LF
    // inside the second user's name comes back as a single blank.
    QCOMPARE(ReadV77Users(base.path()), (QStringList{u"Иванов И."_s, u"Петров П."_s}));
    QVERIFY(V77UsersOf("no contents here").isEmpty());
}

MSTOWLY_TEST_MAIN(TestOneCSettings)
#include "tst_onecsettings.moc"
