/*
 * Runs the TFTP client end to end against Python servers on loopback and compares what it reports
 * with what lies on the server's disk. initTestCase makes one root folder and one server that
 * outlive the single cases; direct() returns settings for that server, and a case changes the
 * fields it is about before it builds its client. The root is a local folder, so uploads are
 * checked by reading the files themselves and not through the client. As cases share that root,
 * they use different file names in it.
 */
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include "NetPeers.h"
#include "TestMain.h"
#include "net/FtpClient.h"

using namespace Qt::StringLiterals;

namespace {

const QString User = u"backup"_s;
// The dollar, the quotes and the blank would be changed by careless quoting, both on the server's
// command line and in the client's login.
const QString Password = u"s3cr$t \"pw\""_s;

// The seed is fixed, so a given size yields the same bytes on every run, and a shorter result is
// the beginning of a longer one.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// A file that cannot be opened reads as empty, so a missing upload shows up as a difference from
// the non-empty bytes expected.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check marks the test as failed but returns only from this helper; the calling test goes
// on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// The FTP client against a real FTP server on loopback, directly and through proxy gateways.
class TestFtpClient final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void uploadReplacesAndDeletes_data();
    void uploadReplacesAndDeletes();
    void failuresCarryTheReason_data();
    void failuresCarryTheReason();
    void abortedUploadLeavesNoPartialFile();
    void serverWithoutSizeQueries();
    void lineBreaksNeverReachTheServer();
    void proxySchemes_data();
    void proxySchemes();
    void gatewayRefusesAnotherScheme();
    void misbehavingServers_data();
    void misbehavingServers();

private:
    TFTPrec direct(bool passive = true) const;

    // Declared before m_server, so the folder is removed only after the server object is gone.
    QTemporaryDir m_scratch;
    QString m_root;
    PythonServer m_server;
};

void TestFtpClient::initTestCase()
{
    m_root = m_scratch.filePath(u"root"_s);
    QVERIFY(QDir().mkpath(m_root + u"/in"_s));
    QVERIFY(m_server.start(u"ftpserver.py"_s, {m_root, User, Password}));
}

// Reads m_server.port, so it is of use only after initTestCase has started the server.
TFTPrec TestFtpClient::direct(bool passive) const
{
    TFTPrec settings;
    settings.host = u"127.0.0.1"_s;
    settings.port = m_server.port;
    settings.user = User;
    settings.password = Password;
    settings.passive = passive;
    return settings;
}

void TestFtpClient::uploadReplacesAndDeletes_data()
{
    // In passive mode the client opens the data connection, in active mode the server connects
    // back to the client; the rest of the case is the same.
    QTest::addColumn<bool>("passive");
    QTest::newRow("passive") << true;
    QTest::newRow("active") << false;
}

void TestFtpClient::uploadReplacesAndDeletes()
{
    QFETCH(bool, passive);
    const QString local = m_scratch.filePath(u"архив.zip"_s);
    TFTP ftp(direct(passive));
    QVERIFY2(ftp.Connect(), qPrintable(ftp.LastError()));
    QVERIFY2(ftp.ChangeDir(u"in"_s), qPrintable(ftp.LastError()));
    // The long file goes first: appending would leave 301000 bytes and overwriting without
    // truncation 300000, so only a real replacement gives the 1000 expected.
    for (const qsizetype size : {qsizetype(300000), qsizetype(1000)}) {
        writeFile(local, randomBytes(size));
        QVERIFY2(ftp.Upload(local, u"копия 1.zip"_s), qPrintable(ftp.LastError()));
        // Replaced, not appended.
        QCOMPARE(readAll(m_root + u"/in/копия 1.zip"_s), readAll(local));
    }
    QVERIFY(ftp.FileExistsOnServer(u"копия 1.zip"_s));
    QVERIFY2(ftp.DeleteOnServer(u"копия 1.zip"_s), qPrintable(ftp.LastError()));
    QVERIFY(!QFile::exists(m_root + u"/in/копия 1.zip"_s));
    QVERIFY(!ftp.FileExistsOnServer(u"копия 1.zip"_s));
    // Deleting a file that is no longer there is a failure with a reason, not a silent success.
    QVERIFY(!ftp.DeleteOnServer(u"копия 1.zip"_s));
    QVERIFY(!ftp.LastError().isEmpty());
    ftp.Disconnect();
    QVERIFY(!ftp.Connected());
}

void TestFtpClient::failuresCarryTheReason_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("port"); // 0: the server's
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong password") << u"wrong"_s << 0 << QString() << u"Authentication failed"_s;
    // The expected text ends after the colon, as the cause that follows it is left open.
    QTest::newRow("nobody listens") << Password << 1 << QString()
                                    << u"Не удалось соединиться с 127.0.0.1:1: "_s;
    QTest::newRow("no folder given") << Password << 0 << u""_s << u"Не указана директория"_s;
    QTest::newRow("missing folder") << Password << 0 << u"missing"_s << u"No such file or directory"_s;
}

void TestFtpClient::failuresCarryTheReason()
{
    QFETCH(QString, password);
    QFETCH(int, port);
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    TFTPrec settings = direct();
    settings.password = password;
    if (port != 0)
        settings.port = port;
    TFTP ftp(settings);
    const bool connected = ftp.Connect();
    // A null folder marks a row whose Connect must fail. Any other value, an empty one included,
    // is handed to ChangeDir after a Connect that must succeed.
    if (!folder.isNull()) {
        QVERIFY2(connected, qPrintable(ftp.LastError()));
        QVERIFY(!ftp.ChangeDir(folder));
    } else {
        QVERIFY(!connected);
    }
    QVERIFY2(ftp.LastError().contains(reason), qPrintable(ftp.LastError()));
    QVERIFY(!ftp.LastError().contains(Password));
}

void TestFtpClient::abortedUploadLeavesNoPartialFile()
{
    const QString local = m_scratch.filePath(u"big.dt"_s);
    // Eight mebibytes, to leave time for the callback to see the file grow before the upload is
    // over.
    writeFile(local, randomBytes(8 * 1024 * 1024));
    TFTP ftp(direct());
    QVERIFY(ftp.Connect());
    // The stop comes once the transfer runs; once seen it is not asked again.
    bool stopped = false;
    int askedAfter = 0;
    ftp.AbortQuery = [&] {
        if (stopped)
            ++askedAfter;
        // The file's size on the server's disk shows that data is flowing. Once true, stopped
        // stays true, so every later call would be counted in askedAfter.
        stopped = stopped || QFileInfo(m_root + u"/big.dt"_s).size() > 0;
        return stopped;
    };
    QVERIFY(!ftp.Upload(local, u"big.dt"_s));
    QCOMPARE(ftp.LastError(), u"Передача файла прервана клиентом"_s);
    QCOMPARE(askedAfter, 0);
    // The callback stopped the upload only after this file had grown, so it did exist and has been
    // removed since.
    QVERIFY(!QFile::exists(m_root + u"/big.dt"_s));
    // The connection still serves once the stop is over.
    ftp.AbortQuery = {};
    QVERIFY2(ftp.ChangeDir(u"in"_s), qPrintable(ftp.LastError()));
}

// Without size queries the client answers false for a file that is there, so false means "not
// confirmed" and is no proof of absence.
void TestFtpClient::serverWithoutSizeQueries()
{
    PythonServer noSize;
    QVERIFY(noSize.start(u"ftpserver.py"_s, {m_root, User, Password, u"--no-size"_s}));
    writeFile(m_root + u"/there.zip"_s, "data");
    TFTPrec settings = direct();
    settings.port = noSize.port;
    TFTP ftp(settings);
    QVERIFY(ftp.Connect());
    QVERIFY(!ftp.FileExistsOnServer(u"there.zip"_s));
    QVERIFY(QFile::exists(m_root + u"/there.zip"_s));
}

// FTP commands end at a line break, so a name containing one could smuggle in a second command.
// Both CR LF and a lone LF are tried, and keep.zip lies in the login folder, where such a DELE
// would hit it.
void TestFtpClient::lineBreaksNeverReachTheServer()
{
    writeFile(m_root + u"/keep.zip"_s, "data");
    const QString local = m_scratch.filePath(u"small"_s);
    writeFile(local, "x");
    TFTP ftp(direct());
    QVERIFY(ftp.Connect());
    QVERIFY(!ftp.Upload(local, u"a\r\nDELE keep.zip"_s));
    QVERIFY(!ftp.ChangeDir(u"in\nDELE keep.zip"_s));
    QVERIFY(QFile::exists(m_root + u"/keep.zip"_s));
}

void TestFtpClient::proxySchemes_data()
{
    QTest::addColumn<int>("scheme");
    QTest::addColumn<QString>("proxyUser"); // empty: no login to the gateway
    QTest::addColumn<QString>("proxyPassword");
    QTest::newRow("1 OPEN") << 1 << u"proxyman"_s << u"proxy pw"_s;
    QTest::newRow("2 SITE") << 2 << u"proxyman"_s << u"proxy pw"_s;
    QTest::newRow("3 transparent") << 3 << u"proxyman"_s << u"proxy pw"_s;
    QTest::newRow("3 transparent, no proxy user") << 3 << QString() << QString();
    QTest::newRow("4 user@proxy-user@host") << 4 << u"proxyman"_s << u"proxy pw"_s;
    QTest::newRow("4 without a proxy password") << 4 << u"proxyman"_s << QString();
    QTest::newRow("5 user@host") << 5 << u"proxyman"_s << u"proxy pw"_s;
}

void TestFtpClient::proxySchemes()
{
    QFETCH(int, scheme);
    QFETCH(QString, proxyUser);
    QFETCH(QString, proxyPassword);
    const QString log =
        m_scratch.filePath(u"gateway-"_s + QString::fromLatin1(QTest::currentDataTag()) + u".log"_s);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"GATEWAY_LOG"_s, log);
    PythonServer gateway;
    // Arguments are told apart by position, so an empty one is passed as a dash.
    const auto orDash = [](const QString& value) { return value.isEmpty() ? u"-"_s : value; };
    QVERIFY(gateway.start(
        u"ftpgateway.py"_s,
        {QString::number(scheme), QString::number(m_server.port), orDash(proxyUser), orDash(proxyPassword)},
        env));
    // Host and port still name the real server; only the proxy fields point to the gateway.
    TFTPrec settings = direct();
    settings.proxyType = scheme;
    settings.proxyHost = u"127.0.0.1"_s;
    settings.proxyPort = gateway.port;
    settings.proxyUser = proxyUser;
    settings.proxyPassword = proxyPassword;
    TFTP ftp(settings);
    // The gateway's log is added to the message, as LastError shows just the client's side of a
    // failed login.
    QVERIFY2(ftp.Connect(), qPrintable(ftp.LastError() + u" / "_s + QString::fromUtf8(readAll(log))));
    const QString local = m_scratch.filePath(u"via proxy"_s);
    writeFile(local, "through the gateway");
    QVERIFY2(ftp.ChangeDir(u"in"_s), qPrintable(ftp.LastError()));
    // Schemes 3 and 4 run twice: with full proxy credentials the name is proxy-3-0.zip, without
    // them proxy-3-1.zip. A file left by one row therefore cannot pass for another's upload.
    const QString name =
        u"proxy-%1-%2.zip"_s.arg(scheme).arg(int(proxyUser.isEmpty() || proxyPassword.isEmpty()));
    QVERIFY2(ftp.Upload(local, name), qPrintable(ftp.LastError()));
    QCOMPARE(readAll(m_root + u"/in/"_s + name), QByteArray("through the gateway"));
}

// A mismatch must end in a failed Connect that carries the gateway's answer, not in a switch to
// the scheme it wants.
void TestFtpClient::gatewayRefusesAnotherScheme()
{
    PythonServer gateway;
    QVERIFY(
        gateway.start(u"ftpgateway.py"_s, {u"2"_s, QString::number(m_server.port), u"proxyman"_s, u"pw"_s}));
    TFTPrec settings = direct();
    settings.proxyType = 1; // OPEN where the gateway wants SITE
    settings.proxyHost = u"127.0.0.1"_s;
    settings.proxyPort = gateway.port;
    settings.proxyUser = u"proxyman"_s;
    settings.proxyPassword = u"pw"_s;
    TFTP ftp(settings);
    QVERIFY(!ftp.Connect());
    QCOMPARE(ftp.LastError(), u"wrong sequence"_s);
}

void TestFtpClient::misbehavingServers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("reason");
    // A silent server holds the client until the run is stopped, however long its timeout.
    QTest::newRow("silent, then a stop") << u"silent"_s << true << u"выполнение задачи прекращено"_s;
    // A reply that never ends is refused before it fills the memory.
    QTest::newRow("endless reply") << u"endless"_s << false << u"слишком длинный ответ сервера"_s;
}

void TestFtpClient::misbehavingServers()
{
    QFETCH(QString, mode);
    QFETCH(bool, stop);
    QFETCH(QString, reason);
    PythonServer evil;
    QVERIFY(evil.start(u"evilftp.py"_s, {mode}));
    TFTPrec settings = direct();
    settings.port = evil.port;
    TFTP ftp(settings);
    // Far longer than a test may last, so Connect has to end through the stop or the limit on the
    // reply.
    ftp.setTimeout(3600 * 1000);
    // The first five questions are answered with no and the sixth with yes, so the client must
    // keep asking while it waits.
    int asked = 0;
    if (stop)
        ftp.AbortQuery = [&] { return ++asked > 5; };
    QVERIFY(!ftp.Connect());
    QVERIFY2(ftp.LastError().contains(reason), qPrintable(ftp.LastError()));
    // The endless reply must not be copied whole into the reason.
    QVERIFY(ftp.LastError().size() < 600);
}

MSTOWLY_TEST_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
