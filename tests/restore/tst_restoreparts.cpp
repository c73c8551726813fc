/*
 * Feeds names, dump scripts and time texts to the restore helpers and compares what they return
 * with fixed answers. A slot ending in _data fills a table of rows; Qt Test then runs the slot of
 * the same name once per row, and QFETCH picks the values by column name. The helpers under test
 * are plain functions, so the rows share no state. The dump check alone needs a file, which it
 * writes into a temporary folder of its own.
 */
#include <QTemporaryDir>
#include <QTest>

#include "ctl/Since.h"
#include "restore/PostgresRestore.h"
#include "restore/SqlServerRestore.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

// What the restores hand to other programs: the names an administrator types must stay names
// whatever they hold, and a dump may not carry commands of its own.
class TestRestoreParts final : public QObject
{
    Q_OBJECT

private slots:
    void sqlServerNamesStayLiterals_data();
    void sqlServerNamesStayLiterals();
    void sqlServerDatabaseNames_data();
    void sqlServerDatabaseNames();
    void postgresDatabaseNamesStayNames_data();
    void postgresDatabaseNamesStayNames();
    void plainDumpsCarryNoPsqlCommands_data();
    void plainDumpsCarryNoPsqlCommands();
    void sinceTexts_data();
    void sinceTexts();
};

void TestRestoreParts::sqlServerNamesStayLiterals_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("databaseLiteral");
    QTest::addColumn<QString>("fileLiteral");
    QTest::newRow("plain") << u"Shop"_s << u"/tmp/x/a.bak"_s << u"N'Shop'"_s << u"N'/tmp/x/a.bak'"_s;
    // A quote inside an N'...' literal is written twice: O'Brien'; becomes O''Brien'';, so the
    // DROP text stays inside the string instead of becoming a second statement.
    QTest::newRow("quotes") << u"O'Brien'; DROP DATABASE master; --"_s << u"/tmp/it's.bak"_s
                            << u"N'O''Brien''; DROP DATABASE master; --'"_s << u"N'/tmp/it''s.bak'"_s;
    // The bracket stays single in the literal, where it has no meaning. It matters only in a
    // bracketed identifier, and QUOTENAME doubles it when the batch runs.
    QTest::newRow("brackets") << u"a]b"_s << u"/tmp/a.bak"_s << u"N'a]b'"_s << u"N'/tmp/a.bak'"_s;
}

void TestRestoreParts::sqlServerNamesStayLiterals()
{
    QFETCH(QString, database);
    QFETCH(QString, file);
    QFETCH(QString, databaseLiteral);
    QFETCH(QString, fileLiteral);
    const QString batch = SqlServerRestoreBatch(database, file, false);
    // The semicolon and line break belong to the match, so the literal has to end exactly where
    // the declaration does.
    QVERIFY2(batch.contains(u"DECLARE @db sysname = "_s + databaseLiteral + u";\n"_s), qPrintable(batch));
    QVERIFY2(batch.contains(u"DECLARE @file nvarchar(4000) = "_s + fileLiteral + u";\n"_s),
             qPrintable(batch));
    // The name reaches the statement through QUOTENAME only.
    QVERIFY(batch.contains(u"N'RESTORE DATABASE ' + QUOTENAME(@db)"_s));
    // Without overwriting, the batch may still hold the REPLACE text, provided it stands behind
    // the condition 0 = 1, which is never true. The last argument of SqlServerRestoreBatch shows
    // up as the left-hand number.
    QVERIFY(!SqlServerRestoreBatch(database, file, false).contains(u", REPLACE' ELSE"_s) ||
            batch.contains(u"WHEN 0 = 1 THEN N', REPLACE'"_s));
    QVERIFY(SqlServerRestoreBatch(database, file, true).contains(u"WHEN 1 = 1 THEN N', REPLACE'"_s));
}

void TestRestoreParts::sqlServerDatabaseNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << u"Бухгалтерия_2026"_s << true;
    QTest::newRow("blanks") << u"shop copy"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("folder up") << u"..\\..\\evil"_s << false;
    QTest::newRow("slash") << u"a/b"_s << false;
    QTest::newRow("colon") << u"C:x"_s << false;
    QTest::newRow("line break") << u"a\nb"_s << false;
    // SQL Server's sysname holds 128 characters, so this row and the next stand on either side of
    // the limit.
    QTest::newRow("129 characters") << QString(129, u'x') << false;
    QTest::newRow("128 characters") << QString(128, u'x') << true;
}

void TestRestoreParts::sqlServerDatabaseNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    // The helper answers with the text of the problem, and an empty text means the name is
    // accepted. The wording itself is not compared.
    QCOMPARE(SqlServerDatabaseNameProblem(name).isEmpty(), accepted);
}

void TestRestoreParts::postgresDatabaseNamesStayNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("conninfo");
    QTest::newRow("plain") << u"shop"_s << u"dbname='shop'"_s;
    // libpq can take a database name containing an equals sign for a whole connection string.
    // Quoted as the value of dbname, host=evil remains part of the name and changes no server.
    QTest::newRow("connection string") << u"host=evil dbname=x"_s << u"dbname='host=evil dbname=x'"_s;
    QTest::newRow("quote") << u"it's"_s << u"dbname='it\\'s'"_s;
    // Both the backslash and the quote need escaping: a\' turns into a\\\'. With the quote alone
    // escaped it would be a\\', which libpq reads as one backslash followed by the closing quote,
    // and host=evil would then count as a setting.
    QTest::newRow("backslash") << u"a\\' host=evil"_s << u"dbname='a\\\\\\' host=evil'"_s;
}

void TestRestoreParts::postgresDatabaseNamesStayNames()
{
    QFETCH(QString, name);
    QFETCH(QString, conninfo);
    QCOMPARE(PgDatabaseConninfo(name), conninfo);
}

void TestRestoreParts::plainDumpsCarryNoPsqlCommands_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("accepted");
    const QByteArray head = "--\n-- PostgreSQL database dump\n--\nSET client_encoding = 'UTF8';\n";
    // \connect is a psql command too, but pg_dump writes it itself, so refusing every backslash
    // line would turn away good dumps.
    QTest::newRow("pg_dump's own") << head + "\\connect shop\nCREATE TABLE public.items (id integer);\n"
                                   << true;
    // Between COPY ... FROM stdin and the line \. psql takes lines as data. Here \N is a null and
    // \! merely begins a row, so neither may be refused.
    QTest::newRow("data starting with a backslash")
        << head + "COPY public.items (id, name) FROM stdin;\n1\t\\N\n\\!\tnot a command\n\\.\nSELECT 1;\n"
        << true;
    QTest::newRow("shell") << head + "\\! rm -rf /\n" << false;
    QTest::newRow("output to a pipe") << head + "\\o | sh\nSELECT 1;\n" << false;
    // The line \. ends the data, so the backslash on the next line starts a command again. A check
    // that stayed in the data state would miss it.
    QTest::newRow("after the data") << head + "COPY public.items (id) FROM stdin;\n1\n\\.\n\\setenv X 1\n"
                                    << false;
}

void TestRestoreParts::plainDumpsCarryNoPsqlCommands()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QFile file(dir.filePath(u"dump.backup"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    // The file is called .backup, yet must be recognised as plain by its content.
    QCOMPARE(DetectPgDumpFormat(file.fileName()), PgDumpFormat::Plain);
    QCOMPARE(PlainDumpProblem(file.fileName()).isEmpty(), accepted);
}

void TestRestoreParts::sinceTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: refused
    // sinceTexts builds the same moment again for ParseSince; change both together, or the
    // relative rows fail.
    const QDateTime now(QDate(2026, 12, 18), QTime(12, 0));
    QTest::newRow("minutes") << u"30m"_s << now.addSecs(-1800);
    QTest::newRow("hours") << u"12h"_s << now.addSecs(-12 * 3600);
    QTest::newRow("days") << u"7d"_s << now.addDays(-7);
    QTest::newRow("weeks") << u"2w"_s << now.addDays(-14);
    // A date without a time means the start of that day, not noon as in the reference moment.
    QTest::newRow("date") << u"2026-12-01"_s << QDateTime(QDate(2026, 12, 1), QTime(0, 0));
    QTest::newRow("moment") << u"2026-12-01 08:30"_s << QDateTime(QDate(2026, 12, 1), QTime(8, 30));
    QTest::newRow("word") << u"yesterday"_s << QDateTime();
    QTest::newRow("no unit") << u"7"_s << QDateTime();
    QTest::newRow("negative") << u"-7d"_s << QDateTime();
}

void TestRestoreParts::sinceTexts()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> since = ParseSince(text, QDateTime(QDate(2026, 12, 18), QTime(12, 0)));
    // A refusal arrives as an empty optional and is turned into an invalid QDateTime. Qt treats
    // two invalid values as equal, so the refused rows need no branch of their own.
    QCOMPARE(since.value_or(QDateTime()), expected);
}

MSTOWLY_TEST_MAIN(TestRestoreParts)
#include "tst_restoreparts.moc"
