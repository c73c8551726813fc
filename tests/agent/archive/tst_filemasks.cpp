#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "agent/archive/FileMasks.h"
#include "TestMain.h"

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
    void fittedStoredNames_data();
    void fittedStoredNames();

private:
    QStringList select(const QString& mask, bool recursive, bool* found = nullptr, QString* error = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_base;
};

void TestFileMasks::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_base = m_dir->path() + u"/base/"_s;
    for (const QString& file : {u"README"_s, u"notes.txt"_s, u"Archive.ZIP"_s, u"USRDEF/Users.USR"_s,
                                u"USRDEF/inner/deep.usr"_s, u"Docs/Report.doc"_s, u"docs2/other.doc"_s}) {
        QDir().mkpath(QFileInfo(m_base + file).absolutePath());
        QFile f(m_base + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
}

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
    QTest::newRow("*.* takes names without a dot too")
        << u"*.*"_s << false << QStringList{u"Archive.ZIP"_s, u"README"_s, u"notes.txt"_s};
    QTest::newRow("* takes everything")
        << u"*"_s << false << QStringList{u"Archive.ZIP"_s, u"README"_s, u"notes.txt"_s};
    QTest::newRow("extension in another case") << u"*.zip"_s << false << QStringList{u"Archive.ZIP"_s};
    QTest::newRow("name part with .*") << u"READ*.*"_s << false << QStringList{u"README"_s};
    QTest::newRow("folder part in another case, Windows separator")
        << u"usrdef\\users.usr"_s << false << QStringList{u"USRDEF/Users.USR"_s};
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
    QVERIFY(!found);
    QVERIFY2(error.startsWith(u"Каталог "_s) && error.contains(message) && error.endsWith(u" не найден"_s),
             qPrintable(error));
}

void TestFileMasks::excludeMasks_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("excluded");
    QTest::newRow("any case") << u"*\\CACHE\\*"_s << u"/srv/data/cache/x.dat"_s << true;
    QTest::newRow("star crosses folders") << u"*.tmp"_s << u"/srv/a/b/c.tmp"_s << true;
    QTest::newRow("set") << u"*.[bt]ak"_s << u"/srv/x.tak"_s << true;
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

void TestFileMasks::fittedStoredNames_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("fitted");
    const QString ya = QString(QChar(0x044f)); // two bytes in UTF-8
    QTest::newRow("short") << u"docs/a.txt"_s << QString() << u"docs/a.txt"_s;
    QTest::newRow("numbered") << u"docs/a.txt"_s << u" (2)"_s << u"docs/a (2).txt"_s;
    QTest::newRow("numbered, no extension") << u".profile"_s << u" (2)"_s << u".profile (2)"_s;
    QTest::newRow("exactly 255 bytes")
        << ya.repeated(125) + u"12345"_s << QString() << ya.repeated(125) + u"12345"_s;
    QTest::newRow("a long file keeps its extension")
        << u"d/"_s + ya.repeated(200) + u".txt"_s << QString() << u"d/"_s + ya.repeated(125) + u".txt"_s;
    QTest::newRow("a long numbered file keeps its number")
        << ya.repeated(200) + u".txt"_s << u" (2)"_s << ya.repeated(123) + u" (2).txt"_s;
    QTest::newRow("a long folder") << ya.repeated(130) + u"/a.txt"_s << QString()
                                   << ya.repeated(127) + u"/a.txt"_s;
    QTest::newRow("a character never split")
        << u"x"_s + ya.repeated(200) << QString() << u"x"_s + ya.repeated(127);
    QTest::newRow("four-byte characters") << QString::fromUtf8("\xF0\x9F\x93\x81").repeated(70) << QString()
                                          << QString::fromUtf8("\xF0\x9F\x93\x81").repeated(63);
}

void TestFileMasks::fittedStoredNames()
{
    QFETCH(QString, stored);
    QFETCH(QString, suffix);
    QFETCH(QString, fitted);
    const QString result = FittedStoredName(stored, suffix);
    QCOMPARE(result, fitted);
    for (const QString& part : result.split(u'/'))
        QVERIFY(part.toUtf8().size() <= 255);
}

MSTOWLY_TEST_MAIN(TestFileMasks)
#include "tst_filemasks.moc"
