/*
 * Checks that WriteLog writes only while the debug flag file exists and that a change of the flag
 * counts from the next call. The tests create or remove the flag, call WriteLog and read the log
 * back as lines. Flag and log are files shared by the tests, so both are cleared before each one.
 * Parallel writers, a log that cannot be written, the file's mode and a link in its place are
 * covered too.
 */
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "TestMain.h"
#include "shared/Log.h"
#include "shared/Paths.h"

namespace {

// A log that cannot be opened gives an empty list, so the callers' line counts fail. Skipping
// empty parts keeps a line break at the end from counting as one more line.
QStringList logLines()
{
    QFile file(LogFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void setDebugFlag(bool on)
{
    if (on) {
        QFile flag(DebugFlagFile());
        QVERIFY(flag.open(QIODevice::WriteOnly));
    } else {
        QFile::remove(DebugFlagFile());
    }
}

} // namespace

class TestLog final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void offWithoutDebugFile();
    void onFromTheNextCallAfterDebugFileAppears();
    void offAgainWhenDebugFileGoes();
    void concurrentWritersLoseNoLine();
    void unwritableLogIsSwallowed();
    void logIsSharedWithTheGroupAndNeverFollowsALink();
};

// Qt Test finds this slot by its name and runs it before each test function; under another name it
// would run once, as a test.
void TestLog::init()
{
    setDebugFlag(false);
    QFile::remove(LogFile());
}

void TestLog::offWithoutDebugFile()
{
    WriteLog(QStringLiteral("Ошибка: ничего не пишется"));
    QVERIFY(!QFile::exists(LogFile()));
}

void TestLog::onFromTheNextCallAfterDebugFileAppears()
{
    WriteLog(QStringLiteral("before"));
    setDebugFlag(true);
    WriteLog(QStringLiteral("Ошибка открытия базы данных"));
    const QStringList lines = logLines();
    // "before" left nothing. The first call with the flag set starts the file with its own "Create
    // log" line and then adds the text, which makes two.
    QCOMPARE(lines.size(), 2);
    static const QRegularExpression form(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d{1,2}:\\d\\d:\\d\\d;(.*)$"));
    const auto first = form.match(lines[0]);
    const auto second = form.match(lines[1]);
    QVERIFY2(first.hasMatch(), qPrintable(lines[0]));
    QVERIFY2(second.hasMatch(), qPrintable(lines[1]));
    QCOMPARE(first.captured(1), QStringLiteral("Create log"));
    QCOMPARE(second.captured(1), QStringLiteral("Ошибка открытия базы данных"));
}

void TestLog::offAgainWhenDebugFileGoes()
{
    setDebugFlag(true);
    WriteLog(QStringLiteral("one"));
    setDebugFlag(false);
    WriteLog(QStringLiteral("two"));
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[1].endsWith(QStringLiteral(";one")));
}

void TestLog::concurrentWritersLoseNoLine()
{
    setDebugFlag(true);
    constexpr int threads = 8;
    constexpr int perThread = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                WriteLog(QStringLiteral("поток %1 строка %2").arg(t).arg(i));
        });
    for (auto& writer : writers)
        writer.join();

    const QStringList lines = logLines();
    // 8 threads * 400 texts + 1 "Create log" line = 3201. With a single heading and all 3200
    // different texts found below, no line can be lost, doubled or torn.
    QCOMPARE(lines.size(), threads * perThread + 1);
    QCOMPARE(lines.filter(QStringLiteral(";Create log")).size(), 1);
    QSet<QString> texts;
    // Everything after the first semicolon is the text; the time before it would keep the lookup
    // from matching.
    for (const QString& line : lines)
        texts.insert(line.section(QLatin1Char(';'), 1));
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
            QVERIFY(texts.contains(QStringLiteral("поток %1 строка %2").arg(t).arg(i)));
}

void TestLog::unwritableLogIsSwallowed()
{
    setDebugFlag(true);
    // A folder in the log file's place: every write fails, and nothing is thrown.
    QVERIFY(QDir().mkdir(LogFile()));
    WriteLog(QStringLiteral("lost"));
    // rmdir succeeds only on an empty folder. It also has to go here, since the QFile::remove in
    // init does not remove folders.
    QVERIFY(QDir().rmdir(LogFile()));
}

void TestLog::logIsSharedWithTheGroupAndNeverFollowsALink()
{
    setDebugFlag(true);
    const mode_t old = ::umask(022); // a usual umask, which would leave the log 0644
    // The first write creates the file, so the umask matters just for this call.
    WriteLog(QStringLiteral("first"));
    ::umask(old);
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(LogFile()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0660));

    // A link put in the log's place is not written through.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    QVERIFY(QFile::remove(LogFile()));
    QVERIFY(QFile::link(target, LogFile()));
    WriteLog(QStringLiteral("через ссылку"));
    // The target was never created, so the link dangles, and a write that followed it would have
    // made the file.
    QVERIFY(!QFile::exists(target));
    QVERIFY(QFile::remove(LogFile()));
}

MSTOWLY_TEST_MAIN(TestLog)
#include "tst_log.moc"
