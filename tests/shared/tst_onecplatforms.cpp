/*
 * Checks how a platform's version is read from its program path and how installed platforms are
 * listed. The version comes from a folder name in one of two layouts, and a path that fits neither
 * gives an empty string. The listing is run on a temporary tree passed as the root, so the result
 * does not depend on what the computer has installed.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "shared/OneCPlatforms.h"

using namespace Qt::StringLiterals;

// Installed 1C:Enterprise 8 platforms, found in the standard install folders of a tree laid out
// like a real system.
class TestOneCPlatforms final : public QObject
{
    Q_OBJECT

private slots:
    void versionFromPath_data();
    void versionFromPath();
    void platformsNewestFirst();
};

void TestOneCPlatforms::versionFromPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("version");
    QTest::newRow("8.3 layout") << u"/opt/1cv8/x86_64/8.3.24.1467/1cv8"_s << u"8.3.24.1467"_s;
    QTest::newRow("8.3, another program beside it")
        << u"/opt/1cv8/i386/8.3.9.2170/1cv8s"_s << u"8.3.9.2170"_s;
    // In this layout the version folder stands above the processor folder and has a leading v,
    // which is left out of the result.
    QTest::newRow("8.2 layout") << u"/opt/1C/v8.2/x86_64/1cv8"_s << u"8.2"_s;
    // Doubled slashes and "." parts must not shift the folder that is taken for the version.
    QTest::newRow("unclean path") << u"/opt//1cv8/x86_64/./8.3.24.1467/1cv8"_s << u"8.3.24.1467"_s;
    QTest::newRow("elsewhere") << u"/usr/local/bin/1cv8"_s << QString();
    QTest::newRow("not a version") << u"/opt/1cv8/x86_64/common/1cv8"_s << QString();
}

void TestOneCPlatforms::versionFromPath()
{
    QFETCH(QString, path);
    QFETCH(QString, version);
    QCOMPARE(OneCPlatformVersion(path), version);
}

void TestOneCPlatforms::platformsNewestFirst()
{
    QTemporaryDir root;
    // Creates an empty file with its folders under the temporary root. Only its place and its
    // execute permission matter to the listing.
    const auto install = [&](const QString& relative, bool executable) {
        const QString path = root.path() + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.setPermissions(executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
    };
    install(u"/opt/1cv8/x86_64/8.3.9.2170/1cv8"_s, true);
    install(u"/opt/1cv8/x86_64/8.3.24.1467/1cv8"_s, true);
    install(u"/opt/1cv8/x86_64/8.3.22.1709/1cv8"_s, true);
    install(u"/opt/1cv8/x86_64/8.3.23.1000/1cv8"_s, false); // not executable
    install(u"/opt/1cv8/x86_64/common/1cv8"_s, true);       // not a version
    install(u"/opt/1C/v8.2/i386/1cv8"_s, true);
    QDir().mkpath(root.path() + u"/opt/1cv8/x86_64/8.3.25.1000"_s); // a folder without the program
    const QString r = root.path();
    // Versions are ordered by number, part by part: 8.3.22 comes before 8.3.9, although as text
    // "9" would sort above "2". Each entry is a title, an equals sign and the full path.
    QCOMPARE(List1Cv8Platforms(r),
             (QStringList{u"1C:Enterprise 8 (8.3.24.1467)="_s + r + u"/opt/1cv8/x86_64/8.3.24.1467/1cv8"_s,
                          u"1C:Enterprise 8 (8.3.22.1709)="_s + r + u"/opt/1cv8/x86_64/8.3.22.1709/1cv8"_s,
                          u"1C:Enterprise 8 (8.3.9.2170)="_s + r + u"/opt/1cv8/x86_64/8.3.9.2170/1cv8"_s,
                          u"1C:Enterprise 8 (8.2)="_s + r + u"/opt/1C/v8.2/i386/1cv8"_s}));
    // A root without install folders gives an empty list, not an error.
    QVERIFY(List1Cv8Platforms(r + u"/nothing-here"_s).isEmpty());
}

MSTOWLY_TEST_MAIN(TestOneCPlatforms)
#include "tst_onecplatforms.moc"
