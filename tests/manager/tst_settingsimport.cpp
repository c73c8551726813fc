/*
 * Writes old settings files as SQLite databases into a temporary folder, runs ImportOldSettings on
 * them and checks both the log it returns and the rows it leaves in the store. Each run starts
 * from a newly laid store, opened in init() through one TDM that the importer and the query
 * helpers share. Files that can't be read must leave the store as it was; readable ones must give
 * tasks that hang under the root, whose id is 1. The decoding of old texts is also tested
 * directly, without a file.
 */
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "manager/data/DataModule.h"
#include "manager/data/SettingsImport.h"
#include "shared/Cp1251.h"
#include "shared/PasswordCodec.h"
#include "shared/Log.h"
#include "shared/Paths.h"
#include "shared/StoreInstaller.h"

using namespace Qt::StringLiterals;

namespace {

// Writes an old settings file with the statements given (raw bytes, so that CP1251 texts can be
// written as the old version did).
bool writeOldFile(const QString& path, const QList<QByteArray>& statements)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    // After the first failed statement the && skips the rest, so the result tells whether the
    // whole file was written. The handle is closed in either case, before the importer opens the
    // file.
    bool ok = true;
    for (const QByteArray& sql : statements)
        ok = ok && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The full set of columns. The INSERT statements name just the ones a test needs, and SQLite
// leaves the others NULL, so the tests also show how the importer takes absent values.
const QByteArray OldTable =
    "CREATE TABLE ARHSETTING (ID INTEGER, IDPARENT INTEGER, IFGroup INTEGER, NameBase TEXT, Go_Active "
    "INTEGER,"
    " Variant_Arhive INTEGER, VarDayArh INTEGER, ListDayWeek INTEGER, ArhivInTime INTEGER,"
    " ArhivAfterLoadDelay INTEGER, MaxCountArhiv INTEGER, PrefNameArh TEXT, PostNameArh INTEGER, DirArhiv "
    "TEXT,"
    " Copy_Arhiv INTEGER, ListDublArhiv TEXT, Base1C INTEGER, Ver1C INTEGER, Exe1C TEXT, File1C TEXT, Usr1C "
    "TEXT,"
    " Pwd1C TEXT, Var1C8 INTEGER, Srvr1C TEXT, Ref1C TEXT, WinUser1C8 INTEGER, FileBase INTEGER, DirBase "
    "TEXT,"
    " File_Recurs INTEGER, FileMask TEXT, NotFileMask TEXT, SQLBase INTEGER, SQL_Host TEXT, SQL_User TEXT,"
    " SQL_Pass TEXT, SQL_Base TEXT)";
// Common settings as name and value pairs. The values are texts even for switches and numbers,
// such as '1' or '5'.
const QByteArray GlobTable = "CREATE TABLE GLOBSET (name TEXT, Val TEXT)";

} // namespace

// The settings of the earlier version brought into the store.
class TestSettingsImport final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void filesThatAreNoSettings_data();
    void filesThatAreNoSettings();
    void wholeImport();
    void withoutGroups();
    void groupsNamingEachOtherStayInTheTree();
    void oldTexts_data();
    void oldTexts();
    void windowsPathsComeInInactive_data();
    void windowsPathsComeInInactive();
    void commonWindowsFolderStopsEveryTask();

private:
    // The result is dereferenced without a look, so the name must be in the store. Names are also
    // expected to be unique within a test, as only one row is read.
    StoreRow task(const QString& name)
    {
        return *m_dm->store().queryOne(u"SELECT * FROM tasks WHERE name = :n"_s, {{u"n"_s, name}});
    }
    // A placeholder can't stand for a table name in SQL, so the name is joined into the statement;
    // the callers pass fixed names. The id is that of the row in tasks, not of the settings row
    // itself.
    StoreRow settings(const QString& table, qint64 id)
    {
        return *m_dm->store().queryOne(u"SELECT * FROM "_s + table + u" WHERE idtask = :id"_s,
                                       {{u"id"_s, id}});
    }
    qsizetype taskCount() { return m_dm->store().query(u"SELECT id FROM tasks"_s).size(); }

    // One folder serves the whole run, so each test or data row needs its own file name: CREATE
    // TABLE would fail in a file left by an earlier one.
    QTemporaryDir m_dir;
    std::unique_ptr<TDM> m_dm;
};

// Qt Test calls this before each test function and again for each data row, so tasks imported by
// one row are never seen by the next.
void TestSettingsImport::init()
{
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
}

// Destroys the TDM before the next init() removes the database file it has open.
void TestSettingsImport::cleanup()
{
    m_dm.reset();
}

void TestSettingsImport::filesThatAreNoSettings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("second"); // the log line after "Начало импорта."
    // The only message that carries the path; the test puts it in place of %1. No file is created
    // for this kind.
    QTest::newRow("missing") << u"missing"_s << u"Файл настроек %1 не существует"_s;
    QTest::newRow("not SQLite") << u"text"_s << u"Ошибка открытия файла настроек!\n"_s;
    QTest::newRow("another program's SQLite file") << u"foreign"_s << u"Ошибка открытия файла настроек!\n"_s;
    QTest::newRow("damaged settings file") << u"damaged"_s << u"Ошибка открытия файла настроек!\n"_s;
    QTest::newRow("settings as a view without end") << u"endless"_s << u"Ошибка открытия файла настроек!\n"_s;
}

void TestSettingsImport::filesThatAreNoSettings()
{
    QFETCH(QString, kind);
    QFETCH(QString, second);
    const QString path = m_dir.filePath(kind + u".db"_s);
    if (kind == u"text") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("these are no settings\n");
    } else if (kind == u"foreign") {
        QVERIFY(writeOldFile(path, {"CREATE TABLE t (x)"}));
    } else if (kind == u"endless") {
        // The view has the right name and columns, but its ID runs 1, 2, 3 and on without end. A
        // check of names alone would let it through, and reading all its rows would never return.
        QVERIFY(writeOldFile(path, {"CREATE VIEW ARHSETTING AS WITH RECURSIVE c(ID) AS (SELECT 1 UNION ALL "
                                    "SELECT ID + 1 FROM c) SELECT ID, 0 AS IDPARENT, 'x' AS NameBase FROM c",
                                    GlobTable}));
    } else if (kind == u"damaged") {
        // A settings file whose schema page was overwritten.
        QVERIFY(writeOldFile(path, {"CREATE TABLE ARHSETTING (ID INTEGER, IDPARENT INTEGER, NameBase TEXT)",
                                    GlobTable, "INSERT INTO ARHSETTING VALUES (1, 0, 'База')"}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The SQLite file header takes the first 100 bytes and stays whole, so the file still
        // looks like a database. What follows it on the first page is the root of the schema
        // table, and bytes 100 to 3099 of it are lost.
        file.seek(100);
        file.write(QByteArray(3000, '\x5a'));
    }
    const qsizetype before = taskCount();
    const QStringList log = ImportOldSettings(*m_dm, path);
    // Start, one error and end: the closing line is written even when the import gives up.
    QCOMPARE(log.size(), 3);
    QCOMPARE(log.first(), u"Начало импорта."_s);
    // Only the beginning is compared, so the error line may go on with details after the fixed
    // text.
    QVERIFY2(log[1].startsWith(second.contains(u"%1"_s) ? second.arg(path) : second), qPrintable(log[1]));
    QCOMPARE(log.last(), u"Конец импорта."_s);
    QCOMPARE(taskCount(), before); // the store as it was
}

void TestSettingsImport::wholeImport()
{
    // The rows form one group (10), a task in it (11), a task whose parent is that task (12) and a
    // task whose parent does not exist (13). Together they cover the three ways a parent can be
    // resolved.
    const QString path = m_dir.filePath(u"init.db"_s);
    // The name is given as a hex blob cast to TEXT, which stores the CP1251 bytes unchanged.
    // Written as a plain literal in this source, it would be UTF-8 and the decoding would go
    // untested.
    QByteArray cp1251Name =
        "INSERT INTO ARHSETTING (ID, IDPARENT, IFGroup, NameBase, Go_Active, Variant_Arhive, VarDayArh,"
        " ListDayWeek, ArhivInTime, MaxCountArhiv, PrefNameArh, DirArhiv, Copy_Arhiv, Base1C, FileBase,"
        " DirBase, FileMask, NotFileMask, SQLBase, SQL_Host, SQL_User, SQL_Pass, SQL_Base) VALUES"
        " (11, 10, 0, CAST(X'" +
        EncodeCp1251(u"Файлы офиса"_s).toHex() +
        "' AS TEXT), 1, 1, 2, 65, 3725, 5, 'office', '/old/arh', 0, 0, 1, '/srv/docs', '*.doc;*.xls',"
        " '*.tmp', 0, '', '', '', '')";
    // The values in GLOBSET apply to all tasks and override some of their own. The mail switch is
    // written as ' 1 ' to show that spaces around a value don't turn it off.
    QVERIFY(writeOldFile(
        path,
        {OldTable, GlobTable,
         "INSERT INTO ARHSETTING (ID, IDPARENT, IFGroup, NameBase) VALUES (10, 0, 1, 'Офис')", cp1251Name,
         "INSERT INTO ARHSETTING (ID, IDPARENT, IFGroup, NameBase, Go_Active, Variant_Arhive, VarDayArh,"
         " ArhivInTime, Base1C, Ver1C, Exe1C, Var1C8, Srvr1C, Ref1C, Usr1C, Pwd1C) VALUES"
         " (12, 11, 0, 'Бухгалтерия 8', 1, 1, 1, 0, 1, 1, 'C:\\1cv8\\bin\\1cv8.exe', 1, 'app01', 'buh', "
         "'Админ',"
         " 'тайна')",
         "INSERT INTO ARHSETTING (ID, IDPARENT, IFGroup, NameBase, Variant_Arhive, ArhivAfterLoadDelay, "
         "Base1C)"
         " VALUES (13, 99, 0, 'После загрузки', 0, 120, 0)",
         "INSERT INTO GLOBSET VALUES ('CompressArhive', '5')",
         "INSERT INTO GLOBSET VALUES ('UsePasswordArhive', '1')",
         "INSERT INTO GLOBSET VALUES ('PasswordArhive', 'zip-secret')",
         "INSERT INTO GLOBSET VALUES ('UseCommonFolderArhive', '1')",
         "INSERT INTO GLOBSET VALUES ('CommonFolderArhive', '/srv/backup')",
         "INSERT INTO GLOBSET VALUES ('UseCommonDublFolderArhive', '1')",
         "INSERT INTO GLOBSET VALUES ('CommonDublFolderArhive', '/mnt/a;/mnt/b')",
         "INSERT INTO GLOBSET VALUES ('UseMailReport', ' 1 ')",
         "INSERT INTO GLOBSET VALUES ('MailHost', 'smtp.example.org')",
         "INSERT INTO GLOBSET VALUES ('MailPassword', 'mail-secret')"}));
    const QStringList log = ImportOldSettings(*m_dm, path);
    // The whole list is compared, so order matters and any additional line fails the test. The
    // line on the Windows path names only task 12; the lines on the report task and the schedules
    // follow after the tasks.
    QCOMPARE(
        log,
        (QStringList{
            u"Начало импорта."_s,
            u"Задача \"Бухгалтерия 8\" импортирована неактивной: путь Windows \"C:\\1cv8\\bin\\1cv8.exe\". "
            u"Проверьте пути задачи и включите её."_s,
            u"!!! Алгоритм отправки отчетов изменен."_s, u"Создана задача \"Отправка отчетов\"."_s,
            u"Окончательную настройку задачи \"Отправка отчетов\" произведите вручную."_s,
            u"!!! Внимание! Задачи с расписанием \"Указать дни месяца\" переведены в \"Ежедневно\"."_s,
            u"Проверьте и проведите окончательную настройку расписания вручную."_s, u"Конец импорта."_s}));

    // The group, and a file archive inside it: weekly on Sunday and Saturday at 01:02:05.
    const StoreRow office = task(u"Офис"_s);
    QVERIFY(office.boolean(u"isgroup"_s));
    const StoreRow files = task(u"Файлы офиса"_s); // the CP1251 name read as such
    QCOMPARE(files.integer(u"idparent"_s), office.integer(u"id"_s));
    QCOMPARE(files.integer(u"typetask"_s), 1);
    QCOMPARE(files.integer(u"periodicity"_s), 2);
    // The old file counts seconds from midnight: 3725 is 3600 + 2 * 60 + 5.
    QCOMPARE(files.time(u"time_start"_s), QTime(1, 2, 5));
    // The old value 65 is 1 + 64, bits 0 and 6 of a week that begins with Sunday. The store counts
    // from Monday, so Sunday becomes Weekday_7 and Saturday Weekday_6; reading bit 0 as day 1
    // would give Monday and Sunday instead.
    QStringList days;
    for (int day = 1; day <= 7; ++day)
        if (files.boolean(u"Weekday_%1"_s.arg(day)))
            days << QString::number(day);
    QCOMPARE(days, (QStringList{u"6"_s, u"7"_s}));
    QCOMPARE(files.text(u"Arhive_Path"_s), u"/srv/backup"_s); // the common folder wins
    const StoreRow common = settings(u"taskarhcomon"_s, files.integer(u"id"_s));
    QCOMPARE(common.integer(u"ZIP_CompressLevel"_s), 2); // 5 is no level
    // password() gives the plain text back, while text() gives the column as stored. The pair of
    // checks shows that the password survives the import and that it is not kept readable.
    QCOMPARE(common.password(u"ZIP_Password"_s), u"zip-secret"_s);
    QVERIFY(!common.text(u"ZIP_Password"_s).contains(u"secret"_s));
    QStringList masks;
    for (const StoreRow& row :
         m_dm->store().query(u"SELECT name FROM filemaskinclude WHERE idtaskarhcomon = :c ORDER BY id"_s,
                             {{u"c"_s, common.integer(u"id"_s)}}))
        masks << row.text(u"name"_s);
    // The old list '*.doc;*.xls' is split at the semicolon into one row for each mask, and
    // ordering by id shows that their order is kept.
    QCOMPARE(masks, (QStringList{u"*.doc"_s, u"*.xls"_s}));
    // The task itself has Copy_Arhiv 0 and no list of its own. Both rows come from the common
    // setting '/mnt/a;/mnt/b', which applies all the same.
    QCOMPARE(m_dm->store()
                 .query(u"SELECT name FROM arhivepathcopy WHERE idtask = :id"_s,
                        {{u"id"_s, files.integer(u"id"_s)}})
                 .size(),
             2);

    // The 1C:Enterprise 8 task: its old parent is a task, so it stays under the root.
    const StoreRow buh = task(u"Бухгалтерия 8"_s);
    QCOMPARE(buh.integer(u"idparent"_s), 1);
    QCOMPARE(buh.integer(u"typetask"_s), 2);
    QCOMPARE(buh.integer(u"periodicity"_s), 1);
    QVERIFY(!buh.boolean(u"active"_s)); // its program is a Windows one
    // One task with a Windows path doesn't switch off the others of the same file.
    QVERIFY(files.boolean(u"active"_s));
    const StoreRow onec = settings(u"taskbackup1c"_s, buh.integer(u"id"_s));
    // Var1C8 was 1, the server kind of infobase, so the server name from Srvr1C is the one that
    // counts.
    QCOMPARE(onec.integer(u"v8VariantBase"_s), 1);
    QCOMPARE(onec.text(u"v8NameServer"_s), u"app01"_s);
    // A Cyrillic password, so the coding has to keep more than ASCII.
    QCOMPARE(onec.password(u"v8Password"_s), u"тайна"_s);
    QVERIFY(!onec.text(u"v8Password"_s).contains(u"тайна"_s));

    // After the system starts, once a day; a parent that is not there leaves it under the root.
    const StoreRow afterBoot = task(u"После загрузки"_s);
    // Variant_Arhive 0 is the start after loading. The delay of 120 seconds is kept in time_start,
    // where it reads as 00:02 and means a span, not an hour of the day.
    QCOMPARE(afterBoot.integer(u"periodicity"_s), 4);
    QVERIFY(afterBoot.boolean(u"OnceAtDay"_s));
    QCOMPARE(afterBoot.time(u"time_start"_s), QTime(0, 2));
    QCOMPARE(afterBoot.integer(u"idparent"_s), 1);

    // This task has no row in ARHSETTING: the importer makes it from the mail values in GLOBSET,
    // and its name is the one given in the log.
    const StoreRow report = task(u"Отправка отчетов"_s);
    QCOMPARE(report.integer(u"typetask"_s), 5);
    const StoreRow mail = settings(u"tasksendreport"_s, report.integer(u"id"_s));
    QCOMPARE(mail.text(u"MailHost"_s), u"smtp.example.org"_s);
    QCOMPARE(mail.password(u"MailPassword"_s), u"mail-secret"_s);
}

// A file whose table has no IFGroup column is still a settings file, and its rows are all plain
// tasks. The second names the first as its parent, but a task can't hold others, so both end under
// the root and nothing is logged about it.
void TestSettingsImport::withoutGroups()
{
    const QString path = m_dir.filePath(u"nogroups.db"_s);
    QVERIFY(writeOldFile(path, {"CREATE TABLE ARHSETTING (ID INTEGER, IDPARENT INTEGER, NameBase TEXT)",
                                GlobTable, "INSERT INTO ARHSETTING VALUES (1, 0, 'Первая')",
                                "INSERT INTO ARHSETTING VALUES (2, 1, 'Вторая')"}));
    const QStringList log = ImportOldSettings(*m_dm, path);
    QCOMPARE(log, (QStringList{u"Начало импорта."_s, u"Конец импорта."_s}));
    for (const QString& name : {u"Первая"_s, u"Вторая"_s}) {
        QVERIFY(!task(name).boolean(u"isgroup"_s));
        QCOMPARE(task(name).integer(u"idparent"_s), 1);
    }
}

// Groups 1 and 2 are each other's parent, and group 3 is its own. Taken over as they stand, such
// links would form rings cut off from the root, and the tasks in them could not be reached in the
// tree.
void TestSettingsImport::groupsNamingEachOtherStayInTheTree()
{
    const QString path = m_dir.filePath(u"loop.db"_s);
    QVERIFY(writeOldFile(
        path,
        {"CREATE TABLE ARHSETTING (ID INTEGER, IDPARENT INTEGER, IFGroup INTEGER, NameBase TEXT)", GlobTable,
         "INSERT INTO ARHSETTING VALUES (1, 2, 1, 'А')", "INSERT INTO ARHSETTING VALUES (2, 1, 1, 'Б')",
         "INSERT INTO ARHSETTING VALUES (3, 3, 1, 'Сама себе')"}));
    const QStringList log = ImportOldSettings(*m_dm, path);
    QVERIFY(log.contains(u"Ошибка записи родителя! группы ссылаются друг на друга"_s));
    QVERIFY(log.contains(u"Ошибка записи родителя! группа ссылается сама на себя"_s));
    // Every new row is reached from the root.
    for (const QString& name : {u"А"_s, u"Б"_s, u"Сама себе"_s}) {
        // Climbs from parent to parent until the root. The limit of ten steps ends the loop if a
        // ring is left, and the check after it then fails instead of the test hanging.
        qint64 node = task(name).integer(u"id"_s);
        for (int step = 0; step < 10 && node != 1; ++step)
            node = m_dm->store()
                       .queryOne(u"SELECT idparent FROM tasks WHERE id = :id"_s, {{u"id"_s, node}})
                       ->integer(u"idparent"_s);
        QVERIFY2(node == 1, qPrintable(name));
    }
}

// Old texts carry no mark of their encoding, so it has to be told from the bytes. Being valid
// UTF-8 is not proof enough: "Сё" in CP1251 is D1 B8, which is also the UTF-8 form of U+0478, a
// letter of old Cyrillic. The rows hold such words together with true UTF-8, so that a rule made
// stricter for one side shows its harm on the other.
void TestSettingsImport::oldTexts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // CP1251 words that are well-formed UTF-8 of characters no Russian text holds.
    for (const QString& word : {u"Сё"_s, u"Её"_s, u"ЕЁ"_s, u"ВЁ"_s, u"ОЁ"_s, u"Пё"_s, u"\\\\SRV\\Сё"_s})
        QTest::addRow("CP1251 %s, UTF-8 by accident", qPrintable(word)) << EncodeCp1251(word) << word;
    QTest::newRow("CP1251 sentence") << EncodeCp1251(u"Архивы «Бухгалтерии» №2 — ежедневно"_s)
                                     << u"Архивы «Бухгалтерии» №2 — ежедневно"_s;
    QTest::newRow("CP1251 Windows path") << EncodeCp1251(u"D:\\Базы\\Склад 1С"_s) << u"D:\\Базы\\Склад 1С"_s;
    QTest::newRow("UTF-8 word") << u"Бухгалтерия"_s.toUtf8() << u"Бухгалтерия"_s;
    // The counterpart of the first CP1251 row: the same word from its four UTF-8 bytes, D0 A1 D1
    // 91, must come out the same.
    QTest::newRow("UTF-8 of the short word") << u"Сё"_s.toUtf8() << u"Сё"_s;
    // The two bytes D1 91 would also be readable as CP1251, as "С" and an opening quotation mark,
    // so here UTF-8 has to win.
    QTest::newRow("UTF-8 single letter") << u"ё"_s.toUtf8() << u"ё"_s;
    QTest::newRow("UTF-8 with typography") << u"Ёлка «Зима» — №1…"_s.toUtf8() << u"Ёлка «Зима» — №1…"_s;
    QTest::newRow("UTF-8 Ukrainian") << u"Її ґанок"_s.toUtf8() << u"Її ґанок"_s;
    QTest::newRow("UTF-8 path") << u"/srv/Архив/2024"_s.toUtf8() << u"/srv/Архив/2024"_s;
    // Accented Latin letters count as plausible text too: "é" is C3 A9, which CP1251 would show as
    // "Г©".
    QTest::newRow("UTF-8 Latin letters with marks")
        << u"/home/José/Müller"_s.toUtf8() << u"/home/José/Müller"_s;
    QTest::newRow("ASCII") << QByteArray("C:\\Arh\\*.dbf") << u"C:\\Arh\\*.dbf"_s;
    // QCOMPARE takes a null and an empty QString as equal, so either result passes.
    QTest::newRow("empty") << QByteArray() << QString();
    // A C1 control, which is no text; 0x98 has no CP1251 character either, so UTF-8 it stays.
    QTest::newRow("neither") << QByteArray("\xC2\x98") << QString(QChar(0x98));
}

void TestSettingsImport::oldTexts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(DecodeOldText(bytes), text);
}

void TestSettingsImport::windowsPathsComeInInactive_data()
{
    // The columns and values of one old task, active and on the days of the week, beside the ones
    // every row has; and the Windows path named in the log, empty when the task stays active.
    QTest::addColumn<QByteArray>("columns");
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QString>("windowsPath");
    // A mask that holds a path of its own is fine as long as the path is not a Windows one.
    QTest::newRow("paths of this system")
        << QByteArray("DirArhiv, FileBase, DirBase, FileMask")
        << QByteArray("'/srv/arh', 1, '/srv/docs', '*.doc;/srv/x/*'") << QString();
    QTest::newRow("archive folder on a drive")
        << QByteArray("DirArhiv") << QByteArray("'C:\\Arh'") << u"C:\\Arh"_s;
    // A small drive letter and forward slashes count as well. The spaces around the value are gone
    // from the path named in the log.
    QTest::newRow("archive folder with slashes")
        << QByteArray("DirArhiv") << QByteArray("' d:/arh '") << u"d:/arh"_s;
    // The list is looked through entry by entry: the first folder is fine, and only the second, on
    // a share, is named in the log.
    QTest::newRow("copy folder on a share")
        << QByteArray("DirArhiv, Copy_Arhiv, ListDublArhiv")
        << QByteArray("'/srv/arh', 1, '/mnt/a;\\\\nas\\arh'") << u"\\\\nas\\arh"_s;
    // A path the task doesn't use is no reason to stop it, so folders are looked at only where
    // their switch is on; here Copy_Arhiv is 0.
    QTest::newRow("copies switched off") << QByteArray("DirArhiv, Copy_Arhiv, ListDublArhiv")
                                         << QByteArray("'/srv/arh', 0, 'C:\\Copy'") << QString();
    QTest::newRow("source folder") << QByteArray("DirArhiv, FileBase, DirBase")
                                   << QByteArray("'/srv/arh', 1, 'D:\\Docs'") << u"D:\\Docs"_s;
    // The same for the source folder, with FileBase 0.
    QTest::newRow("source folder of a task without files")
        << QByteArray("DirArhiv, FileBase, DirBase") << QByteArray("'/srv/arh', 0, 'D:\\Docs'") << QString();
    QTest::newRow("include mask with a drive")
        << QByteArray("DirArhiv, FileBase, DirBase, FileMask")
        << QByteArray("'/srv/arh', 1, '/srv/docs', '*.doc;C:\\Temp\\*.tmp'") << u"C:\\Temp\\*.tmp"_s;
    // The program path is fine here, so it is the infobase folder in File1C that stops the task.
    QTest::newRow("1C 7.7 infobase") << QByteArray("DirArhiv, Base1C, Ver1C, Exe1C, File1C")
                                     << QByteArray("'/srv/arh', 1, 0, '/opt/1cv7/1cv7s.exe', 'D:\\Base77'")
                                     << u"D:\\Base77"_s;
    // With Var1C8 0 the infobase is a folder, and File1C counts; the next row differs in Var1C8 1,
    // where a server is used and the folder left there has no effect.
    QTest::newRow("1C 8 file infobase on a share")
        << QByteArray("DirArhiv, Base1C, Ver1C, Exe1C, Var1C8, File1C")
        << QByteArray("'/srv/arh', 1, 1, '/opt/1cv8/x86_64/8.3.24.1467/1cv8', 0, '\\\\srv\\1c\\buh'")
        << u"\\\\srv\\1c\\buh"_s;
    QTest::newRow("1C 8 server infobase ignores the folder")
        << QByteArray("DirArhiv, Base1C, Ver1C, Exe1C, Var1C8, File1C")
        << QByteArray("'/srv/arh', 1, 1, '/opt/1cv8/x86_64/8.3.24.1467/1cv8', 1, 'C:\\Old'") << QString();
    // A drive is a letter and a colon at the very start of the path, not such a pair further on.
    QTest::newRow("a colon that is no drive")
        << QByteArray("DirArhiv") << QByteArray("'/srv/a:b'") << QString();
}

void TestSettingsImport::windowsPathsComeInInactive()
{
    QFETCH(QByteArray, columns);
    QFETCH(QByteArray, values);
    QFETCH(QString, windowsPath);
    // Removing the program's log first lets the count below cover this data row alone.
    QFile::remove(LogFile());
    // Only the presence of the flag file matters, so it is left empty. It is removed straight
    // after the import, because a failed comparison leaves the function at once and would leave
    // the flag for later tests.
    QFile flag(DebugFlagFile());
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    // The task's name in CP1251 that is UTF-8 by accident, read back as the old version wrote it.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".db"_s);
    // The row's columns and values are joined to the fixed ones as text, so both lists must agree
    // in number and order.
    QVERIFY(writeOldFile(path, {OldTable, GlobTable,
                                "INSERT INTO ARHSETTING (ID, IDPARENT, IFGroup, NameBase, Go_Active, "
                                "Variant_Arhive, ListDayWeek, " +
                                    columns + ") VALUES (1, 0, 0, CAST(X'" + EncodeCp1251(u"Сё"_s).toHex() +
                                    "' AS TEXT), 1, 1, 2, " + values + ")"}));
    const QStringList log = ImportOldSettings(*m_dm, path);
    QFile::remove(DebugFlagFile());

    // The lookup by name is a check too: with the name decoded wrongly, there would be no such
    // task.
    QCOMPARE(task(u"Сё"_s).boolean(u"active"_s), windowsPath.isEmpty());
    const QString line =
        u"Задача \"Сё\" импортирована неактивной: путь Windows \"%1\". Проверьте пути задачи и "
        u"включите её."_s.arg(windowsPath);
    QStringList expected{u"Начало импорта."_s, u"Конец импорта."_s};
    // The line on the path stands between the start and end lines; without a Windows path nothing
    // is reported.
    if (!windowsPath.isEmpty())
        expected.insert(1, line);
    QCOMPARE(log, expected);
    QFile programLog(LogFile());
    // A log that can't be opened reads as empty, which suits the rows that expect no line and
    // fails those that expect one.
    const QString written =
        programLog.open(QIODevice::ReadOnly) ? QString::fromUtf8(programLog.readAll()) : QString();
    QCOMPARE(written.count(u"импортирована неактивной"_s), windowsPath.isEmpty() ? 0 : 1);
    if (!windowsPath.isEmpty())
        QVERIFY2(written.contains(line), qPrintable(written));
}

// Neither task has a folder of its own, but the common folder is a share and becomes the archive
// folder of both. The group has no archive, so it must not be reported.
void TestSettingsImport::commonWindowsFolderStopsEveryTask()
{
    const QString path = m_dir.filePath(u"common.db"_s);
    QVERIFY(writeOldFile(path,
                         {OldTable, GlobTable,
                          "INSERT INTO ARHSETTING (ID, IDPARENT, IFGroup, NameBase) VALUES (1, 0, 1, 'Офис')",
                          "INSERT INTO ARHSETTING (ID, IDPARENT, IFGroup, NameBase, Go_Active) VALUES "
                          "(2, 1, 0, 'Первая', 1)",
                          "INSERT INTO ARHSETTING (ID, IDPARENT, IFGroup, NameBase, Go_Active) VALUES "
                          "(3, 1, 0, 'Вторая', 0)",
                          "INSERT INTO GLOBSET VALUES ('UseCommonFolderArhive', '1')",
                          "INSERT INTO GLOBSET VALUES ('CommonFolderArhive', '\\\\backup\\arh')"}));
    // SQLite gives backslashes in a literal no special meaning, so the path is stored as
    // \\backup\arh and logged in that form.
    const QStringList log = ImportOldSettings(*m_dm, path);
    // One line for each task, the one that was off as well: its folder needs the same care.
    QCOMPARE(log.filter(u"импортирована неактивной: путь Windows \"\\\\backup\\arh\""_s).size(), 2);
    QVERIFY(log.filter(u"Офис"_s).isEmpty());
    QVERIFY(!task(u"Первая"_s).boolean(u"active"_s));
    QVERIFY(!task(u"Вторая"_s).boolean(u"active"_s));
}

// The class with Q_OBJECT stands in a .cpp file, so its meta-object code is included below, after
// the full class.
MSTOWLY_TEST_MAIN(TestSettingsImport)
#include "tst_settingsimport.moc"
