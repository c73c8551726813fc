/*
 * Checks the metrics code in two halves: turning task and agent figures into text, and putting
 * that text into a folder as a file that a collector can read. The text tests fill structures by
 * hand and compare the output byte for byte, so order, escaping and left-out samples all count.
 * The file tests work in temporary folders and look at content, permissions, leftovers and the
 * error text. Qt Test calls a slot ending in _data first, then runs its namesake once for each
 * row.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "agent/metrics/MetricsFile.h"
#include "agent/metrics/MetricsText.h"
#include "shared/Codes.h"

using namespace Qt::StringLiterals;

class TestMetrics : public QObject
{
    Q_OBJECT

private slots:
    void labelValuesAreEscaped_data();
    void labelValuesAreEscaped();
    void textOfTasksAndAgent();
    void folderChoice_data();
    void folderChoice();
    void fileIsReplacedWhole();
    void fileFailureSaysWhy();
};

// Quote, backslash and line feed get a backslash form, as the Prometheus text format asks of label
// values. The tab and the Cyrillic letters have no such form and pass through as UTF-8.
void TestMetrics::labelValuesAreEscaped_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << u"Files"_s << QByteArray("Files");
    QTest::newRow("quote") << u"Say \"hi\""_s << QByteArray("Say \\\"hi\\\"");
    QTest::newRow("backslash") << u"C:\\Data"_s << QByteArray("C:\\\\Data");
    // The value holds a real line feed, the result a backslash and the letter n: a raw one would
    // end the sample line in the middle of its label.
    QTest::newRow("line feed") << u"one\ntwo"_s << QByteArray("one\\ntwo");
    QTest::newRow("cyrillic") << u"Офис/Бухгалтерия"_s << u"Офис/Бухгалтерия"_s.toUtf8();
    QTest::newRow("tab stays") << u"a\tb"_s << QByteArray("a\tb");
}

void TestMetrics::labelValuesAreEscaped()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, escaped);
    QCOMPARE(EscapeLabelValue(value), escaped);
}

void TestMetrics::textOfTasksAndAgent()
{
    // One task that ran (with errors, after an earlier success), one that never ran: the second
    // has no series of runs at all, rather than zeros that would read as 1970.
    TaskMetrics ran;
    ran.id = 7;
    ran.path = u"Офис/\"Бух\""_s;
    ran.kind = TaskKindArchivingFree;
    ran.active = true;
    ran.lastStart = QDateTime::fromSecsSinceEpoch(1766000000, Qt::UTC);
    ran.lastSuccess = QDateTime::fromSecsSinceEpoch(1765900000, Qt::UTC);
    ran.lastFailed = true;
    ran.lastDurationSeconds = 12.5;
    ran.lastArchiveBytes = 1048576;
    // Given in milliseconds to cover a moment off the whole second: 1766086400500 has to come out
    // as 1766086400.5, while the whole seconds above get no fraction.
    ran.nextRun = QDateTime::fromMSecsSinceEpoch(1766086400500, Qt::UTC);
    TaskMetrics never;
    never.id = 8;
    never.path = u"Отчет"_s;
    never.kind = TaskKindSendReport;
    never.lastStart = QDateTime(); // a moment the store could not give: no sample, not 1970
    AgentMetrics agent;
    agent.started = QDateTime::fromSecsSinceEpoch(1765999000, Qt::UTC);
    agent.runningRuns = 1;
    agent.spooledRecords = 3;

    // The quotes inside the path must arrive as \" or they would close the label early. The task
    // kinds appear as words, here "archive" and "report".
    const QByteArray ranLabels = u"{task=\"Офис/\\\"Бух\\\"\",kind=\"archive\",id=\"7\"}"_s.toUtf8();
    const QByteArray neverLabels = u"{task=\"Отчет\",kind=\"report\",id=\"8\"}"_s.toUtf8();
    // Samples are grouped by metric, not by task: one HELP and TYPE pair, then a line for each
    // task that has a value. So mstowly_task_active is followed by two lines and the other task
    // metrics by one. The agent's own metrics come last and carry no labels.
    const QByteArray expected =
        "# HELP mstowly_task_last_start_timestamp_seconds When the task's last run started.\n"
        "# TYPE mstowly_task_last_start_timestamp_seconds gauge\n"
        "mstowly_task_last_start_timestamp_seconds" +
        ranLabels +
        " 1766000000\n"
        "# HELP mstowly_task_last_success_timestamp_seconds When the task's last run without errors ended.\n"
        "# TYPE mstowly_task_last_success_timestamp_seconds gauge\n"
        "mstowly_task_last_success_timestamp_seconds" +
        ranLabels +
        " 1765900000\n"
        "# HELP mstowly_task_last_result The task's last run: 0 without errors, 1 with errors.\n"
        "# TYPE mstowly_task_last_result gauge\n"
        "mstowly_task_last_result" +
        ranLabels +
        " 1\n"
        "# HELP mstowly_task_last_duration_seconds How long the task's last run took.\n"
        "# TYPE mstowly_task_last_duration_seconds gauge\n"
        "mstowly_task_last_duration_seconds" +
        ranLabels +
        " 12.5\n"
        "# HELP mstowly_task_last_archive_bytes The size of the task's newest archive.\n"
        "# TYPE mstowly_task_last_archive_bytes gauge\n"
        "mstowly_task_last_archive_bytes" +
        ranLabels +
        " 1048576\n"
        "# HELP mstowly_task_next_run_timestamp_seconds When the task runs next.\n"
        "# TYPE mstowly_task_next_run_timestamp_seconds gauge\n"
        "mstowly_task_next_run_timestamp_seconds" +
        ranLabels +
        " 1766086400.5\n"
        "# HELP mstowly_task_active 1 when the task is active (runs on its schedule), else 0.\n"
        "# TYPE mstowly_task_active gauge\n"
        "mstowly_task_active" +
        ranLabels +
        " 1\n"
        "mstowly_task_active" +
        neverLabels +
        " 0\n"
        "# HELP mstowly_agent_up 1 while the Agent runs, 0 after it stopped in order.\n"
        "# TYPE mstowly_agent_up gauge\n"
        "mstowly_agent_up 1\n"
        "# HELP mstowly_agent_start_time_seconds When the Agent started.\n"
        "# TYPE mstowly_agent_start_time_seconds gauge\n"
        "mstowly_agent_start_time_seconds 1765999000\n"
        "# HELP mstowly_agent_running_runs Runs of tasks in progress.\n"
        "# TYPE mstowly_agent_running_runs gauge\n"
        "mstowly_agent_running_runs 1\n"
        "# HELP mstowly_agent_journal_spooled_records Journal records waiting in the spool for the store to "
        "take them.\n"
        "# TYPE mstowly_agent_journal_spooled_records gauge\n"
        "mstowly_agent_journal_spooled_records 3\n";
    const QByteArray text = MetricsText(agent, {ran, never});
    QCOMPARE(text, expected);

    // Written at a clean stop: the Agent down, its tasks still there.
    agent.up = false;
    // The line feed in front pins the match to the start of a line, so a mention in a HELP text
    // cannot satisfy it. Nothing set agent.up before the first call, which still gave 1: it is
    // true by default.
    QVERIFY(MetricsText(agent, {ran}).contains("\nmstowly_agent_up 0\n"));
}

// A configured folder is taken with its outer blanks cut, and one of blanks alone counts as not
// configured. Next comes the collector's folder, if it exists; otherwise the result is empty.
void TestMetrics::folderChoice_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("collectorThere");
    QTest::addColumn<QString>("chosen"); // "collector": the collector's folder
    QTest::newRow("configured wins") << u"/srv/metrics"_s << true << u"/srv/metrics"_s;
    QTest::newRow("blanks around") << u"  /srv/metrics "_s << false << u"/srv/metrics"_s;
    QTest::newRow("collector's folder") << QString() << true << u"collector"_s;
    QTest::newRow("nowhere") << u"  "_s << false << QString();
}

void TestMetrics::folderChoice()
{
    QFETCH(QString, configured);
    QFETCH(bool, collectorThere);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    const QString collector = dir.filePath(u"node-exporter"_s);
    if (collectorThere)
        QVERIFY(QDir().mkdir(collector));
    // The rows are made before the temporary folder exists and cannot name its path, so the word
    // "collector" stands for it and is swapped here.
    QCOMPARE(ChooseMetricsFolder(configured, collector), chosen == u"collector"_s ? collector : chosen);
}

void TestMetrics::fileIsReplacedWhole()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QString::fromLatin1(MetricsFileName));
    // The Agent's own umask (0007 under the service) must not hide the file from the collector.
    const mode_t old = ::umask(077);
    QString error;
    QVERIFY2(WriteMetricsFile(dir.path(), "first 1\n", &error), qPrintable(error));
    // The second write meets an existing file: its text alone must remain, where appending would
    // leave both lines.
    QVERIFY2(WriteMetricsFile(dir.path(), "second 2\n", &error), qPrintable(error));
    ::umask(old);
    QFile read(file);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), QByteArray("second 2\n"));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The mask 0777 drops the file type bits that st_mode also holds.
    QCOMPARE(info.st_mode & 0777, mode_t(0644));
    // Nothing else is left in the folder, the temporary file included.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QString::fromLatin1(MetricsFileName)});
}

void TestMetrics::fileFailureSaysWhy()
{
    QTemporaryDir dir;
    // This folder is not created, so the write has to return false rather than make it.
    const QString missing = dir.filePath(u"нет"_s);
    QString error;
    QVERIFY(!WriteMetricsFile(missing, "x 1\n", &error));
    // The message has to begin with the path that failed and then give a cause after a colon, so
    // that it can be understood without its context.
    QVERIFY2(error.startsWith(missing) && error.contains(u": "_s), qPrintable(error));
}

MSTOWLY_TEST_MAIN(TestMetrics)
#include "tst_metrics.moc"
