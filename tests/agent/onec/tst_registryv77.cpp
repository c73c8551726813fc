/*
 * Exercises PrepareRegistryV77 against Wine registry files in a temporary directory. A wrapper
 * passes calls on to the Wine registry, notes the values written, and can be told to refuse
 * certain keys or all writes; init() gives every row a new directory and wrapper. Rows that need
 * earlier entries write them through a second registry object on the same prefix, which keeps them
 * out of the record. The tests then compare the record, the reported messages and the values read
 * back. The last test leaves the wrapper out, because there the refusal has to come from the file
 * itself.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "agent/onec/RegistryV77.h"
#include "shared/WineAccountRegistry.h"

using namespace Qt::StringLiterals;

namespace {

// In this key the value names are infobase folders and the data their titles. The path has no
// hive, though the messages show it under HKEY_CURRENT_USER.
const QString Titles = u"\\Software\\1C\\1Cv7\\7.7\\Titles"_s;

// The registry of a Wine prefix, with a record of what was written and keys that refuse on request.
class WatchedRegistry final : public AccountRegistry
{
public:
    explicit WatchedRegistry(const QString& prefix)
        : m_file(prefix)
    {
    }
    bool openKey(const QString& key) override { return m_file.openKey(key); }
    // A refused key fails before the file is touched. openKey does not refuse, so a key that
    // already exists can still be opened.
    bool createKey(const QString& key) override { return !refused(key) && m_file.createKey(key); }
    QStringList valueNames(const QString& key) override { return m_file.valueNames(key); }
    QStringList subKeys(const QString& key) override { return m_file.subKeys(key); }
    std::optional<QVariant> value(const QString& key, const QString& name) override
    {
        return m_file.value(key, name);
    }
    // Notes a write as name=value once it is past the refusals but before the file has answered,
    // so an entry in the record stands for an attempt.
    bool setValue(const QString& key, const QString& name, const QVariant& value) override
    {
        if (refused(key) || readOnly)
            return false;
        writes << name + u"="_s + value.toString();
        return m_file.setValue(key, name, value);
    }

    QStringList refusedKeys; // keys (ends of their paths) that cannot be made
    // Refuses values while keys can still be made, which tells a failed write apart from a failed
    // creation.
    bool readOnly = false;
    // In call order, and growing until a test clears it.
    QStringList writes;

private:
    // Compares the end of the path with case: "#1\\Config" hits the Config key of title #1 but not
    // TipOfTheDay below it.
    bool refused(const QString& key) const
    {
        for (const QString& end : refusedKeys)
            if (key.endsWith(end))
                return true;
        return false;
    }

    WineAccountRegistry m_file;
};

} // namespace

// Registering a 7.7 infobase folder under a title and switching its tip of the day off.
class TestRegistryV77 final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so no row sees the keys of
    // another.
    void init();
    void titles_data();
    void titles();
    void tipOfTheDayWrittenOnlyWhenNotZero();
    void failures_data();
    void failures();
    void unreadableRegistryFileIsNeverWrittenOver();

private:
    // Declared before the registry so that it is destroyed after it, and the directory outlives
    // the object that works in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WatchedRegistry> m_registry;
};

void TestRegistryV77::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_registry = std::make_unique<WatchedRegistry>(m_dir->filePath(u"prefix"_s));
}

void TestRegistryV77::titles_data()
{
    QTest::addColumn<QStringList>("existing"); // name=title pairs already in Titles
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("written"); // the Titles value written, empty for none
    // The folder comes without a closing delimiter and is stored with one: D:\Base becomes the
    // value name D:\Base\.
    QTest::newRow("empty registry") << QStringList() << u"D:\\Base"_s << u"Информационная База #1"_s
                                    << u"D:\\Base\\=Информационная База #1"_s;
    // The lowest free number is taken. Counting the entries would give 2 + 1 = 3, which is already
    // in use.
    QTest::newRow("1 and 3 taken") << QStringList{u"C:\\A\\=Информационная База #1"_s,
                                                  u"C:\\B\\=Информационная База #3"_s}
                                   << u"D:\\Base\\"_s << u"Информационная База #2"_s
                                   << u"D:\\Base\\=Информационная База #2"_s;
    // Latin letters match without case, so the stored title is reused and no numbered one is
    // written.
    QTest::newRow("known in other Latin case") << QStringList{u"C:\\A\\=Склад"_s, u"d:\\base\\=Бухгалтерия"_s}
                                               << u"D:\\BASE"_s << u"Бухгалтерия"_s << QString();
    QTest::newRow("known on Wine's drive in other Latin case")
        << QStringList{u"z:\\srv\\base\\=Склад"_s} << u"Z:\\SRV\\Base"_s << u"Склад"_s << QString();
    // The stored name lacks the closing delimiter, so it is not taken for this folder's entry, and
    // the folder gets a title of its own.
    QTest::newRow("known without the delimiter: no title read")
        << QStringList{u"D:\\Base=Бухгалтерия"_s} << u"D:\\Base"_s << u"Информационная База #1"_s
        << u"D:\\Base\\=Информационная База #1"_s;
    QTest::newRow("Cyrillic case differs: another folder")
        << QStringList{u"D:\\БАЗА\\=Бухгалтерия"_s} << u"D:\\база"_s << u"Информационная База #1"_s
        << u"D:\\база\\=Информационная База #1"_s;
}

void TestRegistryV77::titles()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, folder);
    QFETCH(QString, title);
    QFETCH(QString, written);
    // m_registry was made in init(), before these entries, and must still see them when the call
    // under test runs.
    WineAccountRegistry file(m_dir->filePath(u"prefix"_s));
    // Splits at the first "=", so a title may hold that sign but a folder may not.
    for (const QString& pair : existing)
        QVERIFY(file.setValue(Titles, pair.section(u'=', 0, 0), pair.section(u'=', 1)));
    QStringList reports;
    QVERIFY(PrepareRegistryV77(*m_registry, folder, [&](const QString& m) { reports << m; }));
    QVERIFY(reports.isEmpty());
    // ShowInStart=0 lands in the same record; the filter keeps only numbered titles, which all
    // begin with this word.
    const QStringList titleWrites = m_registry->writes.filter(u"Информационная"_s);
    QCOMPARE(titleWrites, written.isEmpty() ? QStringList() : QStringList{written});
    // The tip is switched off under the title in use, whether that was found or newly made.
    const QString config = u"\\Software\\1C\\1Cv7\\7.7\\"_s + title + u"\\Config\\TipOfTheDay"_s;
    QVERIFY(m_registry->openKey(config));
    QCOMPARE(m_registry->value(config, u"ShowInStart"_s).value_or(QVariant()).toInt(), 0);
}

// Three runs on one prefix: the first writes both values, the second finds them and writes
// nothing, the third puts back only the value that was changed to 1.
void TestRegistryV77::tipOfTheDayWrittenOnlyWhenNotZero()
{
    const auto report = [](const QString&) {};
    QVERIFY(PrepareRegistryV77(*m_registry, u"D:\\Base"_s, report));
    QCOMPARE(m_registry->writes,
             (QStringList{u"D:\\Base\\=Информационная База #1"_s, u"ShowInStart=0"_s})); // missing: written
    m_registry->writes.clear();
    QVERIFY(PrepareRegistryV77(*m_registry, u"D:\\Base"_s, report));
    QCOMPARE(m_registry->writes, QStringList()); // already 0 and titled: nothing
    QVERIFY(m_registry->setValue(u"\\Software\\1C\\1Cv7\\7.7\\Информационная База #1\\Config\\TipOfTheDay"_s,
                                 u"ShowInStart"_s, 1));
    // The setValue above went through the wrapper and was noted, so the record is emptied before
    // the run under test.
    m_registry->writes.clear();
    QVERIFY(PrepareRegistryV77(*m_registry, u"D:\\Base"_s, report));
    QCOMPARE(m_registry->writes, QStringList{u"ShowInStart=0"_s});
}

void TestRegistryV77::failures_data()
{
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("message");
    const QString root = u"HKEY_CURRENT_USER\\Software\\1C\\1Cv7\\7.7\\"_s;
    QTest::newRow("Titles cannot be made")
        << QStringList{u"Titles"_s} << false << u"Не удалось создать ключ реестра "_s + root + u"Titles"_s;
    // Titles can be made here but takes no value, so the message speaks of opening for writing and
    // not of creating.
    QTest::newRow("Titles cannot be written")
        << QStringList() << true << u"Не удалось открыть на запись ключ реестра "_s + root + u"Titles"_s;
    // Config is refused as a key of its own, so it must be created by a separate call and not just
    // as the parent of TipOfTheDay.
    QTest::newRow("Config cannot be made")
        << QStringList{u"#1\\Config"_s} << false
        << u"Не удалось создать ключ реестра "_s + root + u"Информационная База #1\\Config"_s;
}

void TestRegistryV77::failures()
{
    QFETCH(QStringList, refused);
    QFETCH(bool, readOnly);
    QFETCH(QString, message);
    m_registry->refusedKeys = refused;
    m_registry->readOnly = readOnly;
    QStringList reports;
    // Each failure gives false and exactly one message; no second key is reported after the first
    // that failed.
    QVERIFY(!PrepareRegistryV77(*m_registry, u"D:\\Base"_s, [&](const QString& m) { reports << m; }));
    QCOMPARE(reports, QStringList{message});
}

void TestRegistryV77::unreadableRegistryFileIsNeverWrittenOver()
{
    // Wine's own files say Version 2, so only the header is unknown here. The path has two
    // backslashes in the file, as Wine escapes them.
    const QByteArray broken = "WINE REGISTRY Version 3\n\n[Software\\\\1C] 1\n\"Title\"=\"kept\"\n";
    QDir().mkpath(m_dir->filePath(u"broken"_s));
    QFile file(m_dir->filePath(u"broken/user.reg"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(broken); // a format this system does not know
    file.close();
    WineAccountRegistry registry(m_dir->filePath(u"broken"_s));
    QStringList reports;
    // The refusal shows at the first key to be made, Titles, with the same message as a key that
    // cannot be created.
    QVERIFY(!PrepareRegistryV77(registry, u"/srv/base"_s, [&](const QString& m) { reports << m; }));
    QCOMPARE(
        reports,
        QStringList{u"Не удалось создать ключ реестра HKEY_CURRENT_USER\\Software\\1C\\1Cv7\\7.7\\Titles"_s});
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte: a registry that took the unknown file for an empty one and saved it
    // would lose the "kept" title.
    QCOMPARE(file.readAll(), broken);
}

MSTOWLY_TEST_MAIN(TestRegistryV77)
#include "tst_registryv77.moc"
