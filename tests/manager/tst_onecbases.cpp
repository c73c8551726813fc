/*
 * Checks how lists of 1C infobases are read, from the bytes of one list up to the merged lists of
 * two home folders and the 7.7 titles in the registry. ReadBaseList is tested on bytes from a
 * table, while the other tests lay out files in a temporary home and go through Read8Bases or
 * ListOneCBases. Rows are flattened to strings, so one comparison covers both content and order.
 * The last tests use damaged bytes and things that are not regular files, from which the reader
 * may return complete rows or nothing, and on which it must not hang.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "manager/data/OneCBases.h"
#include "manager/data/OneCSettings.h"
#include "shared/WineAccountRegistry.h"

using namespace Qt::StringLiterals;

namespace {

// One infobase as the test compares it: version, type, name, path or server/base, shown connection.
QString describe(const OneCBase& base)
{
    // Type 0 is a file infobase and shows its path. Other types show the server and the base with
    // a bar between, such as app01:1541|zup.
    return QStringList{base.version,
                       QString::number(base.picture),
                       base.typeName,
                       base.name,
                       base.type == 0 ? base.path : base.cluster + u"|"_s + base.baseInCluster,
                       base.connection}
        .join(u" / "_s);
}

QStringList describeAll(const QList<OneCBase>& bases)
{
    QStringList all;
    for (const OneCBase& base : bases)
        all << describe(base);
    return all;
}

void write(const QString& path, const QByteArray& bytes)
{
    // Opening a file for writing does not create its folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed open marks the test as failed but leaves only this helper, not the test that called
    // it.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Four sections, of which three give rows: the one with ws= is left out. The names hold brackets
// and quotes, and in the server connection a quote inside a value is written twice. Three tests
// share this list, so a change here changes their expected rows too.
const QByteArray LauncherList = "\xEF\xBB\xBF[Бухгалтерия]\r\n"
                                "Connect=File=\"/srv/1c/buh/\";\r\n"
                                "ID=1b2c\r\nOrderInList=0\r\nFolder=/\r\nOrderInTree=0\r\nExternal=0\r\n"
                                "ClientConnectionSpeed=Normal\r\nApp=Auto\r\nWA=1\r\nVersion=8.3\r\n"
                                "\r\n"
                                "[Зарплата [филиал]]\r\n"
                                "Connect=Srvr=\"app01:1541\";Ref=\"zup\";\r\n"
                                "Version=8.1\r\n"
                                "[Склад \"Север\"]\r\n"
                                "Connect=Srvr=\"app01\";Ref=\"stock \"\"north\"\"\";\r\n"
                                "[На сайте]\r\n"
                                "Connect=ws=\"https://example.org/buh\";\r\n";

} // namespace

// The infobase lists 1C:Enterprise keeps for the account, as the base chooser reads them.
class TestOneCBases final : public QObject
{
    Q_OBJECT

private slots:
    void listFileLines_data();
    void listFileLines();
    void homeWithBothLayouts();
    void titlesOf77();
    void sharedLists_data();
    void sharedLists();
    void damagedFilesNeverBreakTheReader();
    void onlyRegularFilesAreRead();
};

void TestOneCBases::listFileLines_data()
{
    QTest::addColumn<QByteArray>("file");
    // The step sets the version and picture of a row: 1 gives 8.0, 2 gives 8.1 and 3 gives 8.2. At
    // step 3 a Version line counts as well: 8.1 turns the row into "8.1 / 2", while 8.3 is still
    // shown as "8.2 / 3".
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("bases");
    QTest::newRow("launcher list: BOM, CR LF, a version line, doubled quotes, a web infobase")
        << LauncherList << 3
        << QStringList{
               u"8.2 / 3 / Файловая / Бухгалтерия / /srv/1c/buh / File=\"/srv/1c/buh/\";"_s,
               u"8.1 / 2 / Клиент-серверная / Зарплата [филиал] / app01:1541|zup / Srvr=\"app01:1541\";Ref=\"zup\";"_s,
               u"8.2 / 3 / Клиент-серверная / Склад \"Север\" / app01|stock \"north\" / Srvr=\"app01\";Ref=\"stock \"\"north\"\"\";"_s};
    // The backslash before the closing quote belongs to the path and escapes nothing. The path
    // loses it, as C:\1C\Old, while the connection is shown as written.
    QTest::newRow("8.0 list, a Windows folder")
        << QByteArray("[Старая]\nConnect=File=\"C:\\1C\\Old\\\";\n") << 1
        << QStringList{u"8.0 / 1 / Файловая / Старая / C:\\1C\\Old / File=\"C:\\1C\\Old\\\";"_s};
    // At step 2 the row stays 8.1 although its line says 8.0.
    QTest::newRow("a version line outside the launcher counts for nothing")
        << QByteArray("[Б]\nConnect=File=\"/b\";\nVersion=8.0\n") << 2
        << QStringList{u"8.1 / 2 / Файловая / Б / /b / File=\"/b\";"_s};
    // The first connection has no section to name it and the second has a server but no Ref, so
    // neither gives a row.
    QTest::newRow("a Connect line before any section, a server without its base")
        << QByteArray("Connect=File=\"/lost\";\n[Неполная]\nConnect=Srvr=\"app\";\n") << 3 << QStringList{};
    // The key is matched whatever its case and with blanks around the equals sign. The closing
    // semicolon may be missing, and the shown connection does not gain one.
    QTest::newRow("unknown keys and blank lines around")
        << QByteArray("\n\n[А]\nFolder=/x\n\nconnect = File=\"/a\"\n\n") << 3
        << QStringList{u"8.2 / 3 / Файловая / А / /a / File=\"/a\""_s};
    // The two lines of a section may come in either order, so the version has to be kept until the
    // connection is known.
    QTest::newRow("the version line before the connection")
        << QByteArray("[Старая]\nVersion=8.1\nConnect=File=\"/old\";\n") << 3
        << QStringList{u"8.1 / 2 / Файловая / Старая / /old / File=\"/old\";"_s};
    QTest::newRow("not a list at all") << QByteArray("\x00\x01\x02garbage\xff\xfe", 10) << 3 << QStringList{};
}

void TestOneCBases::listFileLines()
{
    QFETCH(QByteArray, file);
    QFETCH(int, step);
    QFETCH(QStringList, bases);
    QCOMPARE(describeAll(ReadBaseList(file, step)), bases);
}

void TestOneCBases::homeWithBothLayouts()
{
    QTemporaryDir home;
    // The folder decides the version: 1cv8 holds the 8.0 list, 1cv81 the 8.1 lists and 1cestart
    // the 8.2 lists.
    write(home.filePath(u".1C/1cv8/v8ib.lst"_s), "[Восемь ноль]\nConnect=File=\"/srv/80\";\n");
    write(home.filePath(u".1C/1cv81/a.v8i"_s), "[Восемь один]\nConnect=Srvr=\"s81\";Ref=\"b81\";\n");
    // The content would parse, but the extension is not .v8i, so the file is passed over.
    write(home.filePath(u".1C/1cv81/notalist.txt"_s), "[Не список]\nConnect=File=\"/x\";\n");
    write(home.filePath(u".1C/1cestart/ibases.v8i"_s), LauncherList);
    // Neither the section's bracket nor the connection's quote is closed. The file must give no
    // row and must not stop the list beside it from being read.
    write(home.filePath(u".1C/1cestart/broken.v8i"_s), "[Сломанный\nConnect=File=\"/srv/broken");
    QStringList names;
    for (const OneCBase& base : Read8Bases({home.path()}))
        names << base.version + u" "_s + base.name;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(names, (QStringList{u"8.0 Восемь ноль"_s, u"8.1 Восемь один"_s, u"8.2 Бухгалтерия"_s,
                                 u"8.1 Зарплата [филиал]"_s, u"8.2 Склад \"Север\""_s}));
    QTemporaryDir empty;
    QVERIFY(Read8Bases({empty.path()}).isEmpty());
}

void TestOneCBases::titlesOf77()
{
    QTemporaryDir dir;
    WineAccountRegistry registry(dir.filePath(u"prefix"_s));
    QVERIFY(Read77Bases(registry).isEmpty()); // no 1C:Enterprise 7.7 registered
    const QString serverBase = dir.filePath(u"Склад sql77"_s);
    QDir().mkpath(serverBase);
    // A 1Cv7.DBA file in the folder is what makes a 7.7 infobase a client-server one. The other
    // two titles have none and are shown as file infobases.
    write(serverBase + u"/1Cv7.DBA"_s, "x");
    const QString key = u"\\Software\\1C\\1Cv7\\7.7\\Titles"_s;
    // As the Agent registers them: folders on Wine's drive Z:; and one on a drive the prefix
    // does not have.
    QVERIFY(registry.setValue(key, u"D:\\1C\\Trade"_s, u"Торговля"_s));
    QVERIFY(
        registry.setValue(key, u"Z:"_s + QString(serverBase).replace(u'/', u'\\') + u"\\"_s, u"Склад SQL"_s));
    QVERIFY(registry.setValue(key, u"Z:\\srv\\Зарплата\\"_s, u"Зарплата"_s));
    QStringList shown;
    for (const OneCBase& base : ListOneCBases(3, registry, {dir.path()}))
        shown << base.version + u" "_s + base.typeName + u" "_s + base.name + u" "_s + base.path;
    QCOMPARE(shown, (QStringList{u"7.7 Файловая Торговля D:\\1C\\Trade\\"_s,
                                 u"7.7 Клиент-серверная Склад SQL "_s + serverBase + u"/"_s,
                                 u"7.7 Файловая Зарплата /srv/Зарплата/"_s}));
    // The first argument picks the kind of list: 3 gave the 7.7 titles, and 2 must give none of
    // them. The folder passed as the home holds no lists of its own.
    QVERIFY(ListOneCBases(2, registry, {dir.path()}).isEmpty());
}

void TestOneCBases::sharedLists_data()
{
    QTest::addColumn<QByteArray>("settings"); // the home's 1cestart.cfg, "<home>" for its path
    QTest::addColumn<QStringList>("names");
    // The key is repeated, once in small letters and with blanks around the equals sign, and each
    // line adds a list. The missing file is skipped, and the home's own list, named again, adds
    // nothing.
    const QString settings = u"DefaultVersion=8.3-8.3.25.1257\r\n"
                             "CommonInfoBases=<home>/shared/office.v8i\r\n"
                             "commoninfobases = <home>/shared/branch.v8i\r\n"
                             "CommonInfoBases=<home>/shared/missing.v8i\r\n"
                             "CommonInfoBases=<home>/.1C/1cestart/ibases.v8i\r\n"
                             "InstalledLocation=/opt/1cv8\r\n"_s;
    const QStringList all{u"Своя"_s, u"Офис"_s, u"Филиал"_s};
    QTest::newRow("UTF-8, several lists, one missing, one the home's own") << settings.toUtf8() << all;
    QByteArray utf16("\xFF\xFE");
    // UTF-16LE puts the low byte first, so "C" (0x43) becomes 43 00.
    for (const QChar c : settings)
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    QTest::newRow("UTF-16LE with its byte-order mark, as written on Windows") << utf16 << all;
    // The relative path counts from the folder of 1cestart.cfg, so two steps up from .1C/1cestart
    // is the home. The office infobase is found only inside the branch list here and so comes
    // after the branch. The literal is split after the mark because the C that follows is a hex
    // digit and would be read into the last escape.
    QTest::newRow("UTF-8 with a byte-order mark, a relative path")
        << QByteArray("\xEF\xBB\xBF"
                      "CommonInfoBases=../../shared/branch.v8i\n")
        << QStringList{u"Своя"_s, u"Филиал"_s, u"Офис"_s};
    QTest::newRow("no settings file") << QByteArray() << QStringList{u"Своя"_s};
}

void TestOneCBases::sharedLists()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, names);
    QTemporaryDir home;
    write(home.filePath(u".1C/1cestart/ibases.v8i"_s), "[Своя]\nConnect=File=\"/srv/own\";\n");
    write(home.filePath(u"shared/office.v8i"_s), "[Офис]\nConnect=Srvr=\"app\";Ref=\"office\";\n");
    // The branch list repeats the office infobase: it is listed once.
    write(home.filePath(u"shared/branch.v8i"_s), "[Филиал]\nConnect=File=\"/srv/branch\";\n"
                                                 "[Офис]\nConnect=Srvr=\"app\";Ref=\"office\";\n");
    // An empty value stands for the row without a settings file, so nothing is written.
    if (!settings.isEmpty()) {
        QByteArray text = settings;
        const QByteArray path = home.path().toUtf8();
        // The home's path has to go in with the encoding of the text around it. In the UTF-16 text
        // each byte of the path gets a zero after it, which is right for a path in ASCII.
        if (text.startsWith("\xFF\xFE")) {
            QByteArray wide;
            for (const char c : path)
                wide += c, wide += '\0';
            // The 6 characters of the placeholder take 12 bytes. The length is given because the
            // text holds zero bytes, at which a plain C string would end.
            text.replace(QByteArray("<\0h\0o\0m\0e\0>\0", 12), wide);
        } else {
            text.replace("<home>", path);
        }
        write(home.filePath(u".1C/1cestart/1cestart.cfg"_s), text);
    }
    QStringList read;
    for (const OneCBase& base : Read8Bases({home.path()}))
        read << base.name;
    QCOMPARE(read, names);
    // The lists of a second home (the Agent's account) follow, each list and infobase once.
    QTemporaryDir agentHome;
    write(agentHome.filePath(u".1C/1cestart/ibases.v8i"_s), "[Сервисная]\nConnect=File=\"/srv/agent\";\n"
                                                            "[Своя]\nConnect=File=\"/srv/own\";\n");
    read.clear();
    for (const OneCBase& base : Read8Bases({home.path(), agentHome.path()}))
        read << base.name;
    // The second home repeats an infobase of the first, so only its other one is added, at the
    // end.
    QCOMPARE(read, names + QStringList{u"Сервисная"_s});
}

void TestOneCBases::damagedFilesNeverBreakTheReader()
{
    // Every cut and every changed byte of a real list gives some rows, never a crash or a row
    // without its place.
    QRandomGenerator random(20261215);
    // The generator has a fixed seed, so the rounds are the same on each run and a failure can be
    // repeated. Each round starts from the whole list and makes 1 to 8 changes.
    for (int round = 0; round < 20000; ++round) {
        QByteArray damaged = LauncherList;
        const int changes = 1 + int(random.bounded(8));
        for (int i = 0; i < changes; ++i) {
            const int at = int(random.bounded(quint32(damaged.size())));
            switch (random.bounded(3)) {
            case 0:
                damaged[at] = char(random.bounded(256));
                break;
            case 1:
                // The length runs from 1 to what is left after the position: at the last byte
                // bounded(1) gives 0, and one byte goes.
                damaged.remove(at, int(random.bounded(quint32(damaged.size() - at))) + 1);
                break;
            default:
                // The eight characters are the ones the format is built from, with the quote among
                // them three times, so the damage often hits the structure and not just the text.
                damaged.insert(at, "\";=[]\n\"\""[random.bounded(8)]);
                break;
            }
            // With no byte left there is no position to draw for a further change. The empty list
            // still goes to the reader.
            if (damaged.isEmpty())
                break;
        }
        for (const OneCBase& base : ReadBaseList(damaged, 3))
            QVERIFY(base.type == 0 ? !base.path.isEmpty()
                                   : !base.cluster.isEmpty() && !base.baseInCluster.isEmpty());
    }
}

void TestOneCBases::onlyRegularFilesAreRead()
{
    // What a hostile or broken home may hold where the lists are looked for: none of it is read,
    // and none of it hangs the reader.
    QTemporaryDir home;
    const QString launcher = home.filePath(u".1C/1cestart/"_s);
    write(launcher + u"good.v8i"_s, "[Хорошая]\nConnect=File=\"/good\";\n");
    // This file has no end, so reading it whole would never finish.
    QVERIFY(QFile::link(u"/dev/zero"_s, launcher + u"zero.v8i"_s));
    // A plain open of a fifo for reading waits until someone opens it for writing, and here nobody
    // does.
    QVERIFY(::mkfifo(QFile::encodeName(launcher + u"fifo.v8i"_s).constData(), 0600) == 0);
    QDir().mkpath(launcher + u"folder.v8i"_s);
    // The section itself is valid. The blanks alone fill SmallFileLimit, so the file is larger
    // than the limit by the length of the section and is left out for its size.
    write(launcher + u"huge.v8i"_s,
          "[Огромная]\nConnect=File=\"/huge\";\n" + QByteArray(SmallFileLimit, ' '));
    QStringList names;
    for (const OneCBase& base : Read8Bases({home.path()}))
        names << base.name;
    QCOMPARE(names, QStringList{u"Хорошая"_s});
    // The users file of a 7.7 infobase is read the same way.
    QDir().mkpath(home.filePath(u"base77/usrdef"_s));
    QVERIFY(::mkfifo(QFile::encodeName(home.filePath(u"base77/usrdef/users.usr"_s)).constData(), 0600) == 0);
    QVERIFY(ReadV77Users(home.filePath(u"base77"_s)).isEmpty());
}

MSTOWLY_TEST_MAIN(TestOneCBases)
#include "tst_onecbases.moc"
