/*
 * Exercises the SQLite store end to end: laying the file down, opening it, adding columns to older
 * files, typed inserts and reads, password encoding, refusal of wrong values, locking and
 * transactions. The tests build their own store, either through StoreFixture or with LayDownStore
 * in a temporary folder, so no test relies on rows left by another. Values go in as typed Qt
 * values through insert() and update() and come back as StoreRow, where text() shows the stored
 * form and the typed getters decode it; many checks compare the two. Refusals are expected as
 * StoreError, told apart by kind or text.
 */
#include <sqlite3.h>

#include <thread>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "shared/PasswordCodec.h"
#include "shared/Store.h"
#include "shared/StoreInstaller.h"
#include "shared/StoreSchema.h"
#include "StoreFixture.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// The store's tables and columns as the system's documentation lists them, written out here
// independently of schema.sql.
const QList<std::pair<QString, QString>> ExpectedTables = {
    {u"tasks"_s, u"id idparent name isgroup typetask active periodicity time_start repeat repeat_time_stop "
                 u"repeat_variant "
                 "repeat_value Weekday_1 Weekday_2 Weekday_3 Weekday_4 Weekday_5 Weekday_6 Weekday_7 Month_1 "
                 "Month_2 Month_3 "
                 "Month_4 Month_5 Month_6 Month_7 Month_8 Month_9 Month_10 Month_11 Month_12 Month_Day "
                 "OnceAtDay Arhive_Path "
                 "Arhive_CopyArhiv Arhive_MaxCount Arhive_PrefixName Arhive_PostfixName CommandPre "
                 "CommandPost MaxWorkControl "
                 "MaxWork_HH MaxWork_MM VerifyRestore"_s},
    {u"taskarhcomon"_s,
     u"id idtask File_Arhive File_PathBase File_Recurs SQL_Arhive SQL_Server_Type SQL_Server SQL_Authorise "
     u"SQL_User "
     "SQL_Pass SQL_Base SQL_VarBackup PGRES_pg_dump PGRES_Server PGRES_Port PGRES_User PGRES_Pass PGRES_Base "
     "PGRES_Format ZIP_CompressLevel ZIP_UsePassword ZIP_Password ZIP_EncryptionMethod"_s},
    {u"filemaskinclude"_s, u"id idtaskarhcomon name"_s},
    {u"filemaskexclude"_s, u"id idtaskarhcomon name"_s},
    {u"taskbackup1c"_s,
     u"id idtask v8FileExe v8VariantBase v8PathBase v8NameServer v8NameBase v8User v8Password v8WinAuthorize "
     "v8CodePermit v8TerminateUsers v8TerminateVar v8ServerPort v8NameAdminClusters v8PassAdminClusters "
     "v8TerminateCodePermit v8RasAddress v7FileExe v7PathBase v7User v7Password"_s},
    {u"taskrepair1c"_s,
     u"id idtask v8FileExe v8VariantBase v8PathBase v8NameServer v8NameBase v8User v8Password v8WinAuthorize "
     "v8CodePermit v8TerminateUsers v8TerminateVar v8ServerPort v8NameAdminClusters v8PassAdminClusters "
     "v8TerminateCodePermit v8RasAddress v7FileExe v7PathBase v7User v7Password v8ReIndex v8LogIntegrity "
     "v8LogAndRefsIntegrity "
     "v8RecalcTotals v8IBCompression v8Rebuild v8TestAndRapairAction v8BadRefAction v8BadDataAction "
     "v8TimeLimit "
     "v8TimeLimit_hhh v8TimeLimit_mm v7PhysicalIntegrity v7Reindex v7LogicalIntegrity v7RecalcSecondaries "
     "v7RecalcTotals v7Pack v7RepairAction v7UnresolvedAction v7ReconstructAction"_s},
    {u"taskcallproc1c"_s,
     u"id idtask v8FileExe v8VariantBase v8PathBase v8NameServer v8NameBase v8User v8Password v8WinAuthorize "
     "v8CodePermit v8TerminateUsers v8TerminateVar v8ServerPort v8NameAdminClusters v8PassAdminClusters "
     "v8TerminateCodePermit v8RasAddress v8VariantProc v8Parameter v8UpdateDBCfg v8TerminateMoment "
     "v8ProcessorFile"_s},
    {u"taskaddcopying"_s,
     u"id idtask idtasksource typecopy ftp_server ftp_port ftp_user ftp_pass ftp_path ftp_passive ftp_proxy "
     "ftp_proxy_server ftp_proxy_port ftp_proxy_user ftp_proxy_pass"_s},
    {u"taskcommands"_s, u"id idtask SQL_Server SQL_Authorise SQL_User SQL_Pass SQL_Base"_s},
    {u"commandsdetails"_s, u"id sort idtaskcommands name typecommand textcommand"_s},
    {u"tasksendreport"_s,
     u"id idtask DaysAmount MailHost MailPort MailUsername MailPassword MailFrom MailTo MailSubject UseConnectSSL"_s},
    {u"sendreportdetails"_s, u"id idtasksendreport idtask typesendreport Active"_s},
    {u"arhivepathcopy"_s, u"id idtask name"_s},
    {u"templatemask"_s, u"id name mask"_s},
    {u"sysvars"_s, u"name valbool valint valstr"_s},
    {u"nexttasks"_s,
     u"idtask guid_task nametask datetime_start datetime_start_str datetime_last datetime_last_str statuswork"_s},
    {u"onlyonetasks"_s, u"idtask datetime_start"_s},
    {u"journal"_s, u"idtask MessageDateTime standby Message MessageFull"_s},
    {u"arhivefile"_s, u"idtask FileName FileDateTime standby FileFullPath"_s},
    {u"clientsmslot"_s, u"Slot client"_s},
};

// Gives the whole content, or an empty array if the file cannot be opened. A missing file and an
// empty one therefore look the same, so callers that care must also check that the file exists.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Holds the store's write lock from a connection of its own for `ms`, then lets go.
void holdWriteLock(const QString& path, int ms, std::atomic<bool>& holding)
{
    // This uses the raw SQLite API, so the lock belongs to a connection that shares nothing with
    // the Store under test.
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write. The inserted row is committed later, and the caller counts it to see that this
    // transaction went through.
    sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO clientsmslot (Slot, client) VALUES ('lock', 9);", nullptr,
                 nullptr, nullptr);
    // Set only after the transaction has begun, so a thread that waits for this flag starts its
    // own write while the lock is held.
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

// Qt Test runs the private slots in the order of declaration and feeds a slot from the one of the
// same name ending in _data, once per row. A new test only has to be declared here and defined
// below.
class TestStore final : public QObject
{
    Q_OBJECT

private slots:
    void laidDownStoreHasExactlyTheTables();
    void schemaReadsTheLogicalTypes();
    void laidDownStoreUsesWal();
    void layingDownNeverTouchesAnExistingFile();
    void layingDownCommand();
    void openFailures_data();
    void openFailures();
    void olderStoreGainsTheLaterColumns();
    void insertDefaults();
    void nullsReadAsZeroFalseEmpty();
    void valuesRoundTrip();
    void booleanQueriesCountTasksAndGroups();
    void zeroDateTimeSortsFirst();
    void passwordsAreStoredEncoded();
    void outsideTextIsNeverSql();
    void programFaultsAreRefused_data();
    void programFaultsAreRefused();
    void writerWaitsForAnotherConnectionsLock();
    void readersAreNotBlockedByAWriter();
    void transactionRollsBackOnError();
};

void TestStore::laidDownStoreHasExactlyTheTables()
{
    StoreFixture fixture;
    // SQLite keeps its own tables under names that begin with sqlite_, and these are filtered out
    // so that only the schema's tables are compared.
    const QList<StoreRow> tables = fixture.store().query(
        u"SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"_s);
    QStringList actualTables;
    for (const StoreRow& row : tables)
        actualTables << row.text(u"name"_s);
    QStringList expectedTables;
    for (const auto& [table, columns] : ExpectedTables)
        expectedTables << table;
    // The query returns names in binary order, and sort() compares code units. For these lowercase
    // ASCII names the two orders agree, so the lists can be compared item by item.
    expectedTables.sort();
    QCOMPARE(actualTables, expectedTables);

    for (const auto& [table, columns] : ExpectedTables) {
        QStringList actual;
        for (const StoreRow& row :
             fixture.store().query(u"SELECT name FROM pragma_table_info(:t)"_s, {{u"t"_s, table}}))
            actual << row.text(u"name"_s);
        QCOMPARE(actual, columns.split(QLatin1Char(' ')));
    }
}

void TestStore::schemaReadsTheLogicalTypes()
{
    // The upper-case name shows that the table lookup ignores case. QVERIFY leaves the test on a
    // null result, so the pointer can be used in the lines after it.
    const TableInfo* tasks = StoreSchema::Table(u"TASKS"_s);
    QVERIFY(tasks);
    QCOMPARE(tasks->column(u"isgroup"_s)->type, ColumnType::Boolean);
    QCOMPARE(tasks->column(u"time_start"_s)->type, ColumnType::Time);
    QCOMPARE(tasks->column(u"CommandPre"_s)->type, ColumnType::Memo);
    QCOMPARE(StoreSchema::Table(u"nexttasks"_s)->column(u"datetime_start"_s)->type, ColumnType::DateTime);
    QCOMPARE(StoreSchema::Table(u"taskaddcopying"_s)->column(u"ftp_proxy_pass"_s)->type,
             ColumnType::Password);
    QCOMPARE(StoreSchema::Table(u"sysvars"_s)->column(u"valstr"_s)->type, ColumnType::Text);
    // A table that the schema does not know gives a null pointer, not an exception.
    QVERIFY(!StoreSchema::Table(u"base1c"_s));

    // Every text-like column keeps TEXT affinity: a secret of digits keeps its leading zeros.
    StoreFixture fixture;
    // With INTEGER affinity SQLite would turn "0025" into 25, and the zeros would be lost before
    // the value is read back.
    const qint64 id = fixture.store().insert(u"tasksendreport"_s, {{u"MailPort"_s, u"0025"_s}});
    QCOMPARE(fixture.store()
                 .queryOne(u"SELECT MailPort FROM tasksendreport WHERE id = :id"_s, {{u"id"_s, id}})
                 ->text(u"MailPort"_s),
             u"0025"_s);
}

void TestStore::laidDownStoreUsesWal()
{
    StoreFixture fixture;
    QCOMPARE(fixture.store().queryOne(u"PRAGMA journal_mode"_s)->text(u"journal_mode"_s), u"wal"_s);
}

void TestStore::layingDownNeverTouchesAnExistingFile()
{
    StoreFixture fixture;
    // The row makes this store differ from a freshly laid down one, so replacing it with an empty
    // store would show up in the bytes.
    fixture.store().insert(u"tasks"_s, {{u"name"_s, u"keep me"_s}});
    const QByteArray before = fileBytes(fixture.path());
    QCOMPARE(LayDownStore(fixture.path()), LayDownResult::AlreadyExists);
    QCOMPARE(fileBytes(fixture.path()), before);

    // The same must hold for a file that is no store at all: its existence alone decides, not its
    // content.
    QTemporaryDir dir;
    const QString notAStore = dir.filePath(u"mstowly.db"_s);
    QFile file(notAStore);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("anything");
    file.close();
    QCOMPARE(LayDownStore(notAStore), LayDownResult::AlreadyExists);
    QCOMPARE(fileBytes(notAStore), QByteArray("anything"));
    // The folder must hold nothing but the original file, so the refused call may not leave a
    // temporary or side file. Hidden entries are listed too, since such a file could have a hidden
    // name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"mstowly.db"_s});
}

void TestStore::layingDownCommand()
{
    QTemporaryDir dir;
    // Neither "new" nor "data" exists yet, so the command has to create both levels before it can
    // lay the file down.
    const QString dataDir = dir.filePath(u"new/data"_s);
    QProcess command;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process learns its data folder from this variable. It is added to a copy of the
    // system environment, so the test's own process is unaffected.
    env.insert(u"MSTOWLY_DATA_DIR"_s, dataDir);
    command.setProcessEnvironment(env);

    command.start(QStringLiteral(MSTINITDB_PATH), {});
    QVERIFY(command.waitForFinished(30000));
    QCOMPARE(command.exitCode(), 0);
    const QString file = dataDir + u"/mstowly.db"_s;
    // Opening the file through Store proves more than its existence: the constructor refuses a
    // file with missing tables or columns, as openFailures() shows.
    Store store(file);
    QVERIFY(store.query(u"SELECT * FROM tasks"_s).isEmpty());

    // The second run uses the same process object and environment, so it meets the file from the
    // first run. It must end with code 1 and say on standard error that the file already exists.
    command.start(QStringLiteral(MSTINITDB_PATH), {});
    QVERIFY(command.waitForFinished(30000));
    QCOMPARE(command.exitCode(), 1);
    QVERIFY(QString::fromUtf8(command.readAllStandardError()).contains(u"уже существует"_s));
}

void TestStore::openFailures_data()
{
    // The column has three uses: an empty value leaves the file out, the word "store" asks for a
    // real store that is then damaged by dropStatement, and other bytes are written as they are.
    QTest::addColumn<QByteArray>("contents"); // empty: no file at all
    QTest::addColumn<QString>("dropStatement");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing file") << QByteArray() << QString() << int(StoreError::Kind::MissingFile)
                                  << QString();
    // SQLite reports "file is not a database" for a file without its header. The cause is searched
    // for as a part of the error text, so the words around it may vary.
    QTest::newRow("not an sqlite file")
        << QByteArray(4096, 'x') << QString() << int(StoreError::Kind::OpenFailed) << u"not a database"_s;
    // These two rows start from a complete store and take away one table or one column. The
    // message has to name what is missing, here journal or OnceAtDay.
    QTest::newRow("missing table") << QByteArray("store") << u"DROP TABLE journal"_s
                                   << int(StoreError::Kind::OpenFailed) << u"нет таблицы \"journal\""_s;
    QTest::newRow("missing column") << QByteArray("store") << u"ALTER TABLE tasks DROP COLUMN OnceAtDay"_s
                                    << int(StoreError::Kind::OpenFailed) << u"нет поля \"OnceAtDay\""_s;
}

void TestStore::openFailures()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, dropStatement);
    QFETCH(int, kind);
    QFETCH(QString, cause);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"mstowly.db"_s);
    // The temporary Store lives only until the end of its statement. It opens while the schema is
    // still complete, so the damage is first met by the Store constructed in the try block.
    if (contents == "store") {
        LayDownStore(path);
        Store(path).execute(dropStatement);
    } else if (!contents.isEmpty()) {
        // The file object goes out of scope at the end of this branch, which flushes and closes it
        // before its bytes are read below.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // Taken after the damage is done, so the later comparison covers only what the failed opening
    // did to the file.
    const QByteArray before = fileBytes(path);
    try {
        Store store(path);
        // QFAIL records the failure and does not raise a StoreError, so the catch below handles
        // only a refusal by the constructor.
        QFAIL("the store opened");
    } catch (const StoreError& error) {
        QCOMPARE(int(error.kind()), kind);
        if (error.kind() == StoreError::Kind::MissingFile)
            QCOMPARE(error.text(), u"Файл базы данных "_s + path + u" не существует"_s);
        else
            QVERIFY2(error.text().contains(cause), qPrintable(error.text()));
    }
    QCOMPARE(fileBytes(path), before); // nothing is lost or repaired behind the user's back
    // Needed beside the byte comparison, because fileBytes() gives an empty array for a missing
    // file and for an empty one. In the "missing file" row the failed opening must not have
    // created a file; in the other rows the file must still be there.
    QVERIFY(contents.isEmpty() == !QFile::exists(path));

    // The box puts the cause on a line of its own after CR LF, while the log text stays on one
    // line and carries the path. Neither depends on the data row.
    QCOMPARE(OpenFailureBoxText(u"причина"_s), u"Ошибка открытия базы данных!\r\nпричина"_s);
    QCOMPARE(OpenFailureLogText(u"/x/mstowly.db"_s, u"причина"_s),
             u"Ошибка открытия базы данных /x/mstowly.db! причина"_s);
}

void TestStore::olderStoreGainsTheLaterColumns()
{
    // A store laid down before the administration server's address and the external processor
    // were settings: its rows stay, and the new columns read empty.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mstowly.db"_s);
    LayDownStore(path);
    {
        // The columns are dropped after this Store has opened, so it cannot put them back itself.
        // The inner block ends its life before the file is opened again.
        Store older(path);
        older.execute(u"INSERT INTO taskcallproc1c (idtask, v8Parameter) VALUES (7, 'code')"_s);
        // Table names cannot be bound as parameters in SQLite, so they are joined into the
        // statement; they come from the fixed list above.
        for (const QString& table : {u"taskbackup1c"_s, u"taskrepair1c"_s, u"taskcallproc1c"_s})
            older.execute(u"ALTER TABLE "_s + table + u" DROP COLUMN v8RasAddress"_s);
        older.execute(u"ALTER TABLE taskcallproc1c DROP COLUMN v8ProcessorFile"_s);
        older.execute(u"INSERT INTO tasks (name, isgroup) VALUES ('old', 'N')"_s);
        older.execute(u"ALTER TABLE tasks DROP COLUMN VerifyRestore"_s);
    }
    // Opening adds the columns that later stores have. This applies to known additions, not to
    // every gap: openFailures() shows that a missing tasks.OnceAtDay is refused.
    Store store(path);
    const QList<StoreRow> rows = store.query(u"SELECT * FROM taskcallproc1c"_s);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].text(u"v8Parameter"_s), u"code"_s);
    QCOMPARE(rows[0].text(u"v8ProcessorFile"_s), QString());
    QCOMPARE(rows[0].text(u"v8RasAddress"_s), QString());
    // The table has no rows, so the size is not the point: the query would fail if the column had
    // not been added.
    QCOMPARE(store.query(u"SELECT v8RasAddress FROM taskrepair1c"_s).size(), 0);
    // A task of an older store is not checked by a restore until asked to be.
    QCOMPARE(
        store.queryOne(u"SELECT VerifyRestore FROM tasks WHERE name = 'old'"_s)->boolean(u"VerifyRestore"_s),
        false);
}

void TestStore::insertDefaults()
{
    StoreFixture fixture;
    Store& store = fixture.store();
    // An insert without values is allowed and fills the row from the defaults of the schema. The
    // checks below fix those defaults, so a changed default in the schema has to be changed here
    // too.
    const qint64 task = store.insert(u"tasks"_s, {});
    const StoreRow row = *store.queryOne(u"SELECT * FROM tasks WHERE id = :id"_s, {{u"id"_s, task}});
    QCOMPARE(row.boolean(u"isgroup"_s), true);
    QCOMPARE(row.integer(u"typetask"_s), 1);
    QCOMPARE(row.boolean(u"active"_s), false);
    QCOMPARE(row.integer(u"periodicity"_s), 1);
    // text() is used here and for Weekday_7 to fix the stored form itself, "00:00:00" and "N",
    // where the typed getters would show only the decoded value.
    QCOMPARE(row.text(u"time_start"_s), u"00:00:00"_s);
    QCOMPARE(row.time(u"repeat_time_stop"_s), QTime(23, 59, 59));
    QCOMPARE(row.integer(u"repeat_value"_s), 1);
    QCOMPARE(row.text(u"Weekday_7"_s), u"N"_s);
    QCOMPARE(row.integer(u"Month_Day"_s), 1);
    QCOMPARE(row.boolean(u"MaxWorkControl"_s), true);
    QCOMPARE(row.integer(u"MaxWork_HH"_s), 24);
    // No default is declared for this column, so it stays null instead of becoming an empty
    // string.
    QVERIFY(row.isNull(u"Arhive_Path"_s));

    // In a fresh store ids follow one another, so the second insert returns the first id plus one.
    const qint64 second = store.insert(u"tasks"_s, {});
    QCOMPARE(second, task + 1);

    // The inner insert is an argument of the query, so it has finished and returned its id before
    // the query runs. The same pattern is used for the tables below.
    const StoreRow arh = *store.queryOne(u"SELECT * FROM taskarhcomon WHERE id = :id"_s,
                                         {{u"id"_s, store.insert(u"taskarhcomon"_s, {{u"idtask"_s, task}})}});
    QCOMPARE(arh.text(u"PGRES_Server"_s), u"localhost"_s);
    QCOMPARE(arh.integer(u"PGRES_Port"_s), 5432);
    QCOMPARE(arh.text(u"PGRES_User"_s), u"postgre"_s);
    QCOMPARE(arh.integer(u"ZIP_CompressLevel"_s), 2);

    const StoreRow repair = *store.queryOne(u"SELECT * FROM taskrepair1c WHERE id = :id"_s,
                                            {{u"id"_s, store.insert(u"taskrepair1c"_s, {})}});
    QCOMPARE(repair.integer(u"v8ServerPort"_s), 1540);
    QCOMPARE(repair.integer(u"v8TestAndRapairAction"_s), 1);
    QCOMPARE(repair.integer(u"v8BadDataAction"_s), 2);
    QCOMPARE(repair.integer(u"v7RepairAction"_s), 1);
    QVERIFY(repair.isNull(u"v8TerminateVar"_s));

    // The port is read as text, since MailPort is a text-like column, while ftp_port further down
    // is read as an integer.
    QCOMPARE(store
                 .queryOne(u"SELECT * FROM tasksendreport WHERE id = :id"_s,
                           {{u"id"_s, store.insert(u"tasksendreport"_s, {})}})
                 ->text(u"MailPort"_s),
             u"25"_s);
    QCOMPARE(store
                 .queryOne(u"SELECT * FROM templatemask WHERE id = :id"_s,
                           {{u"id"_s, store.insert(u"templatemask"_s, {})}})
                 ->text(u"name"_s),
             u"Шаблон"_s);
    QCOMPARE(store
                 .queryOne(u"SELECT * FROM taskaddcopying WHERE id = :id"_s,
                           {{u"id"_s, store.insert(u"taskaddcopying"_s, {})}})
                 ->integer(u"ftp_port"_s),
             21);
}

void TestStore::nullsReadAsZeroFalseEmpty()
{
    StoreFixture fixture;
    // With no values given, the columns checked below are left null, which gives each getter a
    // null to read.
    fixture.store().insert(u"nexttasks"_s, {});
    const StoreRow row = *fixture.store().queryOne(u"SELECT * FROM nexttasks"_s);
    QCOMPARE(row.integer(u"idtask"_s), 0);
    QCOMPARE(row.text(u"nametask"_s), QString());
    // A null date-time reads as an invalid QDateTime, whereas a null time reads as midnight, which
    // is a valid QTime. Callers can tell "no moment" from a real one, but not "no time" from
    // 00:00.
    QVERIFY(!row.dateTime(u"datetime_start"_s).isValid());
    QCOMPARE(row.boolean(u"statuswork"_s), false);
    QCOMPARE(row.time(u"datetime_start_str"_s), QTime(0, 0));
    QCOMPARE(row.password(u"nametask"_s), QString());
}

void TestStore::valuesRoundTrip()
{
    StoreFixture fixture;
    Store& store = fixture.store();
    // One-digit hour, minute and second show the zero padding: 3:04:05 has to be stored as
    // "03:04:05".
    const QDateTime moment(QDate(2026, 12, 15), QTime(3, 4, 5));
    // The name mixes both kinds of quotes with Cyrillic text, which would break a statement that
    // joined the value into its SQL.
    const qint64 id = store.insert(u"tasks"_s, {{u"name"_s, u"Архив \"1С\" 'главный'"_s},
                                                {u"isgroup"_s, false},
                                                {u"active"_s, true},
                                                {u"time_start"_s, QTime(22, 30)},
                                                {u"CommandPre"_s, u"echo 1\necho 2"_s},
                                                {u"Arhive_MaxCount"_s, 7}});
    store.insert(u"journal"_s, {{u"idtask"_s, id}, {u"MessageDateTime"_s, moment}, {u"standby"_s, 1}});

    const StoreRow task = *store.queryOne(u"SELECT * FROM tasks WHERE id = :id"_s, {{u"id"_s, id}});
    QCOMPARE(task.text(u"name"_s), u"Архив \"1С\" 'главный'"_s);
    QCOMPARE(task.boolean(u"isgroup"_s), false);
    QCOMPARE(task.text(u"active"_s), u"Y"_s);
    QCOMPARE(task.time(u"time_start"_s), QTime(22, 30));
    // The memo column is written with CR LF line ends. text() shows them as stored, while memo()
    // turns them back into the plain LF that was passed in.
    QCOMPARE(task.text(u"CommandPre"_s), u"echo 1\r\necho 2"_s);
    QCOMPARE(task.memo(u"CommandPre"_s), u"echo 1\necho 2"_s);
    QCOMPARE(task.integer(u"Arhive_MaxCount"_s), 7);

    const StoreRow journal = *store.queryOne(u"SELECT * FROM journal"_s);
    QCOMPARE(journal.text(u"MessageDateTime"_s), u"2026-12-15 03:04:05"_s);
    QCOMPARE(journal.dateTime(u"MessageDateTime"_s), moment);

    // update() returns the number of rows changed, here 1. The new values and the parameters of
    // the condition are separate lists, and an empty QVariant stands for null.
    QCOMPARE(store.update(u"tasks"_s, {{u"active"_s, false}, {u"Arhive_Path"_s, QVariant()}}, u"id = :id"_s,
                          {{u"id"_s, id}}),
             1);
    const StoreRow updated = *store.queryOne(u"SELECT * FROM tasks WHERE id = :id"_s, {{u"id"_s, id}});
    QCOMPARE(updated.boolean(u"active"_s), false);
    QVERIFY(updated.isNull(u"Arhive_Path"_s));
}

void TestStore::booleanQueriesCountTasksAndGroups()
{
    StoreFixture fixture;
    Store& store = fixture.store();
    // Two groups and three tasks, so a count that mixed up the two would give 2 instead of 3.
    for (bool group : {true, false, false, true, false})
        store.insert(u"tasks"_s, {{u"isgroup"_s, group}});
    const auto count = [&](bool group) {
        // The bound bool has to reach SQLite as the stored letter. Bound as 0 or 1 it would match
        // no row, because the column holds "N" or "Y".
        return store.queryOne(u"SELECT count(*) AS n FROM tasks WHERE isgroup = :g"_s, {{u"g"_s, group}})
            ->integer(u"n"_s);
    };
    QCOMPARE(count(false), 3);
    QCOMPARE(count(true), 2);
    // SQLite takes a double-quoted word that matches no column as a string, so "N" here compares
    // with the stored letter. Existing queries written this way keep working only while that
    // leniency is enabled.
    QCOMPARE(
        store.queryOne(u"SELECT count(*) AS total FROM tasks WHERE isgroup = \"N\""_s)->integer(u"total"_s),
        3);
}

void TestStore::zeroDateTimeSortsFirst()
{
    StoreFixture fixture;
    Store& store = fixture.store();
    store.insert(u"nexttasks"_s,
                 {{u"idtask"_s, 1}, {u"datetime_start"_s, QDateTime(QDate(2026, 1, 2), QTime(0, 0))}});
    // An invalid QDateTime is not stored as null but as the fixed text 1899-12-30 00:00:00, which
    // takes part in sorting like any other date.
    store.insert(u"nexttasks"_s, {{u"idtask"_s, 2}, {u"datetime_start"_s, QDateTime()}});
    store.insert(u"nexttasks"_s,
                 {{u"idtask"_s, 3}, {u"datetime_start"_s, QDateTime(QDate(1999, 1, 1), QTime(0, 0))}});
    // The stored texts sort as strings, and with the year first this is also the order in time.
    // Descending gives 2026, 1999, 1899, so ids 1, 3, 2.
    const QList<StoreRow> rows =
        store.query(u"SELECT idtask, datetime_start FROM nexttasks ORDER BY datetime_start DESC"_s);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].integer(u"idtask"_s), 1);
    QCOMPARE(rows[2].integer(u"idtask"_s), 2); // manual runs last
    QCOMPARE(rows[2].text(u"datetime_start"_s), u"1899-12-30 00:00:00"_s);
    QVERIFY(!rows[2].dateTime(u"datetime_start"_s).isValid());
}

void TestStore::passwordsAreStoredEncoded()
{
    StoreFixture fixture;
    Store& store = fixture.store();
    const QString secret = u"Пароль 12"_s;
    // insert() encodes both values because their columns are declared as passwords; the caller
    // passes the plain text.
    const qint64 id =
        store.insert(u"taskarhcomon"_s, {{u"ZIP_Password"_s, secret}, {u"SQL_Pass"_s, u"   "_s}});
    const StoreRow row = *store.queryOne(u"SELECT * FROM taskarhcomon WHERE id = :id"_s, {{u"id"_s, id}});
    const QString stored = row.text(u"ZIP_Password"_s);
    QVERIFY(!stored.contains(u"Пароль"_s));
    // The stored text may use only characters of the codec's set, although the secret contains
    // Cyrillic letters and a space.
    for (const QChar c : stored)
        QVERIFY(QString::fromLatin1(PasswordCharacterSet).contains(c));
    QCOMPARE(row.password(u"ZIP_Password"_s), secret);
    QCOMPARE(row.text(u"SQL_Pass"_s), QString()); // blanks are stored as no password
    QCOMPARE(row.password(u"SQL_Pass"_s), QString());
}

void TestStore::outsideTextIsNeverSql()
{
    StoreFixture fixture;
    Store& store = fixture.store();
    // Joined into a statement between quotes, this text would end the string, drop the table and
    // comment out the rest. As a bound value it is only a name, and the query finds it by
    // equality.
    const QString hostile = u"x'); DROP TABLE tasks; --"_s;
    store.insert(u"arhivepathcopy"_s, {{u"name"_s, hostile}});
    QCOMPARE(store.query(u"SELECT * FROM arhivepathcopy WHERE name = :n"_s, {{u"n"_s, hostile}}).size(), 1);
    QCOMPARE(store.query(u"SELECT * FROM tasks"_s).size(), 0); // the table is still there
}

void TestStore::programFaultsAreRefused_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    // Names of tables and columns become part of the statement's text, where they cannot be bound,
    // so a name that the schema does not list has to be refused.
    QTest::newRow("unknown table") << u"tasks; DROP TABLE journal"_s << u"name"_s << QVariant(u"x"_s);
    QTest::newRow("unknown column") << u"tasks"_s << u"name = 1; --"_s << QVariant(u"x"_s);
    // The value's type has to fit the column, without conversion. "Y" is refused although it is
    // exactly what the column stores, and 1 is refused although it converts to true; only a bool
    // is accepted by these rules.
    QTest::newRow("text into a boolean") << u"tasks"_s << u"active"_s << QVariant(u"Y"_s);
    QTest::newRow("integer into a boolean") << u"tasks"_s << u"active"_s << QVariant(1);
    QTest::newRow("text into an integer") << u"tasks"_s << u"typetask"_s << QVariant(u"1"_s);
    QTest::newRow("text into a time") << u"tasks"_s << u"time_start"_s << QVariant(u"10:00:00"_s);
    QTest::newRow("date into a date-time")
        << u"journal"_s << u"MessageDateTime"_s << QVariant(QDate(2026, 1, 1));
}

void TestStore::programFaultsAreRefused()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    StoreFixture fixture;
    try {
        fixture.store().insert(table, StoreValues().set(column, value));
        QFAIL("the value was written");
    } catch (const StoreError& error) {
        // Usage marks a mistake of the calling code, which sets it apart from the kinds for a
        // missing file or a failed opening.
        QCOMPARE(error.kind(), StoreError::Kind::Usage);
    }
    QCOMPARE(fixture.store().query(u"SELECT * FROM journal"_s).size(), 0);
    QCOMPARE(fixture.store().query(u"SELECT * FROM tasks"_s).size(), 0);
    // SQLite itself would treat a parameter without a value as null and quietly find nothing. The
    // store raises an error instead, so a forgotten or misspelt parameter is noticed.
    QVERIFY_THROWS_EXCEPTION(StoreError, fixture.store().query(u"SELECT * FROM tasks WHERE id = :missing"_s));
}

void TestStore::writerWaitsForAnotherConnectionsLock()
{
    StoreFixture fixture;
    std::atomic<bool> holding = false;
    // std::thread copies its arguments, so the flag is passed through std::ref; otherwise the loop
    // below would wait on a flag that is never set.
    std::thread locker(holdWriteLock, fixture.path(), 1500, std::ref(holding));
    while (!holding)
        std::this_thread::yield();
    QElapsedTimer waited;
    waited.start();
    // The lock is held for about 1500 ms, so the insert has to keep waiting at least that long
    // before it gives up.
    fixture.store().insert(u"journal"_s, {{u"idtask"_s, 1}});
    const qint64 elapsed = waited.elapsed();
    // Joined before the checks, because a failed QVERIFY2 returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    locker.join();
    // The clock starts slightly after the lock is taken, so the limit is 1000 ms and not 1500. An
    // insert that did not wait would finish far below it.
    QVERIFY2(elapsed >= 1000, qPrintable(QString::number(elapsed))); // it waited instead of failing
    QCOMPARE(fixture.store().query(u"SELECT * FROM journal"_s).size(), 1);
    QCOMPARE(fixture.store().query(u"SELECT * FROM clientsmslot"_s).size(), 1);
}

void TestStore::readersAreNotBlockedByAWriter()
{
    StoreFixture fixture;
    fixture.store().insert(u"tasks"_s, {{u"name"_s, u"a"_s}});
    // A second connection is needed, because a connection sees its own uncommitted rows and would
    // count 2 inside the transaction.
    std::unique_ptr<Store> reader = fixture.openAnother();
    fixture.store().transaction([&] {
        fixture.store().insert(u"tasks"_s, {{u"name"_s, u"b"_s}});
        QElapsedTimer timer;
        timer.start();
        // In WAL mode a reader works on the last committed state, so it counts only row "a". A
        // failed check here returns from the lambda, not from the test, but is still recorded as a
        // failure.
        QCOMPARE(reader->query(u"SELECT * FROM tasks"_s).size(), 1); // sees the committed state at once
        QVERIFY(timer.elapsed() < 1000);
    });
    // transaction() commits when the lambda returns normally, so the reader now sees both rows.
    QCOMPARE(reader->query(u"SELECT * FROM tasks"_s).size(), 2);
}

void TestStore::transactionRollsBackOnError()
{
    StoreFixture fixture;
    Store& store = fixture.store();
    // The first insert is valid and succeeds; the second is refused because typetask takes no
    // text. The error has to pass out of transaction() to the caller, and the row "half" has to
    // disappear with the rollback.
    QVERIFY_THROWS_EXCEPTION(StoreError, store.transaction([&] {
        store.insert(u"tasks"_s, {{u"name"_s, u"half"_s}});
        store.insert(u"tasks"_s, {{u"typetask"_s, u"not a number"_s}});
    }));
    QCOMPARE(store.query(u"SELECT * FROM tasks"_s).size(), 0);
    store.insert(u"tasks"_s, {{u"name"_s, u"after"_s}}); // the connection is usable again
    QCOMPARE(store.query(u"SELECT * FROM tasks"_s).size(), 1);
}

MSTOWLY_TEST_MAIN(TestStore)
#include "tst_store.moc"
