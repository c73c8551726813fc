#include <QDir>
#include <QProcess>
#include <QTest>

#include "NetPeers.h"
#include "TestMain.h"
#include "net/SmtpMail.h"

using namespace Qt::StringLiterals;

namespace {

const QString MailPassword = u"m@il \"pw\" $x"_s;

MailMessage message()
{
    MailMessage mail;
    mail.from = u"Резервное копирование <backup@example.test>"_s;
    mail.to = {u"admin@example.test"_s, u"Бухгалтер <buh@example.test>"_s};
    mail.subject =
        u"ОШИБКИ! Отчёт о работе сервера srv-01: очень длинная тема письма, что не помещается в одно слово"_s;
    mail.body = u"Отчет работы за период\nОшибок : 1\nУдачных : 1\n\n=====\nЗадача : Копия"_s;
    return mail;
}

} // namespace

// Mail through a real SMTP server on loopback: plain, and with TLS from the first byte.
class TestSmtpMail final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void plainMailReadsBackWhole();
    void implicitTlsChecksTheServer_data();
    void implicitTlsChecksTheServer();
    void serverRefusals_data();
    void serverRefusals();
    void portText_data();
    void portText();
    void recipientLists_data();
    void recipientLists();

private:
    QTemporaryDir m_scratch;
    TestCertificates m_certificates;
};

void TestSmtpMail::initTestCase()
{
    QVERIFY(m_certificates.make(m_scratch.path()));
}

void TestSmtpMail::plainMailReadsBackWhole()
{
    const QString maildir = m_scratch.filePath(u"plain"_s);
    QDir().mkpath(maildir);
    PythonServer server;
    QVERIFY(server.start(u"smtpserver.py"_s, {maildir, u"--auth"_s, u"reporter"_s, MailPassword}));
    SmtpSettings smtp;
    smtp.host = u"127.0.0.1"_s;
    smtp.port = server.port;
    smtp.user = u"reporter"_s;
    smtp.password = MailPassword;
    const std::optional<QString> failure = SendMail(smtp, message());
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    const QString text = DecodedMail(maildir + u"/1.eml"_s);
    QCOMPARE(text.split(u'\n'),
             (QStringList{message().subject, u"Резервное копирование <backup@example.test>"_s,
                          u"admin@example.test, Бухгалтер <buh@example.test>"_s} +
              message().body.split(u'\n')));
    QFile envelope(maildir + u"/1.env"_s);
    QVERIFY(envelope.open(QIODevice::ReadOnly));
    QCOMPARE(envelope.readAll(), QByteArray("backup@example.test\nadmin@example.test\nbuh@example.test\n"));
}

void TestSmtpMail::implicitTlsChecksTheServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("sent");
    QTest::newRow("trusted CA, its host name") << u"localhost"_s << true << true;
    QTest::newRow("CA not trusted") << u"localhost"_s << false << false;
    QTest::newRow("host name does not match") << u"127.0.0.1"_s << true << false;
}

void TestSmtpMail::implicitTlsChecksTheServer()
{
    QFETCH(QString, host);
    QFETCH(bool, trusted);
    QFETCH(bool, sent);
    const QString maildir = m_scratch.filePath(u"tls-"_s + QString::fromLatin1(QTest::currentDataTag()));
    QDir().mkpath(maildir);
    PythonServer server;
    QVERIFY(server.start(u"smtpserver.py"_s,
                         {maildir, u"--tls"_s, m_certificates.serverCertificate, m_certificates.serverKey}));
    SmtpSettings smtp;
    smtp.host = host;
    smtp.port = server.port;
    smtp.implicitTls = true;
    smtp.caFile = trusted ? m_certificates.caCertificate : m_certificates.otherCaCertificate;
    const std::optional<QString> failure = SendMail(smtp, message());
    QCOMPARE(!failure, sent);
    QCOMPARE(QFile::exists(maildir + u"/1.eml"_s), sent);
    if (sent)
        QCOMPARE(DecodedMail(maildir + u"/1.eml"_s).section(u'\n', 0, 0), message().subject);
}

void TestSmtpMail::serverRefusals_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("serverSaid");
    QTest::newRow("wrong password") << u"wrong"_s << QString() << u"535"_s;
    QTest::newRow("refused recipient")
        << MailPassword << u"buh@example.test"_s << u"550 5.1.1 mailbox unavailable"_s;
}

void TestSmtpMail::serverRefusals()
{
    QFETCH(QString, password);
    QFETCH(QString, refused);
    QFETCH(QString, serverSaid);
    const QString maildir = m_scratch.filePath(u"refused-"_s + QString::fromLatin1(QTest::currentDataTag()));
    QDir().mkpath(maildir);
    QStringList args{maildir, u"--auth"_s, u"reporter"_s, MailPassword};
    if (!refused.isEmpty())
        args << u"--refuse"_s << refused;
    PythonServer server;
    QVERIFY(server.start(u"smtpserver.py"_s, args));
    SmtpSettings smtp;
    smtp.host = u"127.0.0.1"_s;
    smtp.port = server.port;
    smtp.user = u"reporter"_s;
    smtp.password = password;
    const std::optional<QString> failure = SendMail(smtp, message());
    QVERIFY(failure);
    QVERIFY2(failure->contains(serverSaid), qPrintable(*failure));
    QVERIFY2(!failure->contains(MailPassword) && !failure->contains(u"wrong"_s), qPrintable(*failure));
    QVERIFY(!QFile::exists(maildir + u"/1.eml"_s));
}

void TestSmtpMail::portText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("465") << u"465"_s << 465;
    QTest::newRow("blank after") << u"465 "_s << 25;
    QTest::newRow("empty") << QString() << 25;
    QTest::newRow("letters") << u"smtp"_s << 25;
    QTest::newRow("out of range") << u"70000"_s << 25;
}

void TestSmtpMail::portText()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QCOMPARE(MailPortOf(text), port);
}

void TestSmtpMail::recipientLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("commas") << u"a@x.ru, b@x.ru"_s << QStringList{u"a@x.ru"_s, u"b@x.ru"_s};
    QTest::newRow("semicolons and blanks")
        << u" a@x.ru ;b@x.ru;; "_s << QStringList{u"a@x.ru"_s, u"b@x.ru"_s};
    QTest::newRow("one") << u"a@x.ru"_s << QStringList{u"a@x.ru"_s};
    QTest::newRow("none") << u" "_s << QStringList{};
}

void TestSmtpMail::recipientLists()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QCOMPARE(MailRecipients(text), addresses);
}

MSTOWLY_TEST_MAIN(TestSmtpMail)
#include "tst_smtpmail.moc"
