/*
 * Checks how SQL Server instances and databases are found, from raw bytes up to real calls.
 * Handmade datagrams go straight to the reply parser, then a Python server on loopback answers the
 * same question over the network. The database list is tried only where it must fail or has
 * nothing to ask. No SQL Server is needed for any of it.
 */
#include <QTest>

#include "NetPeers.h"
#include "TestMain.h"
#include "manager/data/SqlDiscovery.h"

using namespace Qt::StringLiterals;

namespace {

// Frames a text as a Browser reply: the byte 0x05, the text's length in two bytes with the low one
// first, then the text. A text of 300 bytes (0x012C) starts 05 2C 01. The length must stay below
// 65536 to fit.
QByteArray reply(const QByteArray& text)
{
    return QByteArray(1, char(0x05)) + char(text.size() & 0xFF) + char(text.size() >> 8) + text;
}

} // namespace

// SQL Server instances found through the Browser service, and databases through ODBC.
class TestSqlDiscovery final : public QObject
{
    Q_OBJECT

private slots:
    void repliesAreRead_data();
    void repliesAreRead();
    void browserOnLoopback_data();
    void browserOnLoopback();
    void databasesOfAnUnreachableServer();
};

void TestSqlDiscovery::repliesAreRead_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("names");
    // The default instance MSSQLSERVER is listed by the server's name alone, a named one as
    // server\instance.
    QTest::newRow("default and named instance")
        << reply("ServerName;DB1;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0;tcp;1433;;"
                 "ServerName;DB1;InstanceName;SQLEXPRESS;IsClustered;No;Version;16.0;tcp;49172;;")
        << QStringList{u"DB1"_s, u"DB1\\SQLEXPRESS"_s};
    QTest::newRow("keys in another case, the same instance twice")
        << reply("servername;DB2;instancename;ONE;;ServerName;DB2;InstanceName;ONE;;")
        << QStringList{u"DB2\\ONE"_s};
    // The header promises 255 bytes but 27 follow. The explicit length 30 is needed because the
    // third byte is zero and would end a plain C string.
    QTest::newRow("size beyond the datagram")
        << QByteArray("\x05\xff\x00ServerName;A;InstanceName;B;;", 30) << QStringList{};
    // The size 5 fits "hello", so the first byte alone makes this no reply.
    QTest::newRow("not a reply") << QByteArray("\x04\x05\x00hello", 8) << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    // The literal is split because B is a hex digit and would be read as part of \x01.
    QTest::newRow("a name with a control character") << reply(QByteArray("ServerName;A\x01"
                                                                         "B;InstanceName;C;;",
                                                                         24))
                                                     << QStringList{};
    QTest::newRow("an invisible blank in a name") << reply(QByteArray("ServerName;DB\xA0"
                                                                      "1;InstanceName;X;;"))
                                                  << QStringList{};
    QTest::newRow("an instance without a server") << reply("InstanceName;C;;") << QStringList{};
}

void TestSqlDiscovery::repliesAreRead()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, names);
    QCOMPARE(ParseBrowserReply(datagram), names);
}

void TestSqlDiscovery::browserOnLoopback_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("a Browser") << QStringList{} << QStringList{u"DBHOST"_s, u"DBHOST\\SQLEXPRESS"_s};
    QTest::newRow("garbage") << QStringList{u"--garbage"_s} << QStringList{};
}

void TestSqlDiscovery::browserOnLoopback()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, names);
    PythonServer browser;
    QVERIFY(browser.start(u"sqlbrowser.py"_s, args));
    QString error;
    // Garbage gives an empty list and no error, just as if there were no instances to name.
    QCOMPARE(AskSqlBrowsers({{u"127.0.0.1"_s, quint16(browser.port)}}, 1000, &error), names);
    QVERIFY(error.isEmpty());
}

void TestSqlDiscovery::databasesOfAnUnreachableServer()
{
    OdbcLogin login;
    // The number after the comma is the port, here one where no SQL Server is expected.
    login.server = u"127.0.0.1,1"_s;
    login.serverAuthentication = true;
    login.user = u"sa"_s;
    login.password = u"x"_s;
    QString error;
    // Failure shows as an empty list together with an error text; the list alone does not tell it
    // from a server without databases.
    QVERIFY(ListSqlDatabases(login, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    // No server: nothing asked, nothing said.
    error.clear();
    QVERIFY(ListSqlDatabases(OdbcLogin{}, &error).isEmpty());
    QVERIFY(error.isEmpty());
}

MSTOWLY_TEST_MAIN(TestSqlDiscovery)
#include "tst_sqldiscovery.moc"
