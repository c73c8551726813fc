/*
 * Checks that RepairDataFolderRights gives the store file mode 0660 and the run and slots folders
 * 02770, creating a folder that is not there. A second test puts symbolic and hard links in place
 * of these entries and checks that their targets keep their modes, that each skipped entry is
 * noted and that the remaining work is still done. Modes are read back through modeOf.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "shared/DataFolderRights.h"

using namespace Qt::StringLiterals;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    // lstat looks at a link itself and not at its target. The mask drops the file type but keeps
    // the set-group-ID bit, so 02770 can be told from 0770; a missing path gives 0, which no test
    // expects.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(0);
}

void makeFile(const QString& path, QFile::Permissions permissions)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // Sets the mode explicitly after writing, so the process's umask has no say in what the tests
    // start from.
    QVERIFY(file.setPermissions(permissions));
}

} // namespace

// What root does to the data folder at installation, where members of the group may have put
// anything in place of the store and the folders.
class TestDataFolderRights final : public QObject
{
    Q_OBJECT

private slots:
    void storeAndFoldersGoToTheGroup();
    void linksAndSecondNamesAreLeftAlone();
};

void TestDataFolderRights::storeAndFoldersGoToTheGroup()
{
    QTemporaryDir dir;
    makeFile(dir.filePath(u"mstowly.db"_s), QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(QDir().mkdir(dir.filePath(u"slots"_s))); // there already, with the wrong mode
    QStringList notes;
    // The process's own group is passed, as an ordinary owner may hand files to it without being
    // root.
    QVERIFY(RepairDataFolderRights(dir.path(), ::getegid(), &notes));
    QCOMPARE(notes, QStringList());
    QCOMPARE(modeOf(dir.filePath(u"mstowly.db"_s)), mode_t(0660));
    // run did not exist before the call, so this also proves its creation. The leading 2 makes new
    // entries in the folder take over its group.
    QCOMPARE(modeOf(dir.filePath(u"run"_s)), mode_t(02770));
    QCOMPARE(modeOf(dir.filePath(u"slots"_s)), mode_t(02770));
}

void TestDataFolderRights::linksAndSecondNamesAreLeftAlone()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(u"shadow"_s);
    makeFile(victim, QFile::ReadOwner | QFile::WriteOwner);
    const QString victimFolder = elsewhere.filePath(u"etc"_s);
    QVERIFY(QDir().mkdir(victimFolder));
    QVERIFY(QFile(victimFolder).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString linked = dir.filePath(u"mstowly.db"_s);

    // The first pass puts a symbolic link in place of the store, the second a hard link, which
    // lstat shows as an ordinary file with more than one name.
    for (const bool hardLink : {false, true}) {
        QFile::remove(linked);
        if (hardLink)
            QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(linked).constData()), 0);
        else
            QVERIFY(QFile::link(victim, linked));
        // On the second pass this removes only the link left by the first, not the folder it
        // points to.
        QFile::remove(dir.filePath(u"run"_s));
        QVERIFY(QFile::link(victimFolder, dir.filePath(u"run"_s)));
        QStringList notes;
        QVERIFY(RepairDataFolderRights(dir.path(), ::getegid(), &notes));
        // Skipped entries do not make the call fail; each adds one note starting with its name,
        // the store before run.
        QCOMPARE(notes.size(), 2);
        QVERIFY2(notes[0].startsWith(u"mstowly.db: "_s), qPrintable(notes.join(u'\n')));
        QVERIFY2(notes[1].startsWith(u"run: "_s), qPrintable(notes.join(u'\n')));
        // Still the 0600 set at the start. A hard link shares its mode with the victim, so any
        // change made through the store's name would show here.
        QCOMPARE(modeOf(victim), mode_t(0600));
        QCOMPARE(modeOf(victimFolder), mode_t(0700));
        QCOMPARE(modeOf(dir.filePath(u"slots"_s)), mode_t(02770)); // the rest is done
    }
}

MSTOWLY_TEST_MAIN(TestDataFolderRights)
#include "tst_datafolderrights.moc"
