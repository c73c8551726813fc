/*
 * Checks reading and changing the user.reg file of a Wine prefix through WineAccountRegistry.
 * Before each test init() names a prefix in a fresh temporary folder, and the tests put a file
 * there, or leave it out, before they build a registry object on it. Results are compared both
 * through the object's own reads and as raw bytes, since the file also holds the keys of other
 * programs. Further tests cover files that must stay untouched, two writers at once, and the lock
 * by which a running Wine server holds changes back.
 */
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "shared/WineAccountRegistry.h"

using namespace Qt::StringLiterals;

namespace {

// Begins with a backslash, though the key names in the file do not; lookups have to take both
// forms as the same key.
const QString Titles = u"\\Software\\1C\\1Cv7\\7.7\\Titles"_s;

// A user.reg as Wine leaves it: keys of other programs, a binary value that goes on over lines, a
// key whose name needs escapes, no blank line at the very end.
const QByteArray WineFile = "WINE REGISTRY Version 2\n"
                            ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
                            "\n"
                            "#arch=win32\n"
                            "\n"
                            "[Control Panel\\\\Desktop] 1700000000\n"
                            "#time=1da1b2c3d4e5f60\n"
                            "\"DragFullWindows\"=\"0\"\n"
                            "\"UserPreferencemask\"=hex:10,00,02,80,\\\n"
                            "  00,00,00,00\n"
                            "\n"
                            "[Software\\\\1C\\\\1Cv7\\\\7.7\\\\Titles] 1700000001\n"
                            "#time=1da1b2c3d4e5f61\n"
                            "\"Z:\\\\srv\\\\\\x0431\\x0430\\x0437\\x0430\\\\\"="
                            "\"\\x0422\\x043e\\x0440\\x0433\\x043e\\x0432\\x043b\\x044f\"\n"
                            "\n"
                            "[Software\\\\Wine\\\\Odd \\[key\\]] 1700000002\n"
                            "@=\"quote \\\" and \\\\ back\"\n"
                            "\"Count\"=dword:0000000a";

// Makes the missing folders first, so a test can write user.reg into a prefix that does not exist
// yet. Closing on return flushes the bytes before the registry reads them.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The account's keys in a Wine prefix's user.reg, as Wine writes and reads them.
class TestWineAccountRegistry final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readsWhatWineWrote_data();
    void readsWhatWineWrote();
    void changeKeepsEveryOtherByte();
    void valuesComeBackAsWritten();
    void prefixWithoutRegistry();
    void filesThatAreNeverWritten_data();
    void filesThatAreNeverWritten();
    void changesAtOnceKeepEachOther();
    void runningWineServerHoldsChangesBack();

private:
    // Held by pointer so that init() can replace it; replacing it deletes the folder of the test
    // before.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only a path: init() does not create the folder, so a test can start from an account without
    // a prefix.
    QString m_prefix;
};

// Qt Test calls this before each test function and again before each data row, so no row sees the
// file of another.
void TestWineAccountRegistry::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_prefix = m_dir->filePath(u"prefix"_s);
}

void TestWineAccountRegistry::readsWhatWineWrote_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value"); // invalid: no value of a known type
    QTest::newRow("text with a backslash")
        << QByteArray("\"Path\"=\"C:\\\\1C\\\\\"") << u"path"_s << QVariant(u"C:\\1C\\"_s);
    // The digits of a dword are hexadecimal: 0000000a reads as 10.
    QTest::newRow("dword") << QByteArray("\"ShowInStart\"=dword:0000000a") << u"ShowInStart"_s
                           << QVariant(10);
    // An escape may have fewer than four digits and ends at the first character that is not
    // hexadecimal: \x431z is the letter б followed by z.
    QTest::newRow("Cyrillic escapes, short one before a non-hex character")
        << QByteArray("\"\\x0411\\x430\\x437\\x430\"=\"\\x431z\"") << u"База"_s << QVariant(u"бz"_s);
    QTest::newRow("Cyrillic written raw in UTF-8")
        << QByteArray("\"Имя\"=\"Склад\"") << u"имя"_s << QVariant(u"Склад"_s);
    // An octal escape takes at most three digits, so \0013 is the character 1 followed by the
    // digit 3.
    QTest::newRow("C escapes, octal, a quote in the name")
        << QByteArray("\"a\\\"b\"=\"1\\t2\\n\\0013\"") << u"a\"b"_s << QVariant(u"1\t2\n\u00013"_s);
    // The variable in expandable text comes back as written; nothing is put in its place.
    QTest::newRow("expandable text") << QByteArray("\"P\"=str(2):\"%HOME%\\\\x\"") << u"P"_s
                                     << QVariant(u"%HOME%\\x"_s);
    // The default value of a key, written as @ in the file, is asked for with an empty name.
    QTest::newRow("default value") << QByteArray("@=\"d\"") << QString() << QVariant(u"d"_s);
    QTest::newRow("binary: listed, not read") << QByteArray("\"B\"=hex:01,02") << u"B"_s << QVariant();
}

void TestWineAccountRegistry::readsWhatWineWrote()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    write(m_prefix + u"/user.reg"_s,
          "WINE REGISTRY Version 2\n\n[Software\\\\Test] 1700000000\n" + line + "\n");
    WineAccountRegistry registry(m_prefix);
    // The key is asked for in other letter case than it has in the file. One name is expected in
    // each row, the binary value included, although that one cannot be read.
    QCOMPARE(registry.valueNames(u"software\\TEST"_s).size(), 1);
    const std::optional<QVariant> read = registry.value(u"Software\\Test"_s, name);
    // An invalid QVariant in the data row means that value() must give nothing.
    QCOMPARE(read.has_value(), value.isValid());
    if (read)
        QCOMPARE(read->toString(), value.toString());
}

void TestWineAccountRegistry::changeKeepsEveryOtherByte()
{
    const QString file = m_prefix + u"/user.reg"_s;
    write(file, WineFile);
    WineAccountRegistry registry(m_prefix);
    // The file has srv in small letters and the Cyrillic part as escapes; the name asked for has
    // neither, so both the unescaping and the comparison without case are needed to find it.
    QCOMPARE(registry.value(Titles, u"Z:\\SRV\\база\\"_s)->toString(), u"Торговля"_s);
    QCOMPARE(registry.value(u"Software\\Wine\\Odd [key]"_s, QString())->toString(),
             u"quote \" and \\ back"_s);
    // One change of each sort: a new value in a key that is already in the middle of the file, and
    // a value in a key that has to be made at its end.
    QVERIFY(registry.setValue(Titles, u"Z:\\home\\Бух\\"_s, u"Информационная База #1"_s));
    QVERIFY(registry.setValue(u"Software\\1C\\1Cv7\\7.7\\Информационная База #1\\Config\\TipOfTheDay"_s,
                              u"ShowInStart"_s, 0));

    // The keys of other programs are kept byte for byte; the changed key gets the new value after
    // its own and a new time; the new key follows after a blank line, as Wine writes it.
    const QByteArray text = read(file);
    const qsizetype titles = WineFile.indexOf("[Software\\\\1C\\\\1Cv7\\\\7.7\\\\Titles]");
    const qsizetype odd = WineFile.indexOf("[Software\\\\Wine");
    // Everything ahead of the changed key stays as it was, the header lines and the continued hex
    // value included.
    QVERIFY(text.startsWith(WineFile.left(titles)));
    // WineFile ends without a line end, so the writer has to close the last line before it adds
    // the blank one.
    QVERIFY(text.contains(WineFile.mid(odd) + "\n\n[Software"));
    // The times differ from run to run and are matched by shape only. One backslash in a name is
    // doubled in the file, doubled again for the expression and once more for the C++ literal,
    // which makes eight of them here.
    static const QRegularExpression changed(
        u"\\[Software\\\\\\\\1C\\\\\\\\1Cv7\\\\\\\\7\\.7\\\\\\\\Titles\\] \\d+\\n#time=[0-9a-f]+\\n"
        "\"Z:\\\\\\\\srv\\\\\\\\\\\\x0431\\\\x0430\\\\x0437\\\\x0430\\\\\\\\\"=\"[^\\n]+\"\\n"
        "\"Z:\\\\\\\\home\\\\\\\\\\\\x0411\\\\x0443\\\\x0445\\\\\\\\\"=\"\\\\x0418\\\\x043d[^\\n]+ #1\"\\n\\n"_s);
    // Latin-1 is enough for the match, because the Cyrillic names are written as \x escapes and
    // not as raw letters.
    QVERIFY2(changed.match(QString::fromLatin1(text)).hasMatch(), text.constData());
    // Stops after the bracket and the blank, since the time that follows is not known beforehand.
    const QByteArray tipKey = "\"Count\"=dword:0000000a\n\n[Software\\\\1C\\\\1Cv7\\\\7.7\\\\"
                              "\\x0418\\x043d\\x0444\\x043e\\x0440\\x043c\\x0430\\x0446\\x0438\\x043e"
                              "\\x043d\\x043d\\x0430\\x044f \\x0411\\x0430\\x0437\\x0430 #1\\\\Config\\\\"
                              "TipOfTheDay] ";
    QVERIFY2(text.contains(tipKey), text.constData());
    QVERIFY(text.endsWith("\"ShowInStart\"=dword:00000000\n"));
    QVERIFY(!QDir(m_prefix).entryList(QDir::Files).filter(u"user.reg."_s).size()); // no temporary left
}

void TestWineAccountRegistry::valuesComeBackAsWritten()
{
    {
        WineAccountRegistry registry(m_prefix);
        QVERIFY(registry.setValue(u"Software\\A"_s, u"Second \"quoted\""_s, u"два\\три"_s));
        // The same key as Software\A: letter case and backslashes at either end do not count.
        QVERIFY(registry.setValue(u"\\software\\a\\"_s, u"First"_s, 7));
        // Replaces the value in place. The list of names below keeps the spelling of the first
        // write and its position ahead of First.
        QVERIFY(registry.setValue(u"Software\\A"_s, u"second \"QUOTED\""_s, u"2"_s)); // the same name
        QVERIFY(registry.createKey(u"Software\\A\\Б\\В"_s));
    }
    // A second object on the same prefix, so nothing held in memory by the first can answer; what
    // it finds has been written to the file.
    WineAccountRegistry again(m_prefix);
    QVERIFY(again.openKey(u"SOFTWARE"_s));
    QVERIFY(again.openKey(u"Software\\A\\б"_s)); // implied by the key below it
    QVERIFY(!again.openKey(u"Software\\B"_s));
    QCOMPARE(again.valueNames(u"Software\\A"_s), (QStringList{u"Second \"quoted\""_s, u"First"_s}));
    QCOMPARE(again.value(u"Software\\A"_s, u"FIRST"_s)->toInt(), 7);
    QCOMPARE(again.value(u"Software\\A"_s, u"Second \"quoted\""_s)->toString(), u"2"_s);
    QVERIFY(!again.value(u"Software\\A"_s, u"Third"_s));
    QCOMPARE(again.subKeys(u"Software"_s), QStringList{u"A"_s});
    // Only the next level down is listed: the key Software\A\Б\В gives Б, without В.
    QCOMPARE(again.subKeys(u"Software\\A"_s), QStringList{u"Б"_s});
}

void TestWineAccountRegistry::prefixWithoutRegistry()
{
    // An account that never ran Wine: nothing to read, and the first change lays a file down.
    WineAccountRegistry registry(m_prefix);
    QVERIFY(!registry.openKey(Titles));
    QVERIFY(registry.valueNames(Titles).isEmpty());
    // Reading must leave no trace; the prefix folder appears only with the first change.
    QVERIFY(!QFile::exists(m_prefix));
    QVERIFY(registry.createKey(Titles));
    const QByteArray text = read(registry.file());
    QVERIFY(text.startsWith("WINE REGISTRY Version 2\n"));
    QVERIFY(text.contains("\n\n[Software\\\\1C\\\\1Cv7\\\\7.7\\\\Titles] "));
    // The registry file is made so that other users can neither read nor write it.
    QCOMPARE(QFileInfo(registry.file()).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QVERIFY(registry.openKey(Titles));
}

void TestWineAccountRegistry::filesThatAreNeverWritten_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("not a registry file") << u"broken"_s;
    QTest::newRow("a link to someone else's file") << u"link"_s;
    QTest::newRow("the prefix is a file") << u"prefix file"_s;
}

void TestWineAccountRegistry::filesThatAreNeverWritten()
{
    QFETCH(QString, kind);
    const QString other = m_dir->filePath(u"someone-elses.reg"_s);
    write(other, WineFile);
    // The file whose bytes are compared before and after; which one it is depends on the kind.
    QString watched = other;
    if (kind == u"broken") {
        watched = m_prefix + u"/user.reg"_s;
        // The header is that of another registry format, so the text is not taken for a user.reg
        // and stays unchanged.
        write(watched, "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n");
    } else if (kind == u"link") {
        QVERIFY(QDir().mkpath(m_prefix));
        // The target is a well-formed registry that does have values under Titles. The empty list
        // of names below thus shows that the link itself is refused, for reading too.
        QVERIFY(QFile::link(other, m_prefix + u"/user.reg"_s));
    } else {
        watched = m_prefix;
        // With a plain file in the place of the prefix folder there can be no user.reg inside it.
        write(m_prefix, "not a folder");
    }
    const QByteArray before = read(watched);
    WineAccountRegistry registry(m_prefix);
    QVERIFY(!registry.createKey(u"Software\\1C"_s));
    QVERIFY(!registry.setValue(Titles, u"x"_s, 1));
    QVERIFY(registry.valueNames(Titles).isEmpty()); // neither read
    QCOMPARE(read(watched), before);
}

void TestWineAccountRegistry::changesAtOnceKeepEachOther()
{
    // Each thread has its own object on the same file and sets 40 values, a0 to a39 or b0 to b39,
    // all in one key.
    const auto writer = [this](const QString& prefix) {
        WineAccountRegistry registry(m_prefix);
        for (int i = 0; i < 40; ++i)
            registry.setValue(Titles, prefix + QString::number(i), i);
    };
    std::thread first(writer, u"a"_s);
    std::thread second(writer, u"b"_s);
    first.join();
    second.join();
    // Each change rewrites a shared file. If one writer read it before the other's change and
    // wrote it back after, names would be lost and fewer than 80 remain.
    QCOMPARE(WineAccountRegistry(m_prefix).valueNames(Titles).size(), 80);
}

void TestWineAccountRegistry::runningWineServerHoldsChangesBack()
{
    // Wine's server of the prefix holds a lock on the "lock" file of its folder while it runs.
    QVERIFY(QDir().mkpath(m_prefix));
    struct stat folder
    {
    };
    // The device and inode of the prefix folder are needed because they make up the name of the
    // server's folder.
    QCOMPARE(::stat(QFile::encodeName(m_prefix).constData(), &folder), 0);
    const QString root = u"/tmp/.wine-%1"_s.arg(::getuid());
    // Remembered for the end, so that a folder which was there before the test is left alone.
    const bool rootMade = !QFile::exists(root);
    QVERIFY(QDir().mkpath(root));
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Both numbers are written in hexadecimal: device 2050 and inode 26 give server-802-1a.
    const QString server =
        root + u"/server-%1-%2"_s.arg(qulonglong(folder.st_dev), 0, 16).arg(qulonglong(folder.st_ino), 0, 16);
    QVERIFY(QDir().mkpath(server));
    const int fd = ::open(QFile::encodeName(server + u"/lock"_s).constData(), O_RDWR | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    // The empty braces zero the fields not set below. The start offset is then 0, and l_pid is 0,
    // which the kernel demands for open-file-description locks.
    struct flock hold
    {
    };
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    hold.l_len = 1;
    // Held as an open-file-description lock: a lock of this process's own would go with the
    // first descriptor of the file that the registry closes.
    QCOMPARE(::fcntl(fd, F_OFD_SETLK, &hold), 0);

    WineAccountRegistry registry(m_prefix, std::chrono::milliseconds(300));
    QVERIFY(registry.serverRunning());
    QVERIFY(!registry.setValue(Titles, u"Z:\\base\\"_s, u"Б"_s));
    // A change that is held back must not even leave a new file behind.
    QVERIFY(!QFile::exists(registry.file()));
    // Once the server has ended, the change goes through.
    ::close(fd);
    // Closing the only descriptor of the open file ended its lock, so the same object now sees no
    // server; it asks anew and does not keep its first answer.
    QVERIFY(!registry.serverRunning());
    QVERIFY(registry.setValue(Titles, u"Z:\\base\\"_s, u"Б"_s));

    QDir(server).removeRecursively();
    // rmdir takes away only an empty folder, so the folders of other servers under it would stay.
    if (rootMade)
        QDir().rmdir(root);
}

MSTOWLY_TEST_MAIN(TestWineAccountRegistry)
#include "tst_wineaccountregistry.moc"
