/*
 * Runs free-command tasks through the Agent fixture and checks their side effects (files from
 * shell lines, rows from SQL scripts) together with the journal record the run leaves. One
 * PostgreSQL cluster and one ODBC driver registration serve the whole class, while init() builds a
 * new AgentRunFixture for each test. addTask() stores a task with its settings row and entries,
 * then runOnce() or runAndStop() carries it out and hands back the journal row. In that row
 * standby is 0 after a good run and 1 after a failed one, and MessageFull holds the text these
 * tests search.
 */
#include <QFile>
#include <QTest>

#include "agent/AgentTestSupport.h"
#include "agent/schedule/LocalZone.h"
#include "agent/schedule/WorkTaskList.h"
#include "agent/service/AgentStore.h"
#include "PgCluster.h"
#include "shared/OdbcScript.h"
#include "shared/SystemInfo.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

// Free-command runs against a real PostgreSQL server through its ODBC driver: the same ODBC path
// that SQL Server scripts take through FreeTDS.
class TestFreeCommands final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void entriesRunInSortOrderOnce();
    void commandsGetTheSystemZone();
    void failingLinesMarkTheRunButTheRestRuns();
    void scriptRunsOverOdbc();
    void scriptFailures_data();
    void scriptFailures();
    void noSettingsRow();
    void connectionStringQuotesEveryValue();
    void nothingStartsAfterAStop();
    void outputOfFailedCommandsReachesTheJournal_data();
    void outputOfFailedCommandsReachesTheJournal();
    void backgroundChildOutlivesItsCommand();

private:
    // Each entry is a pair of sort number and text; a text that begins with "SQL:" is stored as a
    // script, any other as shell lines. Values in login replace the default server settings of the
    // same column.
    qint64 addTask(const QString& name, const QList<std::pair<int, QString>>& entries,
                   const StoreValues& login = {});

    // Made in initTestCase() after the driver is registered and shared by the tests, so a table
    // that one of them creates stays for the rest.
    std::unique_ptr<PgCluster> m_pg;
    FakeClock m_clock;
    std::unique_ptr<AgentRunFixture> m_run;
    // One folder for the whole class, not one per test: file names must differ between tests and
    // data rows, or a file left by an earlier one would satisfy a later check.
    QTemporaryDir m_scratch;
};

void TestFreeCommands::initTestCase()
{
    // The driver as Debian registers it, without its communication log, which it would write to
    // /tmp for every connection whatever the temporary folder.
    QFile drivers(m_scratch.filePath(u"odbcinst.ini"_s));
    QVERIFY(drivers.open(QIODevice::WriteOnly));
    drivers.write("[PostgreSQL Unicode]\nDriver=psqlodbcw.so\nSetup=libodbcpsqlS.so\nDebug=0\nCommLog=0\n");
    drivers.close();
    // unixODBC looks for odbcinst.ini in this folder, so the variable has to be set before the
    // first connection is opened.
    qputenv("ODBCSYSINI", QFile::encodeName(m_scratch.path()));
    m_pg = std::make_unique<PgCluster>();
    QVERIFY2(m_pg->ok(), qPrintable(m_pg->error()));
    // The blank in the name makes the SQL tests carry such a value through the connection string.
    QVERIFY(m_pg->psql(u"CREATE DATABASE \"work base\""_s).has_value());
}

void TestFreeCommands::init()
{
    m_run = std::make_unique<AgentRunFixture>(m_clock);
    // The value must equal the section name written to odbcinst.ini in initTestCase(). The store
    // is new for each test, so the row is inserted anew.
    m_run->store.store->insert(u"sysvars"_s,
                               {{u"name"_s, u"SqlOdbcDriver"_s}, {u"valstr"_s, u"PostgreSQL Unicode"_s}});
}

void TestFreeCommands::cleanup()
{
    m_run.reset();
}

qint64 TestFreeCommands::addTask(const QString& name, const QList<std::pair<int, QString>>& entries,
                                 const StoreValues& login)
{
    const qint64 id = m_run->store.addTask(name, {{u"typetask"_s, 4}});
    // The blanks around the socket directory are meant: the scripts connect only if the Agent
    // copes with them.
    StoreValues settings{{u"idtask"_s, id},
                         {u"SQL_Server"_s, u" "_s + m_pg->socketDirectory() + u" "_s},
                         {u"SQL_Authorise"_s, true},
                         {u"SQL_User"_s, QString::fromLatin1(PgCluster::Superuser)},
                         {u"SQL_Pass"_s, QString::fromLatin1(PgCluster::Password)},
                         {u"SQL_Base"_s, u"work base"_s}};
    // Set after the defaults so that they win: {SQL_Pass, "wrong"} replaces the right password and
    // leaves the other columns alone.
    for (const auto& [column, value] : login.items())
        settings.set(column, value);
    // The entries refer to the settings row and not to the task, so this row is inserted first to
    // get its id.
    const qint64 settingsId = m_run->store.store->insert(u"taskcommands"_s, settings);
    for (const auto& [sort, text] : entries) {
        // The prefix picks typecommand 2 and is cut off by mid(4): "SQL:SELECT 1" is stored as
        // "SELECT 1". Other texts are stored whole as typecommand 1.
        const bool script = text.startsWith(u"SQL:"_s);
        m_run->store.store->insert(u"commandsdetails"_s, {{u"sort"_s, sort},
                                                          {u"idtaskcommands"_s, settingsId},
                                                          {u"typecommand"_s, script ? 2 : 1},
                                                          {u"textcommand"_s, script ? text.mid(4) : text}});
    }
    return id;
}

void TestFreeCommands::entriesRunInSortOrderOnce()
{
    const QString out = m_scratch.filePath(u"order.txt"_s);
    // Inserted as 3, 1, 2 so that insertion order cannot pass for sort order. The lines append to
    // one file, so a line run twice would show up twice, and the empty and blank lines inside
    // entry 1 must add nothing.
    const qint64 id = addTask(u"order"_s, {{3, u"echo three >> '%1'"_s.arg(out)},
                                           {1, u"echo one >> '%1'\n\n   \necho one-b >> '%1'"_s.arg(out)},
                                           {2, u"echo two >> '%1'"_s.arg(out)}});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 0);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), u"one\none-b\ntwo\nthree\n"_s);
}

void TestFreeCommands::commandsGetTheSystemZone()
{
    // The Agent pins its own zone for speed; a command still sees the environment it would have
    // without the pin (here: no TZ at all).
    const QByteArray saved = qgetenv("TZ");
    qunsetenv("TZ");
    {
        // The pin lives in this inner block alone, so it is gone before the saved TZ is put back
        // below.
        const LocalZonePin pin;
        QVERIFY(pin.pinned());
        const QString out = m_scratch.filePath(u"zone.txt"_s);
        const qint64 id =
            addTask(u"zone"_s, {{1, u"echo \"${TZ-none} ${MSTOWLY_TZ_PINNED-none}\" > '%1'"_s.arg(out)}});
        QCOMPARE(m_run->runOnce(id).integer(u"standby"_s), 0);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The form ${TZ-none} gives "none" for an unset variable but an empty text for one set to
        // nothing, so this proves that both are absent.
        QCOMPARE(file.readAll(), QByteArray("none none\n"));
    }
    // A null array means TZ was not set at all, which differs from TZ set to an empty value; each
    // case is restored as it was.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    qunsetenv(PinnedZoneMarker);
}

void TestFreeCommands::failingLinesMarkTheRunButTheRestRuns()
{
    const QString out = m_scratch.filePath(u"rest.txt"_s);
    const qint64 id =
        addTask(u"failing"_s, {{1, u"no-such-program-mstowly\necho after >> '%1'\nexit 5"_s.arg(out)},
                               {2, u"echo next >> '%1'"_s.arg(out)}});
    const StoreRow record = m_run->runOnce(id);
    // The unknown program is what marks the run; the two echo lines after it, one in the same
    // entry and one in the next, still have to run.
    QCOMPARE(record.integer(u"standby"_s), 1);
    QCOMPARE(record.text(u"Message"_s), u"Ошибки при выполнении задачи: failing"_s);
    QVERIFY(record.memo(u"MessageFull"_s)
                .contains(u"Ошибка выполнения команды системы no-such-program-mstowly: "_s));
    QVERIFY(!record.memo(u"MessageFull"_s).contains(u"exit 5"_s)); // exit codes stay unchecked
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), u"after\nnext\n"_s);
}

void TestFreeCommands::scriptRunsOverOdbc()
{
    // The first script holds two statements and a doubled quote, the second a Cyrillic value, so
    // splitting, quoting and encoding are all covered.
    const qint64 id = addTask(u"sql"_s, {{1, u"SQL:CREATE TABLE backups (id int, note text);\n"
                                             u"INSERT INTO backups VALUES (1, 'it''s done')"_s},
                                         {2, u"SQL:INSERT INTO backups VALUES (2, 'два')"_s}});
    const StoreRow record = m_run->runOnce(id);
    QVERIFY2(record.integer(u"standby"_s) == 0, qPrintable(record.memo(u"MessageFull"_s)));
    QCOMPARE(*m_pg->psql(u"SELECT string_agg(note, ',' ORDER BY id) FROM backups"_s, u"work base"_s),
             u"it's done,два"_s);
}

// A non-empty column names the one login setting that the row overrides with value; with an empty
// one the login stays good and the script itself is at fault.
void TestFreeCommands::scriptFailures_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("syntax error") << u"SELEC 1"_s << QString() << QString() << u"syntax error"_s;
    QTest::newRow("server error") << u"SELECT 1/0"_s << QString() << QString() << u"division by zero"_s;
    QTest::newRow("wrong password") << u"SELECT 1"_s << u"SQL_Pass"_s << u"wrong"_s
                                    << u"password authentication failed"_s;
    QTest::newRow("unknown database") << u"SELECT 1"_s << u"SQL_Base"_s << u"nope"_s << u"does not exist"_s;
}

void TestFreeCommands::scriptFailures()
{
    QFETCH(QString, script);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, message);
    // The data tag goes into the name, "syntax error" giving after-syntax-error.txt, because the
    // scratch folder outlives the row and a shared name would let the next row pass on an old
    // file.
    const QString out = m_scratch.filePath(
        u"after-%1.txt"_s.arg(QString::fromUtf8(QTest::currentDataTag())).replace(u' ', u'-'));
    StoreValues login;
    if (!column.isEmpty())
        login.set(column, value);
    const qint64 id = addTask(u"bad sql"_s, {{1, u"SQL:"_s + script}, {2, u"touch '%1'"_s.arg(out)}}, login);
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 1);
    const QString text = record.memo(u"MessageFull"_s);
    QVERIFY2(text.contains(u"Ошибка при выполнении команды SQL "_s + script + u". ["_s), qPrintable(text));
    QVERIFY2(text.contains(message), qPrintable(text));
    QVERIFY(!text.contains(QString::fromLatin1(PgCluster::Password)));
    QVERIFY(QFile::exists(out)); // the entries after it still run
}

void TestFreeCommands::noSettingsRow()
{
    // Goes past this class's addTask() on purpose, so that no taskcommands row exists for the
    // task.
    const qint64 id = m_run->store.addTask(u"bare"_s, {{u"typetask"_s, 4}});
    const StoreRow record = m_run->runOnce(id);
    QCOMPARE(record.integer(u"standby"_s), 1);
    QVERIFY(record.memo(u"MessageFull"_s).endsWith(u"\nОшибка! Нет настроек для данной задачи.\n"_s));
}

void TestFreeCommands::connectionStringQuotesEveryValue()
{
    OdbcLogin login;
    login.server = u"srv\\inst"_s;
    // Unquoted, the semicolon would end the value and let UID=sa be read as a setting of its own.
    login.database = u"base;UID=sa"_s;
    login.serverAuthentication = true;
    login.user = u"user"_s;
    login.password = u"p}w;d"_s;
    // Blanks around a value would be lost unbraced; "=" inside one is harmless.
    OdbcLogin spaced = login;
    spaced.database = u" base "_s;
    spaced.password = u"a=b"_s;
    QVERIFY(OdbcConnectionString(spaced).contains(u"DATABASE={ base };"_s));
    QVERIFY(OdbcConnectionString(spaced).contains(u"PWD=a=b;"_s));
    // A closing brace inside a braced value is doubled, so p}w;d becomes {p}}w;d}. FreeTDS is the
    // driver as long as the login names none.
    QCOMPARE(OdbcConnectionString(login),
             u"DRIVER={FreeTDS};SERVER=srv\\inst;DATABASE={base;UID=sa};UID=user;PWD={p}}w;d};"_s);
    // Without server authentication the user and password drop out, although they are still set in
    // the login.
    login.serverAuthentication = false;
    login.driver = u"ODBC Driver 18 for SQL Server"_s;
    QCOMPARE(
        OdbcConnectionString(login),
        u"DRIVER={ODBC Driver 18 for SQL Server};SERVER=srv\\inst;DATABASE={base;UID=sa};Trusted_Connection=yes;"_s);
}

void TestFreeCommands::nothingStartsAfterAStop()
{
    const QString started = m_scratch.filePath(u"started"_s);
    const QString after = m_scratch.filePath(u"after"_s);
    const qint64 id =
        addTask(u"stopped"_s, {{1, u"touch '%1'; sleep 60\ntouch '%2'-line"_s.arg(started, after)},
                               {2, u"touch '%1'-entry"_s.arg(after)},
                               {3, u"SQL:SELECT 1;\nSELECT 2"_s}});
    // The stop comes once the first line has made its file, that is while sleep 60 runs, so
    // everything behind that line is still to be started.
    const std::optional<StoreRow> record = m_run->runAndStop(id, [&] { return QFile::exists(started); });
    QVERIFY(record);
    const QString text = record->memo(u"MessageFull"_s);
    QVERIFY(!QFile::exists(after + u"-line"_s));
    QVERIFY(!QFile::exists(after + u"-entry"_s));
    // Shell entries are reported line by line and a script as one piece, with its line break shown
    // as a blank.
    QVERIFY2(text.contains(
                 u" прервано.\nЗапрос прекращения выполнение задачи (требование пользователя). \n"
                 u"Команда touch '%1'-line не запущена: выполнение задачи прекращено.\n"
                 u"Команда touch '%1'-entry не запущена: выполнение задачи прекращено.\n"
                 u"Команда SQL SELECT 1; SELECT 2 не запущена: выполнение задачи прекращено.\n"_s.arg(after)),
             qPrintable(text));
}

void TestFreeCommands::outputOfFailedCommandsReachesTheJournal_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("shown");
    // The numbers come to almost 2 MB, far more than a pipe holds, so the command can end only if
    // its output is read while it runs.
    QTest::newRow("noisy and failing") << u"seq 1 300000; echo last words >&2; exit 3"_s << true;
    QTest::newRow("noisy and fine") << u"seq 1 300000"_s << false;
    // The sleeping child inherits the output, which therefore does not reach its end when the
    // command exits.
    QTest::newRow("a background child keeps the output open") << u"(sleep 30 &); echo bye; exit 1"_s << true;
    QTest::newRow("one long line") << u"head -c 10000 /dev/zero | tr '\\0' x; exit 2"_s << true;
}

void TestFreeCommands::outputOfFailedCommandsReachesTheJournal()
{
    QFETCH(QString, command);
    QFETCH(bool, shown);
    const qint64 id = addTask(u"noisy"_s, {{1, command}});
    const StoreRow record = m_run->runOnce(id);
    const QString text = record.memo(u"MessageFull"_s);
    const QString head = u"Вывод команды "_s + command + u" (последние строки):\n"_s;
    QCOMPARE(text.contains(head), shown);
    // Only the end of what a command wrote, from a line start, and nothing of a command that did well.
    QVERIFY2(text.size() < 5000, qPrintable(text.left(300)));
    if (command.startsWith(u"seq"_s) && shown) {
        QVERIFY(text.contains(u"\n299999\n300000\nlast words\n"_s));
        const QString output = text.mid(text.indexOf(head) + head.size());
        // A tail of about 4 KB holds some 585 seven-byte lines and starts near 299400. A first
        // line cut in the middle, such as 9400, would fall below the limit.
        QVERIFY2(output.section(u'\n', 0, 0).toInt() > 290000, qPrintable(output.left(100)));
    }
    if (command.startsWith(u"(sleep"_s))
        QVERIFY(text.contains(head + u"bye\n"_s));
    // With no line start to begin from, the last 4096 of the 10000 characters are kept and a line
    // break is added.
    if (command.startsWith(u"head"_s))
        QVERIFY(text.contains(head + QString(4096, u'x') + u"\n"_s));
}

void TestFreeCommands::backgroundChildOutlivesItsCommand()
{
    // A daemon a command starts goes on writing after the command and the run have ended.
    const QString marker = m_scratch.filePath(u"still-alive"_s);
    // The loop takes about 3 seconds. If its output were closed when the command ended, an echo
    // could kill it before the touch, and the marker would not appear.
    const qint64 id =
        addTask(u"daemon"_s,
                {{1, u"(for i in 1 2 3 4 5 6; do sleep 0.5; echo tick; done; touch '%1') &"_s.arg(marker)}});
    QCOMPARE(m_run->runOnce(id).integer(u"standby"_s), 0);
    QVERIFY(!QFile::exists(marker));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
}

MSTOWLY_TEST_MAIN(TestFreeCommands)
#include "tst_freecommands.moc"
