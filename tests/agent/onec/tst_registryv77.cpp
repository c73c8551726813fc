#include <thread>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "agent/onec/RegistryV77.h"
#include "shared/AccountRegistry.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

namespace {

const QString Titles = u"\\Software\\1C\\1Cv7\\7.7\\Titles"_s;

// The file registry, with a record of what was written and keys that refuse on request.
class WatchedRegistry final : public AccountRegistry
{
public:
    explicit WatchedRegistry(const QString& file)
        : m_file(file)
    {
    }
    bool openKey(const QString& key) override { return m_file.openKey(key); }
    bool createKey(const QString& key) override { return !refused(key) && m_file.createKey(key); }
    QStringList valueNames(const QString& key) override { return m_file.valueNames(key); }
    QStringList subKeys(const QString& key) override { return m_file.subKeys(key); }
    std::optional<QVariant> value(const QString& key, const QString& name) override
    {
        return m_file.value(key, name);
    }
    bool setValue(const QString& key, const QString& name, const QVariant& value) override
    {
        if (refused(key) || readOnly)
            return false;
        writes << name + u"="_s + value.toString();
        return m_file.setValue(key, name, value);
    }

    QStringList refusedKeys; // keys (ends of their paths) that cannot be made
    bool readOnly = false;
    QStringList writes;

private:
    bool refused(const QString& key) const
    {
        for (const QString& end : refusedKeys)
            if (key.endsWith(end))
                return true;
        return false;
    }

    FileAccountRegistry m_file;
};

} // namespace

// Registering a 7.7 infobase folder under a title and switching its tip of the day off.
class TestRegistryV77 final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void titles_data();
    void titles();
    void tipOfTheDayWrittenOnlyWhenNotZero();
    void failures_data();
    void failures();
    void fileRegistryKeepsItsValues();
    void unreadableRegistryFileIsNeverWrittenOver();
    void linkedRegistryFileIsRefused();
    void changesAtOnceKeepEachOther();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WatchedRegistry> m_registry;
};

void TestRegistryV77::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_registry = std::make_unique<WatchedRegistry>(m_dir->filePath(u"registry.json"_s));
}

void TestRegistryV77::titles_data()
{
    QTest::addColumn<QStringList>("existing"); // name=title pairs already in Titles
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("written"); // the Titles value written, empty for none
    QTest::newRow("empty registry") << QStringList() << u"D:\\Base"_s << u"Информационная База #1"_s
                                    << u"D:\\Base\\=Информационная База #1"_s;
    QTest::newRow("1 and 3 taken") << QStringList{u"C:\\A\\=Информационная База #1"_s,
                                                  u"C:\\B\\=Информационная База #3"_s}
                                   << u"D:\\Base\\"_s << u"Информационная База #2"_s
                                   << u"D:\\Base\\=Информационная База #2"_s;
    QTest::newRow("known in other Latin case") << QStringList{u"C:\\A\\=Склад"_s, u"d:\\base\\=Бухгалтерия"_s}
                                               << u"D:\\BASE"_s << u"Бухгалтерия"_s << QString();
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
    FileAccountRegistry file(m_dir->filePath(u"registry.json"_s));
    for (const QString& pair : existing)
        QVERIFY(file.setValue(Titles, pair.section(u'=', 0, 0), pair.section(u'=', 1)));
    QStringList reports;
    QVERIFY(PrepareRegistryV77(*m_registry, folder, [&](const QString& m) { reports << m; }));
    QVERIFY(reports.isEmpty());
    const QStringList titleWrites = m_registry->writes.filter(u"Информационная"_s);
    QCOMPARE(titleWrites, written.isEmpty() ? QStringList() : QStringList{written});
    const QString config = u"\\Software\\1C\\1Cv7\\7.7\\"_s + title + u"\\Config\\TipOfTheDay"_s;
    QVERIFY(m_registry->openKey(config));
    QCOMPARE(m_registry->value(config, u"ShowInStart"_s).value_or(QVariant()).toInt(), 0);
}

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
    QTest::newRow("Titles cannot be written")
        << QStringList() << true << u"Не удалось открыть на запись ключ реестра "_s + root + u"Titles"_s;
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
    QVERIFY(!PrepareRegistryV77(*m_registry, u"D:\\Base"_s, [&](const QString& m) { reports << m; }));
    QCOMPARE(reports, QStringList{message});
}

void TestRegistryV77::fileRegistryKeepsItsValues()
{
    const QString path = m_dir->filePath(u"kept/registry.json"_s);
    {
        FileAccountRegistry registry(path);
        QVERIFY(registry.setValue(u"Software\\A"_s, u"Second"_s, u"два"_s));
        QVERIFY(registry.setValue(u"\\software\\a\\"_s, u"First"_s, 7));
        QVERIFY(registry.setValue(u"Software\\A"_s, u"second"_s, u"2"_s)); // the same name
    }
    FileAccountRegistry again(path);
    QVERIFY(again.openKey(u"SOFTWARE"_s));
    QVERIFY(!again.openKey(u"Software\\B"_s));
    QCOMPARE(again.valueNames(u"Software\\A"_s), (QStringList{u"Second"_s, u"First"_s}));
    QCOMPARE(again.value(u"Software\\A"_s, u"FIRST"_s)->toInt(), 7);
    QCOMPARE(again.value(u"Software\\A"_s, u"Second"_s)->toString(), u"2"_s);
    QVERIFY(!again.value(u"Software\\A"_s, u"Third"_s));
}

void TestRegistryV77::unreadableRegistryFileIsNeverWrittenOver()
{
    const QString path = m_dir->filePath(u"broken/registry.json"_s);
    QDir().mkpath(m_dir->filePath(u"broken"_s));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"Software\\\\1C\": [[\"Title\", \"kept\"]"); // cut short
    file.close();
    FileAccountRegistry registry(path);
    QStringList reports;
    QVERIFY(!PrepareRegistryV77(registry, u"/srv/base"_s, [&](const QString& m) { reports << m; }));
    QCOMPARE(
        reports,
        QStringList{u"Не удалось создать ключ реестра HKEY_CURRENT_USER\\Software\\1C\\1Cv7\\7.7\\Titles"_s});
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("{\"Software\\\\1C\": [[\"Title\", \"kept\"]"));
}

void TestRegistryV77::linkedRegistryFileIsRefused()
{
    // Someone else's file put in the registry's place.
    const QString target = m_dir->filePath(u"someone-elses.json"_s);
    QFile other(target);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("{}");
    other.close();
    const QString path = m_dir->filePath(u"registry.json"_s);
    QVERIFY(QFile::link(target, path));
    FileAccountRegistry registry(path);
    QVERIFY(!registry.createKey(u"Software\\1C"_s));
    QVERIFY(!registry.setValue(u"Software\\1C"_s, u"x"_s, 1));
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), QByteArray("{}"));
}

void TestRegistryV77::changesAtOnceKeepEachOther()
{
    const QString path = m_dir->filePath(u"shared/registry.json"_s);
    const auto writer = [&](const QString& prefix) {
        FileAccountRegistry registry(path);
        for (int i = 0; i < 40; ++i)
            registry.setValue(u"Titles"_s, prefix + QString::number(i), i);
    };
    std::thread first(writer, u"a"_s);
    std::thread second(writer, u"b"_s);
    first.join();
    second.join();
    FileAccountRegistry registry(path);
    QCOMPARE(registry.valueNames(u"Titles"_s).size(), 80);
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
}

MSTOWLY_TEST_MAIN(TestRegistryV77)
#include "tst_registryv77.moc"
