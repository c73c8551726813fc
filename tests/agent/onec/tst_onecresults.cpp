/*
 * Table-driven checks of a dump file's content test, of the reader of a key=value result text, and
 * of the launch string handed to a processor. Each _data slot fills rows that Qt Test feeds one at
 * a time to the slot of the same name, so column names and types must agree between addColumn and
 * QFETCH. Dump rows go through a real file in a temporary directory, while result rows pass their
 * bytes straight to the reader. Both kinds of row write "no failure" as an empty string.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "agent/onec/DumpCheck.h"
#include "agent/onec/ProcessorCall.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

// What 1C:Enterprise leaves for the Agent to judge: the dumps it made and the result file of an
// external processor's call.
class TestOneCResults final : public QObject
{
    Q_OBJECT

private slots:
    void dumpsAreJudgedByTheirContent_data();
    void dumpsAreJudgedByTheirContent();
    void processorResultIsRead_data();
    void processorResultIsRead();
    void launchParameterKeepsTheParameterWhole();
};

void TestOneCResults::dumpsAreJudgedByTheirContent_data()
{
    QTest::addColumn<bool>("v8");
    QTest::addColumn<QByteArray>("content"); // "-": no file
    QTest::addColumn<QString>("failure");    // empty: a dump
    // The length 8 is given because the literal holds zero bytes; a length found by scanning would
    // stop after the first four.
    const QByteArray header("\xFF\xFF\xFF\x7F\x00\x02\x00\x00", 8);
    QTest::newRow("8: a container") << true << header + QByteArray(2048, '\0') << QString();
    QTest::newRow("8: none") << true << QByteArray("-") << u"файл выгрузки не создан"_s;
    QTest::newRow("8: empty") << true << QByteArray() << u"файл выгрузки пуст"_s;
    // 8 header bytes and 100 zeros make the 108 of the message: the right signature does not save
    // a file that is too short.
    QTest::newRow("8: a stub") << true << header + QByteArray(100, '\0')
                               << u"файл выгрузки слишком мал (108 байт)"_s;
    // At 4096 bytes this is longer than the accepted 8 + 2048 = 2056, so the refusal can only come
    // from the content.
    QTest::newRow("8: something else")
        << true << QByteArray(4096, 'x')
        << u"файл не является выгрузкой информационной базы 1С:Предприятия 8"_s;
    QTest::newRow("7.7: an archive") << false << QByteArray("PK\x03\x04", 4) + QByteArray(200, 'z')
                                     << QString();
    // 4 + 18 = 22 bytes is a whole ZIP archive without entries, just its closing record, and it is
    // refused by size.
    QTest::newRow("7.7: an empty archive") << false << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')
                                           << u"файл выгрузки слишком мал (22 байт)"_s;
    QTest::newRow("7.7: no archive") << false << QByteArray(100, 'x')
                                     << u"файл не является выгрузкой 1С:Предприятия 7.7 (архивом ZIP)"_s;
}

void TestOneCResults::dumpsAreJudgedByTheirContent()
{
    QFETCH(bool, v8);
    QFETCH(QByteArray, content);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"dump"_s);
    // Skipping the block leaves the path absent; an empty content still creates a file of zero
    // length, which has a message of its own.
    if (content != "-") {
        // The file lives in this block so that it is flushed and closed before the checker opens
        // the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const std::optional<QString> verdict = v8 ? CheckDumpV8(path) : CheckUnloadV77(path);
    QCOMPARE(verdict.value_or(QString()), failure);
}

void TestOneCResults::processorResultIsRead_data()
{
    // The number picks the first line of the outcome: 0 to 3 give a fixed title, 4 gives the
    // returned value.
    QTest::addColumn<int>("procedure");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("askChanged");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("changed");
    QTest::newRow("exchange, changed")
        << 0 << true << QByteArray("status=ok\nchanged=1\n") << true
        << QStringList{u"Выполнение обмена"_s, u"Необходимо выполнить обновление конфигурации базы данных!"_s}
        << QString() << true;
    QTest::newRow("changed, not asked")
        << 1 << true << QByteArray("status=ok\nchanged=1\n") << false
        << QStringList{u"Выполнение обмена (устаревший)"_s} << QString() << false;
    // The byte order mark, the upper-case STATUS=OK and the CR are all tolerated, and only the
    // first "=" splits, so the value keeps its own.
    QTest::newRow("value with its mark and CR LF")
        << 4 << true << QByteArray("\xEF\xBB\xBFSTATUS=OK\r\nvalue=Готово = да\r\n") << false
        << QStringList{u"Значение возврата: Готово = да"_s} << QString() << false;
    // The blank after "=" stays in the line, hence two blanks there, yet the value still counts as
    // zero.
    QTest::newRow("zero") << 4 << true << QByteArray("status=ok\nvalue= 0\n") << false
                          << QStringList{u"Значение возврата:  0"_s}
                          << u"Значение возврата 0 рассматривается как ошибка выполнения задачи"_s << false;
    QTest::newRow("error") << 3 << true << QByteArray("status=error\nerror=Деление на 0\n") << false
                           << QStringList{u"Выполнить фрагмент кода"_s} << u"Деление на 0"_s << false;
    QTest::newRow("error without words")
        << 3 << true << QByteArray("status=error\n") << false << QStringList{u"Выполнить фрагмент кода"_s}
        << u"обработка сообщила об ошибке без описания"_s << false;
    QTest::newRow("nothing that reads")
        << 2 << true << QByteArray("\x01\x02") << false << QStringList{u"Обмен с WEB-сайтом"_s}
        << u"обработка записала результат, который не читается"_s << false;
    // The escape character is dropped, and the text is cut to 2000 characters: 4 of "[31m", 1995
    // of "x" and the ellipsis.
    QTest::newRow("an error of a megabyte with control characters")
        << 3 << true << QByteArray("status=error\nerror=\x1b[31m") + QByteArray(1024 * 1024, 'x') << false
        << QStringList{u"Выполнить фрагмент кода"_s} << u"[31m"_s + QString(1995, u'x') + u"…"_s << false;
    QTest::newRow("no file") << 4 << false << QByteArray() << false << QStringList()
                             << u"обработка не записала результат вызова (её журнал выше)"_s << false;
}

void TestOneCResults::processorResultIsRead()
{
    QFETCH(int, procedure);
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(bool, askChanged);
    QFETCH(QStringList, lines);
    QFETCH(QString, failure);
    QFETCH(bool, changed);
    const ProcedureCallOutcome outcome = ReadProcessorResult(exists, content, procedure, askChanged);
    QCOMPARE(outcome.lines, lines);
    QCOMPARE(outcome.failure.value_or(QString()), failure);
    QCOMPARE(outcome.configurationChanged, changed);
}

void TestOneCResults::launchParameterKeepsTheParameterWhole()
{
    // Holds the separator, a line break, quotes and a backslash, so any escaping or splitting
    // would show.
    const QString parameter = u"a;b\n\"c\"\\"_s;
    const QString launch = ProcessorLaunchParameter(4, u"/tmp/r;1.txt"_s, parameter);
    // The first line is the number and the file (which may hold ";"), the rest the parameter.
    QCOMPARE(launch, u"4;/tmp/r;1.txt\n"_s + parameter);
}

MSTOWLY_TEST_MAIN(TestOneCResults)
#include "tst_onecresults.moc"
