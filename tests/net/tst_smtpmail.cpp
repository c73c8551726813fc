/*
 * Sends one fixed mail through SendMail to a Python SMTP server started anew for each row, then
 * judges both sides: the returned optional, which is empty on success and otherwise holds the
 * reason, and the files the server left. Each server writes to its own mail folder, so 1.eml there
 * can only be this row's mail, and its absence shows that nothing was delivered. initTestCase
 * makes the certificates beforehand, as the TLS cases use them for the server's identity and for
 * the client's trust. The port and recipient cases call the parsing functions alone, without a
 * server.
 */
#include <QDir>
#include <QProcess>
#include <QTest>

#include "NetPeers.h"
#include "TestMain.h"
#include "net/SmtpMail.h"

using namespace Qt::StringLiterals;

namespace {

// Holds characters with a meaning of their own in addresses, quoted strings and shells, so a login
// works only if the password arrives unchanged.
const QString MailPassword = u"m@il \"pw\" $x"_s;

// Builds the same mail on every call, so a test can call it again for the expected values. It
// mixes a bare address with one that has a display name, and Cyrillic text with an empty body
// line. An encoded word in a header may have at most 75 characters, so the subject has to be split
// over several and joined again by the reader.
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

// Mail through a real SMTP server on loopback: plain, with TLS from the first byte, and after
// STARTTLS.
class TestSmtpMail final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void plainMailReadsBackWhole();
    void implicitTlsChecksTheServer_data();
    void implicitTlsChecksTheServer();
    void startTlsOnlyWhenChosen_data();
    void startTlsOnlyWhenChosen();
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

// If this fails, Qt Test runs none of the cases, so they can rely on the certificates being there.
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
    // The message may be built on success too, when there is no string to dereference; hence
    // value_or.
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    const QString text = DecodedMail(maildir + u"/1.eml"_s);
    // The decoded mail is compared as lines: subject, sender, all recipients on one line, then the
    // body. A failure thus names the line that differs.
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
    // Both host names lead to the same server and the CA is the right one, so only the check of
    // the name can refuse here.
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
    smtp.tls = SmtpTls::Implicit;
    // The client that must refuse also gets a CA file, just another one, so the failure comes from
    // the certificate check and not from a missing setting.
    smtp.caFile = trusted ? m_certificates.caCertificate : m_certificates.otherCaCertificate;
    const std::optional<QString> failure = SendMail(smtp, message());
    QCOMPARE(!failure, sent);
    // A refused certificate must stop the client before any mail is handed over, so the file and
    // the result have to agree.
    QCOMPARE(QFile::exists(maildir + u"/1.eml"_s), sent);
    if (sent)
        QCOMPARE(DecodedMail(maildir + u"/1.eml"_s).section(u'\n', 0, 0), message().subject);
}

namespace {

// What the server offers, and what the client trusts.
enum class Offer
{
    // The server is started without the STARTTLS argument.
    Nothing,
    SelfSigned,
    TestCaSigned,
};

enum class Trust
{
    // Leaves caFile empty.
    SystemRoots,
    TestCa,
    OtherCa,
    // The server's own certificate serves as the CA file.
    SelfSigned,
};

} // namespace

void TestSmtpMail::startTlsOnlyWhenChosen_data()
{
    // Qt 6 registers enum types on use, so these columns need no declaration of a metatype.
    QTest::addColumn<Offer>("offer");
    QTest::addColumn<SmtpTls>("tls");
    QTest::addColumn<Trust>("trust");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("session"); // as the server saw it; empty: nothing delivered
    QTest::addColumn<QString>("reason");  // a part of the reason when nothing was delivered
    QTest::newRow("no TLS though a self-signed STARTTLS is offered")
        << Offer::SelfSigned << SmtpTls::None << Trust::SystemRoots << u"127.0.0.1"_s << u"plain"_s
        << QString();
    // A configured CA file must not turn TLS on by itself; only the tls setting decides.
    QTest::newRow("no TLS, not even with a CA file")
        << Offer::TestCaSigned << SmtpTls::None << Trust::TestCa << u"localhost"_s << u"plain"_s << QString();
    QTest::newRow("STARTTLS, internal CA trusted")
        << Offer::TestCaSigned << SmtpTls::StartTls << Trust::TestCa << u"localhost"_s << u"tls"_s
        << QString();
    QTest::newRow("STARTTLS, the relay's own certificate trusted")
        << Offer::SelfSigned << SmtpTls::StartTls << Trust::SelfSigned << u"localhost"_s << u"tls"_s
        << QString();
    QTest::newRow("STARTTLS, CA not trusted") << Offer::TestCaSigned << SmtpTls::StartTls << Trust::OtherCa
                                              << u"localhost"_s << QString() << u"SSL certificate problem"_s;
    QTest::newRow("STARTTLS, self-signed certificate not trusted")
        << Offer::SelfSigned << SmtpTls::StartTls << Trust::SystemRoots << u"localhost"_s << QString()
        << u"self-signed certificate"_s;
    // The reason must name the host that was asked for, so the host itself is the expected text.
    QTest::newRow("STARTTLS, host name does not match")
        << Offer::TestCaSigned << SmtpTls::StartTls << Trust::TestCa << u"127.0.0.1"_s << QString()
        << u"127.0.0.1"_s;
    // There must be no fallback to a plain session, which would carry the password unprotected.
    QTest::newRow("STARTTLS required, the server has none")
        << Offer::Nothing << SmtpTls::StartTls << Trust::TestCa << u"127.0.0.1"_s << QString()
        << u"STARTTLS"_s;
}

void TestSmtpMail::startTlsOnlyWhenChosen()
{
    QFETCH(Offer, offer);
    QFETCH(SmtpTls, tls);
    QFETCH(Trust, trust);
    QFETCH(QString, host);
    QFETCH(QString, session);
    QFETCH(QString, reason);
    const QString maildir = m_scratch.filePath(u"starttls-"_s + QString::fromLatin1(QTest::currentDataTag()));
    QDir().mkpath(maildir);
    // A password goes with every mail: it must never cross in the clear where TLS was chosen.
    QStringList args{maildir, u"--auth"_s, u"reporter"_s, MailPassword};
    if (offer == Offer::SelfSigned)
        args << u"--starttls"_s << m_certificates.selfSignedCertificate << m_certificates.selfSignedKey;
    else if (offer == Offer::TestCaSigned)
        args << u"--starttls"_s << m_certificates.serverCertificate << m_certificates.serverKey;
    PythonServer server;
    QVERIFY(server.start(u"smtpserver.py"_s, args));
    SmtpSettings smtp;
    smtp.host = host;
    smtp.port = server.port;
    smtp.tls = tls;
    smtp.user = u"reporter"_s;
    smtp.password = MailPassword;
    smtp.caFile = trust == Trust::TestCa       ? m_certificates.caCertificate
                  : trust == Trust::OtherCa    ? m_certificates.otherCaCertificate
                  : trust == Trust::SelfSigned ? m_certificates.selfSignedCertificate
                                               : QString();
    const std::optional<QString> failure = SendMail(smtp, message());
    // An empty session marks a row that must fail. It returns here, as the files read below exist
    // only after a delivery.
    if (session.isEmpty()) {
        QVERIFY(failure);
        QVERIFY2(failure->contains(reason), qPrintable(*failure));
        QVERIFY(!QFile::exists(maildir + u"/1.eml"_s));
        return;
    }
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    QFile seen(maildir + u"/1.session"_s);
    QVERIFY(seen.open(QIODevice::ReadOnly));
    // SendMail's success does not tell how the mail travelled; the server's own record shows
    // whether the session was plain or under TLS.
    QCOMPARE(seen.readAll().trimmed(), session.toLatin1());
    QCOMPARE(DecodedMail(maildir + u"/1.eml"_s).section(u'\n', 0, 0), message().subject);
}

void TestSmtpMail::serverRefusals_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("serverSaid");
    // 535 is SMTP's reply code for failed authentication.
    QTest::newRow("wrong password") << u"wrong"_s << QString() << u"535"_s;
    // Only the second of two recipients is refused, yet the whole mail must fail and the accepted
    // one must get nothing either.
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
    // Whichever password the row used, the right or the wrong one, the reason must not repeat it.
    QVERIFY2(!failure->contains(MailPassword) && !failure->contains(u"wrong"_s), qPrintable(*failure));
    QVERIFY(!QFile::exists(maildir + u"/1.eml"_s));
}

// Text that is not wholly a port number falls back to 25. "465 " is not trimmed first, and 70000
// lies above the highest port, 65535.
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
    // Both separators count, blanks are cut off and empty pieces dropped: the text splits into two
    // addresses and two empty parts, and the two addresses remain.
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
