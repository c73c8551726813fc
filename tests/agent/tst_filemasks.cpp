/*
 * Checks how masks pick files: `SelectFiles` with include masks over a small tree on disk, and
 * `ExcludeMasks` on bare path strings that need no files. The include tests go through `select`,
 * which collects the chosen files as sorted names relative to the base folder and passes on
 * whether the mask's folder was found. The tree is built anew before each data row.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "agent/FileMasks.h"

using namespace Qt::StringLiterals;

// Which files include masks choose, over a small tree laid down for each case.
class TestFileMasks final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void includeMasks_data();
    void includeMasks();
    void missingMaskFolder_data();
    void missingMaskFolder();
    void excludeMasks_data();
    void excludeMasks();

private:
    QStringList select(const QString& mask, bool recursive, bool* found = nullptr, QString* error = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_base;
};

void TestFileMasks::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_base = m_dir->path() + u"/base/"_s;
    // Names differ in letter case, one has no dot and one lies two folders deep, so that each rule
    // has something to match.
    for (const QString& file : {u"README"_s, u"notes.txt"_s, u"Archive.ZIP"_s, u"USRDEF/Users.USR"_s,
                                u"USRDEF/inner/deep.usr"_s, u"Docs/Report.doc"_s, u"docs2/other.doc"_s}) {
        QDir().mkpath(QFileInfo(m_base + file).absolutePath());
        QFile f(m_base + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
}

// Sorting makes the result independent of the order in which folders are read. It goes by
// character code, so capitals come first: README stands before notes.txt.
QStringList TestFileMasks::select(const QString& mask, bool recursive, bool* found, QString* error)
{
    QStringList chosen;
    const bool ok = SelectFiles(
        m_base, mask, recursive,
        [&](const FoundFile& file) {
            chosen << StoredName(m_base, file.path);
            return true;
        },
        {}, error);
    if (found)
        *found = ok;
    chosen.sort();
    return chosen;
}

void TestFileMasks::includeMasks_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("expected");
    // This follows the Windows reading of *.*, in which the dot is not required.
    QTest::newRow("*.* takes names without a dot too")
        << u"*.*"_s << false << QStringList{u"Archive.ZIP"_s, u"README"_s, u"notes.txt"_s};
    QTest::newRow("* takes everything")
        << u"*"_s << false << QStringList{u"Archive.ZIP"_s, u"README"_s, u"notes.txt"_s};
    QTest::newRow("extension in another case") << u"*.zip"_s << false << QStringList{u"Archive.ZIP"_s};
    QTest::newRow("name part with .*") << u"READ*.*"_s << false << QStringList{u"README"_s};
    QTest::newRow("folder part in another case, Windows separator")
        << u"usrdef\\users.usr"_s << false << QStringList{u"USRDEF/Users.USR"_s};
    // Recursion starts at the folder the mask names, so inner/deep.usr is found as well.
    QTest::newRow("folder part in another case, recursive")
        << u"usrdef/*.usr"_s << true << QStringList{u"USRDEF/Users.USR"_s, u"USRDEF/inner/deep.usr"_s};
    QTest::newRow("folder that exists as written is not mixed with others")
        << u"Docs/*.doc"_s << false << QStringList{u"Docs/Report.doc"_s};
    QTest::newRow("recursive *.* from the base")
        << u"*.doc"_s << true << QStringList{u"Docs/Report.doc"_s, u"docs2/other.doc"_s};
}

void TestFileMasks::includeMasks()
{
    QFETCH(QString, mask);
    QFETCH(bool, recursive);
    QFETCH(QStringList, expected);
    // Starts as the opposite of the expected value, so the check passes only if `select` really
    // set it; `missingMaskFolder` does the same with true.
    bool found = false;
    QCOMPARE(select(mask, recursive, &found), expected);
    QVERIFY(found);
}

void TestFileMasks::missingMaskFolder_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("message");
    QTest::newRow("relative") << u"gone/*.txt"_s << u"gone/"_s;
    QTest::newRow("absolute") << u"/nonexistent-mstowly/*.txt"_s << u"/nonexistent-mstowly/"_s;
}

void TestFileMasks::missingMaskFolder()
{
    QFETCH(QString, mask);
    QFETCH(QString, message);
    bool found = true;
    QString error;
    QVERIFY(select(mask, true, &found, &error).isEmpty());
    // An empty result alone could also mean that nothing matched. The flag and the message tell a
    // missing folder apart from that.
    QVERIFY(!found);
    QVERIFY2(error.startsWith(u"Каталог "_s) && error.contains(message) && error.endsWith(u" не найден"_s),
             qPrintable(error));
}

void TestFileMasks::excludeMasks_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("excluded");
    // Backslashes in the mask match forward slashes in the path, and letter case is ignored.
    QTest::newRow("any case") << u"*\\CACHE\\*"_s << u"/srv/data/cache/x.dat"_s << true;
    QTest::newRow("star crosses folders") << u"*.tmp"_s << u"/srv/a/b/c.tmp"_s << true;
    QTest::newRow("set") << u"*.[bt]ak"_s << u"/srv/x.tak"_s << true;
    // The exclamation mark negates the set: x.bak has the one letter that is ruled out, so the
    // file is not excluded.
    QTest::newRow("negated set") << u"*.[!b]ak"_s << u"/srv/x.bak"_s << false;
    QTest::newRow("no match") << u"*.log"_s << u"/srv/x.txt"_s << false;
}

void TestFileMasks::excludeMasks()
{
    QFETCH(QString, mask);
    QFETCH(QString, path);
    QFETCH(bool, excluded);
    QCOMPARE(ExcludeMasks({mask}).excludes(path), excluded);
}

MSTOWLY_TEST_MAIN(TestFileMasks)
#include "tst_filemasks.moc"
