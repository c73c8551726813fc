/*
 * Checks how 1C:Enterprise 8 and 7.7 are started: settings read from a store row become parameter
 * structures, these are checked, and then turned into a command line, a connection string or the
 * lines of a parameter file. One command line text serves both systems: it is built with Windows
 * quoting and split back into arguments by SplitWindowsCommandLine. Further tests cover the
 * wrapping in xvfb-run, the reasons why a start is impossible, and the keys for testing and
 * repairing an infobase. Most expectations are whole strings, so a changed blank or a changed
 * order of keys fails.
 */
#include <QTest>

#include "agent/AgentTestSupport.h"
#include "agent/onec/LaunchCommandLines.h"
#include "agent/onec/LaunchParams.h"
#include "agent/onec/OneCProcess.h"
#include "agent/onec/WindowsArguments.h"
#include "agent/tasks/ThreadRepair1C.h"
#include "shared/Cp1251.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

// QTest::addColumn and QFETCH identify a column's type through Qt's meta-type system, so these
// structures are declared to it before the first table that holds them.
Q_DECLARE_METATYPE(LaunchParamsV8)
Q_DECLARE_METATYPE(LaunchParamsV7)
Q_DECLARE_METATYPE(RepairOptionsV8)
Q_DECLARE_METATYPE(RepairOptionsV7)

// The exact texts with which 1C:Enterprise is started, and the arguments they come to.
class TestLaunchCommandLines final : public QObject
{
    Q_OBJECT

private slots:
    void commandLineHead_data();
    void commandLineHead();
    void valuesComeThroughWhole_data();
    void valuesComeThroughWhole();
    void windowsSplitting_data();
    void windowsSplitting();
    void connectionString_data();
    void connectionString();
    void commandLine77_data();
    void commandLine77();
    void parameterFileHeader();
    void newInfobaseTitle_data();
    void newInfobaseTitle();
    void paramsFromASettingsRow();
    void checks_data();
    void checks();
    void virtualDisplay_data();
    void virtualDisplay();
    void missingPieceIsNamed_data();
    void missingPieceIsNamed();
    void repairKeys8_data();
    void repairKeys8();
    void repairSection77_data();
    void repairSection77();
};

namespace {

// A server infobase with a user but no password and no permission code. It is returned by value,
// so a row can change its copy without touching the others.
LaunchParamsV8 serverBase()
{
    LaunchParamsV8 params;
    params.executable = u"C:\\Program Files\\1cv8\\bin\\1cv8.exe"_s;
    params.infobaseKind = 1;
    params.server = u"srv1"_s;
    params.infobaseName = u"Buh"_s;
    params.user = u"Admin"_s;
    params.logFile = u"C:\\Temp\\log1F.tmp"_s;
    return params;
}

} // namespace

void TestLaunchCommandLines::commandLineHead_data()
{
    QTest::addColumn<LaunchParamsV8>("params");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withCode");
    QTest::addColumn<QString>("line");
    const QString exe = u"\"C:\\Program Files\\1cv8\\bin\\1cv8.exe\""_s;
    // The ending shared by all these lines. Its last blank matters: callers append the next key
    // directly, as valuesComeThroughWhole does with /DumpIB.
    const QString tail =
        u"/AU- /DisableStartupMessages /DisableStartupDialogs /Out \"C:\\Temp\\log1F.tmp\" "_s;

    // Server and infobase name form one quoted value joined by a backslash. The empty password
    // leaves out /p altogether instead of giving an empty one.
    QTest::newRow("server, user without password")
        << serverBase() << 1 << true << exe + u" CONFIG /S \"srv1\\Buh\" /WA- /n \"Admin\" "_s + tail;
    LaunchParamsV8 file = serverBase();
    // Kind 0 switches from /S to /F with the folder. The server and name set by serverBase are
    // still filled in and must not show up in the line.
    file.infobaseKind = 0;
    file.infobaseFolder = u"D:\\Bases\\Торговля"_s;
    file.password = u"secret"_s;
    QTest::newRow("file infobase, user mode")
        << file << 2 << false
        << exe + u" ENTERPRISE  /F \"D:\\Bases\\Торговля\" /WA- /n \"Admin\" /p \"secret\" "_s + tail;
    LaunchParamsV8 windows = file;
    // User and password stay filled in, yet /n and /p disappear: /WA+ alone decides who logs in.
    windows.windowsAuthentication = true;
    QTest::newRow("Windows authentication")
        << windows << 1 << true << exe + u" CONFIG  /F \"D:\\Bases\\Торговля\" /WA+ "_s + tail;
    LaunchParamsV8 code = serverBase();
    code.server = u"srv1:1541"_s;
    code.password = u"pw"_s;
    // The code goes into the line only when the caller asks for it. The same parameters give
    // /UC12345 with the flag set and no /UC without it.
    code.permissionCode = u"12345"_s;
    QTest::newRow("permission code asked for")
        << code << 1 << true
        << exe + u" CONFIG /S \"srv1:1541\\Buh\" /WA- /n \"Admin\" /p \"pw\"  /UC12345 "_s + tail;
    QTest::newRow("permission code not asked for")
        << code << 2 << false
        << exe + u" ENTERPRISE /S \"srv1:1541\\Buh\" /WA- /n \"Admin\" /p \"pw\" "_s + tail;
    // A password means nothing without a user, so /p is dropped together with /n.
    LaunchParamsV8 noUser = serverBase();
    noUser.user.clear();
    noUser.password = u"pw"_s;
    QTest::newRow("password without user")
        << noUser << 1 << false << exe + u" CONFIG /S \"srv1\\Buh\" /WA- "_s + tail;
}

void TestLaunchCommandLines::commandLineHead()
{
    QFETCH(LaunchParamsV8, params);
    QFETCH(int, mode);
    QFETCH(bool, withCode);
    QFETCH(QString, line);
    QCOMPARE(CommandLine1C(params, mode, withCode), line);
}

// Passwords that a shell or a careless splitter would alter: outer blanks, variable and command
// substitution, both kinds of quotes, and backslashes before a quote and at the very end.
void TestLaunchCommandLines::valuesComeThroughWhole_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("blanks") << u"two words "_s;
    QTest::newRow("dollar and backquote") << u"$HOME`id`"_s;
    QTest::newRow("quotes") << u"say \"hi\" ''"_s;
    QTest::newRow("backslashes, one before a quote") << u"a\\b\\\"c\\"_s;
    QTest::newRow("Cyrillic") << u"пароль №1"_s;
}

void TestLaunchCommandLines::valuesComeThroughWhole()
{
    QFETCH(QString, password);
    LaunchParamsV8 params = serverBase();
    params.executable = u"/opt/1cv8/x86_64/8.3.24.1467/1cv8"_s;
    params.password = password;
    // The code is glued to its key, so /UC and the value must come back as a single argument even
    // when the value holds blanks or quotes. /p, in contrast, has its value as an argument of its
    // own.
    params.permissionCode = password;
    params.logFile = u"/tmp/log 1.txt"_s;
    const QString line =
        CommandLine1C(params, 1, true) + u"/DumpIB "_s + QuoteWindowsArgument(u"/tmp/a b.dt"_s);
    // Building and splitting have to be exact opposites. If one side changes its handling of
    // quotes or backslashes alone, the password arrives altered and the login fails.
    QCOMPARE(SplitWindowsCommandLine(line),
             (QStringList{params.executable, u"CONFIG"_s, u"/S"_s, u"srv1\\Buh"_s, u"/WA-"_s, u"/n"_s,
                          u"Admin"_s, u"/p"_s, password, u"/UC"_s + password, u"/AU-"_s,
                          u"/DisableStartupMessages"_s, u"/DisableStartupDialogs"_s, u"/Out"_s,
                          u"/tmp/log 1.txt"_s, u"/DumpIB"_s, u"/tmp/a b.dt"_s}));

    // The initializers follow the order of the fields: program, infobase folder, user, password,
    // parameter file, log file. The log file is left empty, as it has no place in the 7.7 command
    // line.
    LaunchParamsV7 v7{
        u"/opt/1cv77/1cv7s.exe"_s, u"/srv/base 77"_s, u"Иванов"_s, password, u"/tmp/prm 1.prm"_s, {}};
    // A Windows program under Wine is handed the paths on Wine's drive Z:.
    QCOMPARE(SplitWindowsCommandLine(CommandLineV77(v7)),
             (QStringList{v7.executable, u"CONFIG"_s, u"/d"_s, u"Z:\\srv\\base 77"_s, u"/n"_s, v7.user,
                          u"/p"_s, password, u"/@Z:\\tmp\\prm 1.prm"_s}));
}

// The rows fix the Windows rules for quotes and backslashes. A backslash is special only in a run
// that ends at a quote: the run is halved, and an odd one left over makes the quote an ordinary
// character.
void TestLaunchCommandLines::windowsSplitting_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("program with blanks, no escapes in it")
        << u"\"C:\\Program Files\\x.exe\" a"_s << QStringList{u"C:\\Program Files\\x.exe"_s, u"a"_s};
    QTest::newRow("blanks and tabs") << u"p  a\t b  "_s << QStringList{u"p"_s, u"a"_s, u"b"_s};
    QTest::newRow("backslashes not before a quote stay")
        << u"p a\\\\b\\"_s << QStringList{u"p"_s, u"a\\\\b\\"_s};
    // In "a\\" the two backslashes become one and the quote closes the argument, so b is separate.
    // With a single backslash, as in the next row, the quote belongs to the text and nothing
    // closes.
    QTest::newRow("2n backslashes and a quote")
        << u"p \"a\\\\\" b"_s << QStringList{u"p"_s, u"a\\"_s, u"b"_s};
    QTest::newRow("2n+1 backslashes and a quote") << u"p a\\\"b"_s << QStringList{u"p"_s, u"a\"b"_s};
    QTest::newRow("doubled quote inside quotes") << u"p \"a\"\"b\""_s << QStringList{u"p"_s, u"a\"b"_s};
    // Quotes may open and close in the middle of an argument and vanish without splitting it. A
    // value glued to its key, such as that of /UC, depends on this.
    QTest::newRow("quoted part inside an argument")
        << u"p /UC\"a b\"c"_s << QStringList{u"p"_s, u"/UCa bc"_s};
    // An empty pair of quotes is still an argument. Dropping it would move every later argument
    // one place forward.
    QTest::newRow("empty quoted argument") << u"p \"\" x"_s << QStringList{u"p"_s, QString(), u"x"_s};
    QTest::newRow("nothing") << u"   "_s << QStringList();
}

void TestLaunchCommandLines::windowsSplitting()
{
    QFETCH(QString, line);
    QFETCH(QStringList, arguments);
    QCOMPARE(SplitWindowsCommandLine(line), arguments);
}

void TestLaunchCommandLines::connectionString_data()
{
    QTest::addColumn<LaunchParamsV8>("params");
    QTest::addColumn<QString>("text");
    LaunchParamsV8 server = serverBase();
    server.server = u"srv1:1541"_s;
    server.password = u"pw"_s;
    // The texts are compared to the last character: with a password the string ends in a blank
    // after Pwd, without one it ends right at the quote after Usr.
    QTest::newRow("server with user and password")
        << server << u"Srvr=\"srv1:1541\";Ref=\"Buh\"; Usr=\"Admin\";Pwd=\"pw\" "_s;
    QTest::newRow("server, user without password")
        << serverBase() << u"Srvr=\"srv1\";Ref=\"Buh\"; Usr=\"Admin\""_s;
    LaunchParamsV8 file = serverBase();
    file.infobaseKind = 0;
    file.infobaseFolder = u"/srv/1c/base"_s;
    // With Windows authentication neither Usr nor Pwd is written, although both fields are filled.
    file.windowsAuthentication = true;
    file.password = u"pw"_s;
    QTest::newRow("file, Windows authentication") << file << u"File=\"/srv/1c/base\""_s;
    LaunchParamsV8 quote = server;
    // A quote is doubled here, while on a command line it may be escaped with a backslash. The two
    // ways of quoting are not interchangeable.
    quote.password = u"a\"b"_s;
    QTest::newRow("quote in a value is doubled")
        << quote << u"Srvr=\"srv1:1541\";Ref=\"Buh\"; Usr=\"Admin\";Pwd=\"a\"\"b\" "_s;
}

void TestLaunchCommandLines::connectionString()
{
    QFETCH(LaunchParamsV8, params);
    QFETCH(QString, text);
    QCOMPARE(ConnectionString1C(params), text);
}

void TestLaunchCommandLines::commandLine77_data()
{
    QTest::addColumn<LaunchParamsV7>("params");
    QTest::addColumn<QString>("line");
    const LaunchParamsV7 plain{u"C:\\1Cv77\\BIN\\1cv7s.exe"_s, u"D:\\Base"_s,          u"Admin"_s, u"123"_s,
                               u"C:\\Temp\\prm1.tmp"_s,        u"C:\\Temp\\log1.tmp"_s};
    // User and password get quotes only if they need them: Admin and 123 stand bare here, while
    // the passwords with blanks in valuesComeThroughWhole still arrive whole. The folder and the
    // parameter file are quoted even without blanks.
    QTest::newRow("user and password, not quoted")
        << plain
        << u"\"C:\\1Cv77\\BIN\\1cv7s.exe\" CONFIG  /d \"D:\\Base\" /n Admin /p 123  /@\"C:\\Temp\\prm1.tmp\""_s;
    LaunchParamsV7 noPassword = plain;
    noPassword.password.clear();
    QTest::newRow("user without password")
        << noPassword
        << u"\"C:\\1Cv77\\BIN\\1cv7s.exe\" CONFIG  /d \"D:\\Base\" /n Admin  /@\"C:\\Temp\\prm1.tmp\""_s;
    LaunchParamsV7 noUser = plain;
    noUser.user.clear();
    QTest::newRow("no user")
        << noUser << u"\"C:\\1Cv77\\BIN\\1cv7s.exe\" CONFIG  /d \"D:\\Base\"  /@\"C:\\Temp\\prm1.tmp\""_s;
    const LaunchParamsV7 underWine{
        u"/opt/1Cv77/BIN/1CV7S.EXE"_s, u"/srv/base/"_s, {}, {}, u"/tmp/prm1.tmp"_s, {}};
    QTest::newRow("Windows program under Wine: paths on drive Z:")
        << underWine
        << u"\"/opt/1Cv77/BIN/1CV7S.EXE\" CONFIG  /d \"Z:\\srv\\base\\\\\"  /@\"Z:\\tmp\\prm1.tmp\""_s;
    // The program's name decides: without the .exe ending the same paths keep their slashes and
    // get no drive. Paths that already name a Windows drive, as in the rows above, stay as they
    // are.
    LaunchParamsV7 native = underWine;
    native.executable = u"/opt/1cv77/1cv7s"_s;
    QTest::newRow("program that starts itself: paths of this system")
        << native << u"\"/opt/1cv77/1cv7s\" CONFIG  /d \"/srv/base/\"  /@\"/tmp/prm1.tmp\""_s;
}

void TestLaunchCommandLines::commandLine77()
{
    QFETCH(LaunchParamsV7, params);
    QFETCH(QString, line);
    QCOMPARE(CommandLineV77(params), line);
}

void TestLaunchCommandLines::parameterFileHeader()
{
    // The header must be Windows-1251 with CR LF line ends: the six letters of the Cyrillic name
    // become the six bytes C6 F3 F0 ED E0 EB, where UTF-8 would take twelve.
    const QByteArray header = ParameterFileHeaderV77(u"C:\\Temp\\Журнал.txt"_s);
    QCOMPARE(header,
             QByteArray("[General]\r\nOutput=\"C:\\Temp\\\xc6\xf3\xf0\xed\xe0\xeb.txt\"\r\nQuit=1\r\n"));
    QCOMPARE(*DecodeCp1251(header), u"[General]\r\nOutput=\"C:\\Temp\\Журнал.txt\"\r\nQuit=1\r\n"_s);
}

// The title gets the lowest free number, not the highest plus one: with #1 and #3 taken the answer
// is #2. Titles are compared without regard to case, and one of another form, such as the last
// row's second, takes up no number.
void TestLaunchCommandLines::newInfobaseTitle_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("title");
    QTest::newRow("none") << QStringList() << u"Информационная База #1"_s;
    QTest::newRow("1 and 3 taken") << QStringList{u"Информационная База #1"_s, u"Информационная База #3"_s}
                                   << u"Информационная База #2"_s;
    QTest::newRow("case does not count")
        << QStringList{u"ИНФОРМАЦИОННАЯ БАЗА #1"_s, u"Склад"_s} << u"Информационная База #2"_s;
}

void TestLaunchCommandLines::newInfobaseTitle()
{
    QFETCH(QStringList, titles);
    QFETCH(QString, title);
    QCOMPARE(NewInfobaseTitle(titles), title);
}

void TestLaunchCommandLines::paramsFromASettingsRow()
{
    AgentStoreFixture store;
    // The task is added first because the settings row refers to it by idtask. The texts below
    // carry stray blanks on purpose, to show which fields are trimmed on reading.
    const qint64 id = store.addTask(u"1С"_s, {{u"typetask"_s, 2}});
    store.store->insert(u"taskbackup1c"_s, {{u"idtask"_s, id},
                                            {u"v8FileExe"_s, u" /opt/1cv8/x86_64/8.3.24.1467/1cv8 "_s},
                                            {u"v8VariantBase"_s, 1},
                                            {u"v8NameServer"_s, u" srv1:1541 "_s},
                                            {u"v8NameBase"_s, u"Buh "_s},
                                            {u"v8User"_s, u" Администратор"_s},
                                            {u"v8Password"_s, u" пароль $1 "_s},
                                            {u"v8WinAuthorize"_s, false},
                                            {u"v8CodePermit"_s, u" 123 "_s},
                                            {u"v8TerminateUsers"_s, true},
                                            {u"v8TerminateVar"_s, 1},
                                            {u"v8NameAdminClusters"_s, u" admin "_s},
                                            {u"v8PassAdminClusters"_s, u"кластер"_s},
                                            {u"v8TerminateCodePermit"_s, u" 456"_s},
                                            {u"v7FileExe"_s, u" C:\\1Cv77\\BIN\\1cv7s.exe"_s},
                                            {u"v7PathBase"_s, u" D:\\Base\\ "_s},
                                            {u"v7User"_s, u"Иванов "_s},
                                            {u"v7Password"_s, u"  "_s}});
    const StoreRow row = store.rows(u"SELECT * FROM taskbackup1c"_s).first();
    // One row feeds three readers, each taking its own columns. The permission code for the launch
    // and the one for terminating users are separate: 123 and 456 must not be mixed up.
    const LaunchParamsV8 v8 = ReadLaunchParamsV8(row);
    QCOMPARE(v8.executable, u"/opt/1cv8/x86_64/8.3.24.1467/1cv8"_s);
    QCOMPARE(v8.infobaseKind, 1);
    QCOMPARE(v8.server, u"srv1:1541"_s);
    QCOMPARE(v8.infobaseName, u"Buh"_s);
    QCOMPARE(v8.user, u"Администратор"_s);
    QCOMPARE(v8.password, u" пароль $1 "_s); // a password as it was typed
    QCOMPARE(v8.permissionCode, u"123"_s);
    const TerminationParams termination = ReadTerminationParams(row);
    QVERIFY(termination.terminateUsers);
    QCOMPARE(termination.variant, 1);
    QCOMPARE(termination.agentPort, u"1540"_s); // the default of a new row
    QCOMPARE(termination.clusterAdmin, u"admin"_s);
    QCOMPARE(termination.clusterAdminPassword, u"кластер"_s);
    QCOMPARE(termination.permissionCode, u"456"_s);
    const LaunchParamsV7 v7 = ReadLaunchParamsV7(row);
    QCOMPARE(v7.executable, u"C:\\1Cv77\\BIN\\1cv7s.exe"_s);
    QCOMPARE(v7.infobaseFolder, u"D:\\Base\\"_s);
    QCOMPARE(v7.user, u"Иванов"_s);
    // The version 8 password above keeps its outer blanks, since they may be part of it, but two
    // blanks alone come out empty here. An empty password is what keeps /p off the command line.
    QCOMPARE(v7.password, QString()); // blanks are no password
}

void TestLaunchCommandLines::checks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message"); // empty: the check passes
    // The test program and its folder serve as an executable and an infobase folder that certainly
    // exist, so the rows need no 1C installation.
    const QString exe = QCoreApplication::applicationFilePath();
    const QString folder = QCoreApplication::applicationDirPath();
    QTest::newRow("no executable")
        << 0 << u"/nonexistent/1cv8"_s << folder << QString() << QString()
        << u"Ошибка! Не верно указан исполняемый файл 1С:Предприятия /nonexistent/1cv8"_s;
    // The message names the folder without its last slash: the delimiter is cut before the folder
    // is looked up.
    QTest::newRow("file infobase missing")
        << 0 << exe << u"/nonexistent/base/"_s << u"srv"_s << u"b"_s
        << u"Ошибка! Не верно указан каталог базы данных 1С:Предприятия /nonexistent/base"_s;
    QTest::newRow("file infobase, server and name not checked")
        << 0 << exe << folder + u"/"_s << QString() << QString() << QString();
    QTest::newRow("server missing") << 1 << exe << folder << QString() << u"b"_s
                                    << u"Ошибка! Не указан кластер серверов 1С:Предприятия"_s;
    // For a server infobase an existing folder does not make up for a missing name, just as the
    // row after it passes with no folder at all. The kind alone decides which fields are looked
    // at.
    QTest::newRow("name missing, folder filled")
        << 1 << exe << folder << u"srv"_s << QString()
        << u"Ошибка! Не указано имя базы на сервере 1С:Предприятия"_s;
    QTest::newRow("server infobase") << 1 << exe << QString() << u"srv"_s << u"b"_s << QString();
    QTest::newRow("executable with a quote")
        << 0 << exe + u"\""_s << folder << QString() << QString()
        << u"Ошибка! Не верно указан исполняемый файл 1С:Предприятия "_s + exe + u"\""_s;
    // A backslash is part of a name on this system, and only one delimiter goes.
    QTest::newRow("backslash at the end")
        << 0 << exe << folder + u"\\"_s << QString() << QString()
        << u"Ошибка! Не верно указан каталог базы данных 1С:Предприятия "_s + folder + u"\\"_s;
    QTest::newRow("two delimiters")
        << 0 << exe << u"/nonexistent//"_s << QString() << QString()
        << u"Ошибка! Не верно указан каталог базы данных 1С:Предприятия /nonexistent/"_s;
}

void TestLaunchCommandLines::checks()
{
    QFETCH(int, kind);
    QFETCH(QString, executable);
    QFETCH(QString, folder);
    QFETCH(QString, server);
    QFETCH(QString, name);
    QFETCH(QString, message);
    LaunchParamsV8 v8;
    v8.infobaseKind = kind;
    v8.executable = executable;
    v8.infobaseFolder = folder;
    v8.server = server;
    v8.infobaseName = name;
    QCOMPARE(CheckLaunchParamsV8(v8).value_or(QString()), message);
    // The check also changes its argument: a folder given as "dir/" is left in the structure as
    // "dir". Code that builds the command line afterwards gets the shortened form.
    if (kind == 0 && message.isEmpty())
        QVERIFY(!v8.infobaseFolder.endsWith(u'/')); // used without its trailing delimiter

    // 7.7 checks the executable and the folder only.
    LaunchParamsV7 v7{executable, folder, {}, {}, {}, {}};
    const std::optional<QString> v7Message = CheckLaunchParamsV7(v7);
    // The 7.7 check knows no servers, so the expected messages match it only in the rows for a
    // file infobase.
    if (kind == 0)
        QCOMPARE(v7Message.value_or(QString()), message);
}

// The wrapper is put in front only if three things hold: the program needs a display, there is
// none, and xvfb-run was found. If one fails, the arguments come back unchanged. The option -a
// lets xvfb-run pick a free display number, so that runs side by side do not collide.
void TestLaunchCommandLines::virtualDisplay_data()
{
    QTest::addColumn<bool>("needsDisplay");
    QTest::addColumn<bool>("displayAvailable");
    QTest::addColumn<QString>("xvfbRun");
    QTest::addColumn<QStringList>("started");
    const QStringList plain{u"/opt/1cv8/x86_64/8.3.24.1467/1cv8"_s, u"CONFIG"_s};
    QTest::newRow("no display: under xvfb-run")
        << true << false << u"/usr/bin/xvfb-run"_s << QStringList{u"/usr/bin/xvfb-run"_s, u"-a"_s} + plain;
    QTest::newRow("a display") << true << true << u"/usr/bin/xvfb-run"_s << plain;
    // Without xvfb-run the plain arguments are returned and no error is raised here. Saying why
    // such a start cannot work is left to OneCLaunchObstacle.
    QTest::newRow("xvfb-run not installed") << true << false << QString() << plain;
    QTest::newRow("a program without windows") << false << false << u"/usr/bin/xvfb-run"_s << plain;
}

void TestLaunchCommandLines::virtualDisplay()
{
    QFETCH(bool, needsDisplay);
    QFETCH(bool, displayAvailable);
    QFETCH(QString, xvfbRun);
    QFETCH(QStringList, started);
    QCOMPARE(OneCLaunchArguments({u"/opt/1cv8/x86_64/8.3.24.1467/1cv8"_s, u"CONFIG"_s}, needsDisplay,
                                 displayAvailable, xvfbRun),
             started);
}

void TestLaunchCommandLines::missingPieceIsNamed_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("displayAvailable");
    QTest::addColumn<QString>("xvfbRun");
    QTest::addColumn<QString>("wine");
    QTest::addColumn<QString>("cause"); // empty: it can start
    const QString noDisplay = u"Ошибка! Для запуска 1С:Предприятия нужен дисплей: его нет, и не найден "
                              u"xvfb-run (пакет xvfb)"_s;
    QTest::newRow("all there") << u"/opt/1cv8/1cv8"_s << false << u"/usr/bin/xvfb-run"_s << QString()
                               << QString();
    QTest::newRow("a display, no xvfb-run")
        << u"/opt/1cv8/1cv8"_s << true << QString() << QString() << QString();
    QTest::newRow("no display, no xvfb-run")
        << u"/opt/1cv8/1cv8"_s << false << QString() << QString() << noDisplay;
    // A display is available in this row, so Wine is the one thing lacking. In the next row Wine
    // is there and the display is not: the two needs are tested apart.
    QTest::newRow("7.7 without wine")
        << u"/srv/1Cv77/BIN/1CV7S.EXE"_s << true << QString() << QString()
        << u"Ошибка! Программа /srv/1Cv77/BIN/1CV7S.EXE запускается через Wine, а он не установлен (пакет wine)"_s;
    QTest::newRow("7.7 under wine without a display")
        << u"/srv/1cv7s.exe"_s << false << QString() << u"/usr/bin/wine"_s << noDisplay;
}

void TestLaunchCommandLines::missingPieceIsNamed()
{
    QFETCH(QString, program);
    QFETCH(bool, displayAvailable);
    QFETCH(QString, xvfbRun);
    QFETCH(QString, wine);
    QFETCH(QString, cause);
    QCOMPARE(OneCLaunchObstacle(program, true, displayAvailable, xvfbRun, wine).value_or(QString()), cause);
    // A program without windows needs no display.
    if (!program.endsWith(u".exe"_s, Qt::CaseInsensitive))
        QVERIFY(!OneCLaunchObstacle(program, false, false, QString(), QString()));
}

void TestLaunchCommandLines::repairKeys8_data()
{
    QTest::addColumn<RepairOptionsV8>("options");
    QTest::addColumn<QString>("keys");
    // Traced: action 1 adds no -TestOnly, badReferences 0 gives -BadRefCreate, partlyLostData 2
    // adds no key, and 2 hours 30 minutes give -TimeLimit:2:30. That last key has no blank after
    // it, whereas the lines without a time limit end in one.
    RepairOptionsV8 example;
    example.reindex = true;
    example.logicalIntegrity = true;
    example.action = 1;
    example.badReferences = 0;
    example.partlyLostData = 2;
    example.timeLimit = true;
    example.hours = 2;
    example.minutes = 30;
    QTest::newRow("example") << example
                             << u"/IBCheckAndRepair -ReIndex -LogIntegrity -BadRefCreate -TimeLimit:2:30"_s;
    // The two integrity options exclude each other in the result: with both set, -LogIntegrity is
    // written and -LogAndRefsIntegrity is not. The out-of-range 7 for partly lost data adds no
    // key.
    RepairOptionsV8 both;
    both.logicalIntegrity = true;
    both.logicalAndReferenceIntegrity = true;
    both.partlyLostData = 7;
    QTest::newRow("both integrity options") << both << u"/IBCheckAndRepair -LogIntegrity -BadRefCreate "_s;
    RepairOptionsV8 none;
    none.partlyLostData = 0;
    QTest::newRow("every check off") << none << u"/IBCheckAndRepair -BadRefCreate -BadDataCreate "_s;
    RepairOptionsV8 all;
    all.logicalAndReferenceIntegrity = true;
    all.recalculateTotals = all.compressTables = all.restructureTables = true;
    // Action 0 adds -TestOnly but does not suppress the choices for bad references and lost data,
    // which still follow it.
    all.action = 0;
    all.badReferences = 1;
    all.partlyLostData = 1;
    QTest::newRow("all, test only") << all
                                    << u"/IBCheckAndRepair -LogAndRefsIntegrity -RecalcTotals -IBCompression "
                                       u"-Rebuild -TestOnly -BadRefClear "
                                       u"-BadDataDelete "_s;
    RepairOptionsV8 limit;
    limit.badReferences = 2;
    limit.timeLimit = true;
    // The hours are left at their default and written as 0. The minutes are not padded, giving 0:5
    // and not 0:05.
    limit.minutes = 5;
    QTest::newRow("0 hours 5 minutes") << limit << u"/IBCheckAndRepair -BadRefNone -TimeLimit:0:5"_s;
}

void TestLaunchCommandLines::repairKeys8()
{
    QFETCH(RepairOptionsV8, options);
    QFETCH(QString, keys);
    QCOMPARE(RepairKeysV8(options), keys);
}

void TestLaunchCommandLines::repairSection77_data()
{
    QTest::addColumn<RepairOptionsV7>("options");
    QTest::addColumn<QStringList>("tail"); // the lines after the six option lines
    QTest::addColumn<QString>("repair");
    QTest::addColumn<QString>("values"); // the six option lines' values
    // The defaults repair: Repair=1, missing references are created, partly lost data is not
    // reconstructed, and all six option lines are 0.
    RepairOptionsV7 defaults;
    QTest::newRow("default row") << defaults
                                 << QStringList{u"SkipUnresolved=0"_s, u"CreateForUnresolved=1"_s,
                                                u"Reconstruct=0"_s}
                                 << u"Repair=1"_s << u"000000"_s;
    RepairOptionsV7 clear;
    // Action 0 gives Repair=0, unresolvedReferences 1 gives CreateForUnresolved=0, and
    // partlyLostData 1 gives Reconstruct=1. The digits 101001 stand for physical integrity,
    // logical integrity and packing.
    clear.action = 0;
    clear.unresolvedReferences = 1;
    clear.partlyLostData = 1;
    clear.physicalIntegrity = clear.logicalIntegrity = clear.pack = true;
    QTest::newRow("clear, create") << clear
                                   << QStringList{u"SkipUnresolved=0"_s, u"CreateForUnresolved=0"_s,
                                                  u"Reconstruct=1"_s}
                                   << u"Repair=0"_s << u"101001"_s;
    RepairOptionsV7 skip;
    // With value 2 the references are skipped and the CreateForUnresolved line is left out
    // entirely, so this tail has two lines instead of three.
    skip.unresolvedReferences = 2;
    skip.reindex = skip.recalculateSecondaries = skip.recalculateTotals = true;
    QTest::newRow("leave unchanged") << skip << QStringList{u"SkipUnresolved=1"_s, u"Reconstruct=0"_s}
                                     << u"Repair=1"_s << u"010110"_s;
}

void TestLaunchCommandLines::repairSection77()
{
    QFETCH(RepairOptionsV7, options);
    QFETCH(QStringList, tail);
    QFETCH(QString, repair);
    QFETCH(QString, values);
    const QStringList lines = RepairSectionV7(options);
    // CheckAndRepair=1 stands before the section heading and so belongs to the section already
    // open when these lines are added. Their order must not change.
    QCOMPARE(lines.mid(0, 3), QStringList({u"CheckAndRepair=1"_s, u"[CheckAndRepair]"_s, repair}));
    // The names stand in the order of the digits in the values column, which is also the order of
    // the lines. value() gives an empty string past the end, so a list that is too short fails the
    // comparison instead of stopping the program.
    const QStringList names{u"PhysicalIntegrity"_s, u"Reindex"_s,      u"LogicalIntegrity"_s,
                            u"RecalcSecondaries"_s, u"RecalcTotals"_s, u"Pack"_s};
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(lines.value(3 + i), names[i] + u"="_s + values[i]);
    // Three leading lines and six option lines put the tail at index 9. Comparing all that remains
    // also catches surplus lines.
    QCOMPARE(lines.mid(9), tail);
}

MSTOWLY_TEST_MAIN(TestLaunchCommandLines)
#include "tst_launchcommandlines.moc"
