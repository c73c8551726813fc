/*
 * Runs report tasks against a Python SMTP server and checks both the mail that arrives and the
 * run's own journal record. A test writes covered tasks with journal records aged back from a
 * fixed clock, adds a report task that refers to them, and runs it through the fixture. Accepted
 * mails land in a folder made anew for each test, where they are decoded and compared. After each
 * test the journal and log are searched for the mail password.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include "agent/AgentTestSupport.h"
#include "agent/run/ThreadStore.h"
#include "agent/schedule/WorkTaskList.h"
#include "NetPeers.h"
#include "shared/SysVars.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

namespace {

const QString MailUser = u"reporter"_s;
const QString MailPassword = u"m@il $ecret \"pw\""_s;

} // namespace

// Report mails of the journal through a real SMTP server on loopback.
class TestSendReport final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reportIsMailed_data();
    void reportIsMailed();
    void nothingToReport_data();
    void nothingToReport();
    void refusedMailKeepsTheReportInTheJournal();
    void mailWithTlsFromTheFirstByte();
    void mailTlsFollowsTheParameters_data();
    void mailTlsFollowsTheParameters();
    void reportsNeverTakeInReports();

private:
    // A task with journal records: (hours ago, with errors, text).
    qint64 addReportedTask(const QString& name, const QList<std::tuple<int, bool, QString>>& records);
    qint64 addReportTask(const StoreValues& settings, const QList<std::tuple<qint64, int, bool>>& covered);
    StoreValues mailSettings(int port) const;
    QStringList mails() const;
    static bool failed(const StoreRow& record) { return record.integer(u"standby"_s) != 0; }
    static QString text(const StoreRow& record) { return record.memo(u"MessageFull"_s); }

    // Declared before m_run, so it is destroyed after the fixture that is built from it.
    FakeClock m_clock;
    std::unique_ptr<AgentRunFixture> m_run;
    QTemporaryDir m_scratch;
    QString m_maildir;
    // Not reset between tests: it numbers the mail folders, so each test and each data row gets a
    // new one inside the shared scratch folder.
    int m_round = 0;
    TestCertificates m_certificates;
};

void TestSendReport::initTestCase()
{
    QVERIFY(m_certificates.make(m_scratch.path()));
    QDir().mkpath(DataDir());
    QFile flag(DebugFlagFile()); // the log is written, and searched for passwords
    QVERIFY(flag.open(QIODevice::WriteOnly));
}

void TestSendReport::init()
{
    // The period expected in reportIsMailed() comes from this moment: one day back from 04.05.2026
    // 9:00:00 gives 03.05.2026 9:00:00.
    m_clock.set(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
    m_run = std::make_unique<AgentRunFixture>(m_clock);
    m_maildir = m_scratch.filePath(u"mail"_s + QString::number(++m_round));
    QDir().mkpath(m_maildir);
}

void TestSendReport::cleanup()
{
    // Read while the store still exists. The check comes after reset(), because a failing QVERIFY2
    // returns at once and would leave the fixture in place.
    const QString written = JournalAndLogText(m_run->store);
    m_run.reset();
    QVERIFY2(!written.contains(MailPassword), qPrintable(written));
}

// Adds a task of type 4 with one journal record per tuple and returns the task's id. Ages count
// back from the fake clock: at 9:00 on 4 May, 2 hours ago is 7:00 that day, and 30 hours ago is
// 3:00 on 3 May, before a one-day period starts.
qint64 TestSendReport::addReportedTask(const QString& name,
                                       const QList<std::tuple<int, bool, QString>>& records)
{
    const qint64 id = m_run->store.addTask(name, {{u"typetask"_s, 4}});
    for (const auto& [hoursAgo, errors, full] : records)
        InsertJournalRow(*m_run->store.store, id, m_clock.now().addSecs(-3600 * hoursAgo), errors,
                         u"record of "_s + name, full);
    return id;
}

// Adds a task of type 5, its settings row and one detail row per covered task. A tuple holds the
// covered task's id, the filter (0 takes all runs, 1 the failed ones, 2 those without errors) and
// whether the entry is active. Detail rows point to the settings row, which therefore goes in
// first; the id returned is the task's.
qint64 TestSendReport::addReportTask(const StoreValues& settings,
                                     const QList<std::tuple<qint64, int, bool>>& covered)
{
    const qint64 id = m_run->store.addTask(u"report"_s, {{u"typetask"_s, 5}});
    StoreValues row{{u"idtask"_s, id}};
    for (const auto& [column, value] : settings.items())
        row.set(column, value);
    const qint64 settingsId = m_run->store.store->insert(u"tasksendreport"_s, row);
    for (const auto& [task, filter, active] : covered)
        m_run->store.store->insert(u"sendreportdetails"_s, {{u"idtasksendreport"_s, settingsId},
                                                            {u"idtask"_s, task},
                                                            {u"typesendreport"_s, filter},
                                                            {u"Active"_s, active}});
    return id;
}

// Settings for a one-day report to the loopback server; tests change single values before
// addReportTask(). The recipients are separated by a semicolon here, while the mail is expected to
// list them with a comma.
StoreValues TestSendReport::mailSettings(int port) const
{
    return {{u"DaysAmount"_s, 1},
            {u"MailHost"_s, u"127.0.0.1"_s},
            {u"MailPort"_s, QString::number(port)},
            {u"MailUsername"_s, MailUser},
            {u"MailPassword"_s, MailPassword},
            {u"MailFrom"_s, u"backup@example.test"_s},
            {u"MailTo"_s, u"admin@example.test; buh@example.test"_s},
            {u"MailSubject"_s, u"Отчёт srv-01"_s}};
}

QStringList TestSendReport::mails() const
{
    QStringList decoded;
    for (const QString& name : QDir(m_maildir).entryList({u"*.eml"_s}, QDir::Files, QDir::Name))
        decoded << DecodedMail(m_maildir + u"/"_s + name);
    return decoded;
}

void TestSendReport::reportIsMailed_data()
{
    QTest::addColumn<bool>("withErrors");
    QTest::newRow("a run with errors") << true;
    QTest::newRow("only runs without errors") << false;
}

// Covers the choice of records, the subject prefix and the mail's layout. With withErrors set, the
// first task gives one failed run and the second one good run, so the counts are 1 and 1; without
// it they are 0 and 2. The 30-hour-old record, the failed run under filter 2 and the inactive task
// must not show up.
void TestSendReport::reportIsMailed()
{
    QFETCH(bool, withErrors);
    PythonServer server;
    QVERIFY(server.start(u"smtpserver.py"_s, {m_maildir, u"--auth"_s, MailUser, MailPassword}));
    // All runs of the first task; only the runs without errors of the second; an inactive third.
    const qint64 all = addReportedTask(
        u"all"_s, {{2, withErrors, u"=====\nA: первый прогон\n"_s}, {30, true, u"=====\nA: too old\n"_s}});
    const qint64 good = addReportedTask(
        u"good"_s, {{1, false, u"=====\nB: удачно\n"_s}, {3, true, u"=====\nB: with errors\n"_s}});
    const qint64 off = addReportedTask(u"off"_s, {{1, true, u"=====\nC: not covered\n"_s}});
    const qint64 id =
        addReportTask(mailSettings(server.port), {{all, 0, true}, {good, 2, true}, {off, 0, false}});

    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(!failed(record), qPrintable(text(record)));
    const QStringList received = mails();
    QCOMPARE(received.size(), 1);
    const QStringList lines = received[0].split(u'\n');
    // A single failed run among the covered ones is enough to put the warning before the
    // configured subject.
    QCOMPARE(lines[0], withErrors ? u"ОШИБКИ! Отчёт srv-01"_s : u"Отчёт srv-01"_s);
    QCOMPARE(lines[2], u"admin@example.test, buh@example.test"_s);
    // An empty string stands for the blank line before a record; the last one results from
    // splitting after the final line break.
    QCOMPARE(lines.mid(3),
             QStringList({u"Отчет работы за период с 03.05.2026 9:00:00 по 04.05.2026 9:00:00"_s,
                          u"Ошибок : "_s + QString::number(withErrors ? 1 : 0),
                          u"Удачных : "_s + QString::number(withErrors ? 1 : 2), QString(), u"====="_s,
                          u"A: первый прогон"_s, QString(), u"====="_s, u"B: удачно"_s, QString()}));
    // The report is in the run's own journal record too.
    QVERIFY2(text(record).contains(u"\n\n=====\nA: первый прогон\n\n=====\nB: удачно\n"_s),
             qPrintable(text(record)));
}

void TestSendReport::nothingToReport_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("active");
    QTest::newRow("no days") << 0 << 0 << true;
    QTest::newRow("only failed runs, none failed") << 1 << 1 << true;
    QTest::newRow("no covered task active") << 1 << 0 << false;
}

// An empty report counts as a successful run: the journal says there was no data, and no mail is
// sent although the server is ready to take one.
void TestSendReport::nothingToReport()
{
    QFETCH(int, days);
    QFETCH(int, filter);
    QFETCH(bool, active);
    PythonServer server;
    QVERIFY(server.start(u"smtpserver.py"_s, {m_maildir, u"--auth"_s, MailUser, MailPassword}));
    const qint64 task = addReportedTask(u"good"_s, {{1, false, u"=====\nB: удачно\n"_s}});
    StoreValues settings = mailSettings(server.port);
    settings.set(u"DaysAmount"_s, days);
    const StoreRow record = m_run->runOnce(addReportTask(settings, {{task, filter, active}}));
    QVERIFY(!failed(record));
    QVERIFY2(text(record).contains(u"\nНет данных удовлетворяющих запросу для отправки отчета.\n"_s),
             qPrintable(text(record)));
    QVERIFY(mails().isEmpty());
}

// The server refuses one of the two recipients, and the other gets nothing either. The run fails,
// but its record still holds the whole report, followed directly by the sending error.
void TestSendReport::refusedMailKeepsTheReportInTheJournal()
{
    PythonServer server;
    QVERIFY(server.start(u"smtpserver.py"_s, {m_maildir, u"--auth"_s, MailUser, MailPassword, u"--refuse"_s,
                                              u"buh@example.test"_s}));
    const qint64 task = addReportedTask(u"all"_s, {{1, true, u"=====\nA: сбой\n"_s}});
    const StoreRow record = m_run->runOnce(addReportTask(mailSettings(server.port), {{task, 0, true}}));
    QVERIFY(failed(record));
    QVERIFY2(text(record).contains(u"\n\n=====\nA: сбой\nОшибка отправки письма. "_s),
             qPrintable(text(record)));
    QVERIFY(mails().isEmpty());
}

// UseConnectSSL makes the client speak TLS at once, as the server expects with --tls. The test CA
// is made known through the environment here, not through the MailCaFile parameter.
void TestSendReport::mailWithTlsFromTheFirstByte()
{
    PythonServer server;
    QVERIFY(
        server.start(u"smtpserver.py"_s, {m_maildir, u"--tls"_s, m_certificates.serverCertificate,
                                          m_certificates.serverKey, u"--auth"_s, MailUser, MailPassword}));
    // The roots this computer trusts, pointed at as TLS libraries allow.
    qputenv("SSL_CERT_FILE", m_certificates.caCertificate.toUtf8());
    const qint64 task = addReportedTask(u"all"_s, {{1, false, u"=====\nA: удачно\n"_s}});
    StoreValues settings = mailSettings(server.port);
    settings.set(u"MailHost"_s, u"localhost"_s);
    settings.set(u"UseConnectSSL"_s, true);
    const StoreRow record = m_run->runOnce(addReportTask(settings, {{task, 0, true}}));
    // Removed before the checks, since a failing one returns at once and would leave the variable
    // set for the tests that follow.
    qunsetenv("SSL_CERT_FILE");
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QCOMPARE(mails().size(), 1);
}

// UseConnectSSL belongs to the task, STARTTLS and the CA file to the parameters. The rows show
// that UseConnectSSL wins when both are chosen, that an offered STARTTLS is not used unless
// chosen, and that an untrusted certificate stops the mail.
void TestSendReport::mailTlsFollowsTheParameters_data()
{
    QTest::addColumn<QString>("serverTls"); // how the server speaks TLS
    QTest::addColumn<bool>("selfSigned");   // the server's certificate; else the test CA's
    QTest::addColumn<bool>("useConnectSsl");
    QTest::addColumn<bool>("startTls");
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<QString>("session"); // as the server saw it; empty: not delivered
    QTest::newRow("box off: no TLS though the relay offers STARTTLS")
        << u"--starttls"_s << true << false << false << false << u"plain"_s;
    QTest::newRow("STARTTLS chosen, internal CA trusted")
        << u"--starttls"_s << false << false << true << true << u"tls"_s;
    QTest::newRow("box on: TLS from the first byte whatever STARTTLS says, CA trusted")
        << u"--tls"_s << false << true << true << true << u"tls"_s;
    QTest::newRow("STARTTLS chosen, self-signed certificate not trusted")
        << u"--starttls"_s << true << false << true << false << QString();
}

void TestSendReport::mailTlsFollowsTheParameters()
{
    QFETCH(QString, serverTls);
    QFETCH(bool, selfSigned);
    QFETCH(bool, useConnectSsl);
    QFETCH(bool, startTls);
    QFETCH(bool, trustTestCa);
    QFETCH(QString, session);
    PythonServer server;
    QVERIFY(
        server.start(u"smtpserver.py"_s,
                     {m_maildir, serverTls,
                      selfSigned ? m_certificates.selfSignedCertificate : m_certificates.serverCertificate,
                      selfSigned ? m_certificates.selfSignedKey : m_certificates.serverKey, u"--auth"_s,
                      MailUser, MailPassword}));
    SysVars params(*m_run->store.store);
    params.write(Param::MailStartTls, startTls);
    params.write(Param::MailCaFile, trustTestCa ? m_certificates.caCertificate : QString());
    const qint64 task = addReportedTask(u"all"_s, {{1, false, u"=====\nA: удачно\n"_s}});
    StoreValues settings = mailSettings(server.port);
    settings.set(u"MailHost"_s, u"localhost"_s);
    settings.set(u"UseConnectSSL"_s, useConnectSsl);
    const StoreRow record = m_run->runOnce(addReportTask(settings, {{task, 0, true}}));
    if (session.isEmpty()) {
        QVERIFY(failed(record));
        QVERIFY2(text(record).contains(
                     u"\nОшибка отправки письма. SSL certificate problem: self-signed certificate"_s),
                 qPrintable(text(record)));
        QVERIFY(mails().isEmpty());
        return;
    }
    QVERIFY2(!failed(record), qPrintable(text(record)));
    QCOMPARE(mails().size(), 1);
    // The folder is new for this data row, so its first mail has number 1.
    QFile seen(m_maildir + u"/1.session"_s);
    QVERIFY(seen.open(QIODevice::ReadOnly));
    QCOMPARE(seen.readAll().trimmed(), session.toLatin1());
}

// Each run leaves a journal record that holds its report. If such records were taken in, each mail
// would contain the one before it and grow.
void TestSendReport::reportsNeverTakeInReports()
{
    PythonServer server;
    QVERIFY(server.start(u"smtpserver.py"_s, {m_maildir, u"--auth"_s, MailUser, MailPassword}));
    const qint64 task = addReportedTask(u"all"_s, {{1, false, u"=====\nA: удачно\n"_s}});
    const qint64 report = addReportTask(mailSettings(server.port), {{task, 0, true}});
    // The report covers itself as well: its earlier records (reports) must not come back in.
    const auto details =
        m_run->store.rows(u"SELECT id FROM tasksendreport WHERE idtask = :id"_s, {{u"id"_s, report}});
    // addReportTask() returned the task's id, so the settings row had to be looked up. Filter 0
    // and an active entry make sure that nothing else keeps the report's own records out.
    m_run->store.store->insert(u"sendreportdetails"_s, {{u"idtasksendreport"_s, details[0].integer(u"id"_s)},
                                                        {u"idtask"_s, report},
                                                        {u"typesendreport"_s, 0},
                                                        {u"Active"_s, true}});
    for (int run = 0; run < 3; ++run) {
        QVERIFY(!failed(m_run->runOnce(report)));
        m_clock.advance(60);
    }
    const QStringList received = mails();
    QCOMPARE(received.size(), 3);
    // Sizes are compared, not texts, because the period printed in the report moves with the
    // clock.
    QCOMPARE(received[2].size(), received[0].size());
}

MSTOWLY_TEST_MAIN(TestSendReport)
#include "tst_sendreport.moc"
