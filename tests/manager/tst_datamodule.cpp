/*
 * Each test drives TDM against a freshly laid-down store file, then mostly reads the tables back
 * with plain SQL, so the checks fall on what was stored as well as on what TDM answers. init opens
 * the module and hooks its broadcast to m_told, and the helpers group, task, settingsId and count
 * build the tree and look into it. The codes gathered in m_told show whether a change was
 * announced, so tests that prepare data first clear the list before the call they examine.
 * Data-driven tests pair with a _data function whose rows carry the input and the expected
 * outcome.
 */
#include <QFile>
#include <QTest>

#include "manager/data/DataModule.h"
#include "manager/data/RowsTableModel.h"
#include "shared/Codes.h"
#include "shared/Paths.h"
#include "shared/SlotMessages.h"
#include "shared/StoreInstaller.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

// The Manager's data module against a real store: defaults, the settings rows of a task, cascade
// delete, copies, the tree selection, program parameters.
Q_DECLARE_METATYPE(JournalFilter)

class TestDataModule final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init before and cleanup after each test function, and again for each data row
    // of one. The store therefore starts with nothing but the root task every time, which is what
    // lets tests compare exact row counts over whole tables.
    void init();
    void cleanup();
    void missingStoreIsNamed();
    void rootIsMadeSilently();
    void defaultsOfEveryTable_data();
    void defaultsOfEveryTable();
    void taskOwnsSevenSettingsRowsAndSavesAreTold();
    void deleteTakesEverythingOfTheTask();
    void copyOwnsItsOwnSettings();
    void selectionFollowsTheTree_data();
    void selectionFollowsTheTree();
    void groupTasksComeLevelByLevel();
    void movesFollowTheDropRules_data();
    void movesFollowTheDropRules();
    void programParameters();
    void compactStore();
    void listsAreOrderedByTheStore_data();
    void listsAreOrderedByTheStore();
    void journalFilterRunsInTheStore_data();
    void journalFilterRunsInTheStore();
    void lastResultsAndCurrentRuns();
    void searchFindsOneRecordAmongAHundredThousand();

private:
    // Leaves isgroup out, so these tests rely on a new row in tasks being a group unless the
    // caller says otherwise. Parent 1 is the root.
    qint64 group(qint64 parent, const QString& name) { return dm().AppendTask(parent, {{u"name"_s, name}}); }
    qint64 task(qint64 parent, const QString& name)
    {
        return dm().AppendTask(parent, {{u"name"_s, name}, {u"isgroup"_s, false}});
    }
    // Finds the settings row a task owns in one table, because masks, commands and report lines
    // hang on that row's id and not on the task's. The result is dereferenced unchecked, so taskId
    // must be a task: a group has no settings rows. The table name is joined into the text because
    // SQL cannot bind an identifier.
    qint64 settingsId(const QString& table, qint64 taskId)
    {
        return dm()
            .store()
            .queryOne(u"SELECT id FROM "_s + table + u" WHERE idtask = :id"_s, {{u"id"_s, taskId}})
            ->integer(u"id"_s);
    }
    // Counts the rows the query returns, so pass a plain SELECT of rows. A SELECT COUNT(*) would
    // give 1 whatever the table holds.
    int count(const QString& sql, const QVariantMap& params = {})
    {
        return int(dm().store().query(sql, params).size());
    }

    // Usable only between init and cleanup, while m_dm holds a module.
    TDM& dm() { return *m_dm; }
    // Two tasks with four runs between them, for the filters and the last results.
    std::pair<qint64, qint64> layDownRuns()
    {
        // The runs go in newest first, so row ids and moments run in opposite directions. For the
        // first task the failure of 18 December has the lower id and the success of 17 December
        // the higher, and a "last result" picked by id alone would come out wrong.
        const qint64 a = task(1, u"A"_s);
        const qint64 b = task(1, u"B"_s);
        const auto at = [](int month, int day, int hour, int minute, int second = 0) {
            return QDateTime(QDate(2026, month, day), QTime(hour, minute, second));
        };
        // The texts are chosen for the filter tests: capitals and small letters in both alphabets,
        // the letter Ё, a literal percent sign, and words that stand in the full text but not in
        // the short one. Changing a text or a moment here changes the expected lists of
        // journalFilterRunsInTheStore and lastResultsAndCurrentRuns.
        for (const auto& [id, moment, error, message, full] :
             {std::tuple{a, at(12, 18, 10, 0), 1, u"Ошибка архивации"_s, u"Диск ПЕРЕПОЛНЕН на /srv"_s},
              std::tuple{a, at(12, 17, 23, 59, 59), 0, u"Успешное выполнение"_s, u"Архив Ёлка.zip создан"_s},
              std::tuple{b, at(12, 11, 0, 0), 0, u"Успешно"_s, u"DISK ok, 100% done"_s},
              std::tuple{b, at(11, 20, 12, 0), 1, u"Ошибка"_s, u"Нет доступа"_s}})
            dm().store().insert(u"journal"_s, {{u"idtask"_s, id},
                                               {u"MessageDateTime"_s, moment},
                                               {u"standby"_s, error},
                                               {u"Message"_s, message},
                                               {u"MessageFull"_s, full}});
        return {a, b};
    }

    std::unique_ptr<TDM> m_dm;
    // Broadcast codes in the order they were sent, so repeated codes show as repeated entries.
    QList<int> m_told;
};

void TestDataModule::init()
{
    // Removing the old file first keeps rows of the previous test out of this one; cleanup has
    // already closed the module that had it open.
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    QVERIFY2(dm().Open(DatabaseFile(), &error), qPrintable(error));
    // The broadcast is connected after Open, so m_told holds only what is sent from here on.
    m_told.clear();
    dm().SetBroadcast([this](int code) { m_told << code; });
}

void TestDataModule::cleanup()
{
    m_dm.reset(); // the store closes before the next test lays down a fresh one
}

void TestDataModule::missingStoreIsNamed()
{
    // A module of its own, which hides the dm() helper inside this function; the one opened by
    // init is not touched.
    TDM dm;
    QString error;
    QVERIFY(!dm.Open(u"/nowhere/mstowly.db"_s, &error));
    QCOMPARE(error, u"Файл базы данных /nowhere/mstowly.db не существует"_s);
    QVERIFY(!dm.Working());
}

void TestDataModule::rootIsMadeSilently()
{
    // The root is recognised by id 1. Its parent is 0, which is no task's id, so a walk up the
    // tree ends there.
    const auto root = dm().store().queryOne(u"SELECT * FROM tasks WHERE id = 1"_s);
    QVERIFY(root);
    QCOMPARE(root->text(u"name"_s), u"\\"_s);
    QVERIFY(root->boolean(u"isgroup"_s));
    QCOMPARE(root->integer(u"idparent"_s), 0);
    QVERIFY(m_told.isEmpty());
    // Opening again finds it and makes no second one.
    TDM again;
    // The second module opens the same file while the first still has it open, and the single row
    // counted through the first proves that the second added none.
    QString error;
    QVERIFY(again.Open(DatabaseFile(), &error));
    QCOMPARE(count(u"SELECT id FROM tasks"_s), 1);
    QVERIFY(again.RootError().isEmpty());

    // A root that cannot be made is said, and the store stays open for the rest.
    dm().store().execute(u"DELETE FROM tasks WHERE id = 1"_s);
    // The root has to be deleted first, since a root that is found needs no insert. The trigger
    // then aborts any insert into tasks, which makes creating the root fail while the rest of the
    // store still works.
    dm().store().execute(
        u"CREATE TRIGGER noroot BEFORE INSERT ON tasks BEGIN SELECT RAISE(ABORT, 'no root'); END"_s);
    TDM without;
    // Open answers true even here; the failure is reported through RootError alone, which carries
    // both the fixed prefix and the store's own text, "no root".
    QVERIFY(without.Open(DatabaseFile(), &error));
    QVERIFY2(without.RootError().startsWith(u"CheckRoot_tb_tasks Error: "_s),
             qPrintable(without.RootError()));
    QVERIFY(without.RootError().contains(u"no root"_s));
}

void TestDataModule::defaultsOfEveryTable_data()
{
    // Values are compared as text, so numbers are written as strings and logical columns as the
    // stored letters Y and N. A column left out of a row is not checked.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVariantMap>("expected"); // column -> value as stored
    // task() passes name and isgroup itself, so neither can be tested as a default here.
    QTest::newRow("tasks") << u"tasks"_s
                           << QVariantMap{{u"typetask"_s, u"1"_s},
                                          {u"active"_s, u"N"_s},
                                          {u"periodicity"_s, u"1"_s},
                                          {u"time_start"_s, u"00:00:00"_s},
                                          {u"repeat"_s, u"N"_s},
                                          {u"repeat_value"_s, u"1"_s},
                                          {u"repeat_time_stop"_s, u"23:59:59"_s},
                                          {u"repeat_variant"_s, u"0"_s},
                                          {u"Weekday_1"_s, u"N"_s},
                                          {u"Weekday_7"_s, u"N"_s},
                                          {u"Month_1"_s, u"N"_s},
                                          {u"Month_12"_s, u"N"_s},
                                          {u"Month_Day"_s, u"1"_s},
                                          {u"OnceAtDay"_s, u"N"_s},
                                          {u"Arhive_CopyArhiv"_s, u"N"_s},
                                          {u"Arhive_MaxCount"_s, u"0"_s},
                                          {u"Arhive_PostfixName"_s, u"0"_s},
                                          {u"MaxWorkControl"_s, u"Y"_s},
                                          {u"MaxWork_HH"_s, u"24"_s},
                                          {u"MaxWork_MM"_s, u"0"_s}};
    QTest::newRow("taskarhcomon")
        << u"taskarhcomon"_s
        << QVariantMap{{u"File_Arhive"_s, u"N"_s},          {u"File_Recurs"_s, u"N"_s},
                       {u"SQL_Arhive"_s, u"N"_s},           {u"SQL_Server_Type"_s, u"0"_s},
                       {u"SQL_Authorise"_s, u"N"_s},        {u"SQL_VarBackup"_s, u"0"_s},
                       {u"ZIP_CompressLevel"_s, u"2"_s},    {u"ZIP_UsePassword"_s, u"N"_s},
                       {u"ZIP_EncryptionMethod"_s, u"0"_s}, {u"PGRES_Server"_s, u"localhost"_s},
                       {u"PGRES_Port"_s, u"5432"_s},        {u"PGRES_User"_s, u"postgre"_s},
                       {u"PGRES_Format"_s, u"0"_s}};
    QTest::newRow("taskbackup1c") << u"taskbackup1c"_s
                                  << QVariantMap{{u"v8VariantBase"_s, u"0"_s},
                                                 {u"v8WinAuthorize"_s, u"N"_s},
                                                 {u"v8TerminateUsers"_s, u"N"_s},
                                                 {u"v8ServerPort"_s, u"1540"_s}};
    QTest::newRow("taskrepair1c") << u"taskrepair1c"_s
                                  << QVariantMap{{u"v8VariantBase"_s, u"0"_s},
                                                 {u"v8ServerPort"_s, u"1540"_s},
                                                 {u"v8ReIndex"_s, u"N"_s},
                                                 {u"v8LogIntegrity"_s, u"N"_s},
                                                 {u"v8LogAndRefsIntegrity"_s, u"N"_s},
                                                 {u"v8RecalcTotals"_s, u"N"_s},
                                                 {u"v8IBCompression"_s, u"N"_s},
                                                 {u"v8Rebuild"_s, u"N"_s},
                                                 {u"v8TestAndRapairAction"_s, u"1"_s},
                                                 {u"v8BadRefAction"_s, u"0"_s},
                                                 {u"v8BadDataAction"_s, u"2"_s},
                                                 {u"v8TimeLimit"_s, u"N"_s},
                                                 {u"v8TimeLimit_hhh"_s, u"0"_s},
                                                 {u"v8TimeLimit_mm"_s, u"0"_s},
                                                 {u"v7RepairAction"_s, u"1"_s},
                                                 {u"v7PhysicalIntegrity"_s, u"N"_s},
                                                 {u"v7Pack"_s, u"N"_s},
                                                 {u"v7UnresolvedAction"_s, u"0"_s},
                                                 {u"v7ReconstructAction"_s, u"0"_s}};
    QTest::newRow("taskaddcopying") << u"taskaddcopying"_s
                                    << QVariantMap{{u"typecopy"_s, u"0"_s},
                                                   {u"ftp_port"_s, u"21"_s},
                                                   {u"ftp_passive"_s, u"N"_s},
                                                   {u"ftp_proxy"_s, u"0"_s}};
    QTest::newRow("taskcallproc1c") << u"taskcallproc1c"_s
                                    << QVariantMap{{u"v8VariantBase"_s, u"0"_s},
                                                   {u"v8ServerPort"_s, u"1540"_s},
                                                   {u"v8VariantProc"_s, u"0"_s},
                                                   {u"v8UpdateDBCfg"_s, u"N"_s}};
    QTest::newRow("tasksendreport") << u"tasksendreport"_s
                                    << QVariantMap{{u"MailPort"_s, u"25"_s},
                                                   {u"DaysAmount"_s, u"1"_s},
                                                   {u"UseConnectSSL"_s, u"N"_s}};
    // This table and the three after it are not among the settings tables a task owns. Their
    // defaults are read from a row inserted with no values.
    QTest::newRow("commandsdetails") << u"commandsdetails"_s << QVariantMap{{u"typecommand"_s, u"1"_s}};
    QTest::newRow("sendreportdetails") << u"sendreportdetails"_s << QVariantMap{{u"Active"_s, u"N"_s}};
    QTest::newRow("templatemask") << u"templatemask"_s << QVariantMap{{u"name"_s, u"Шаблон"_s}};
    QTest::newRow("sysvars") << u"sysvars"_s << QVariantMap{{u"valbool"_s, u"N"_s}};
}

void TestDataModule::defaultsOfEveryTable()
{
    QFETCH(QString, table);
    QFETCH(QVariantMap, expected);
    // A task is made for every data row, since creating it is also what creates the settings rows
    // read below.
    const qint64 id = task(1, u"defaults"_s);
    std::optional<StoreRow> row;
    // There are three ways to the row: tasks by its own id, a settings table by the task that owns
    // it, and other tables by inserting an empty row and reading it back. The last goes by rowid,
    // which SQLite offers whatever the table's key column is called.
    if (table == u"tasks"_s)
        row = dm().store().queryOne(u"SELECT * FROM tasks WHERE id = :id"_s, {{u"id"_s, id}});
    else if (TDM::SettingsTables().contains(table))
        row = dm().store().queryOne(u"SELECT * FROM "_s + table + u" WHERE idtask = :id"_s, {{u"id"_s, id}});
    else
        row = dm().store().queryOne(u"SELECT * FROM "_s + table + u" WHERE rowid = :id"_s,
                                    {{u"id"_s, dm().store().insert(table, {})}});
    QVERIFY(row);
    // The message names the column and the value found, because one failing data row may cover
    // some twenty columns.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(row->raw(it.key()).toString() == it.value().toString(),
                 qPrintable(it.key() + u" = "_s + row->raw(it.key()).toString()));
}

void TestDataModule::taskOwnsSevenSettingsRowsAndSavesAreTold()
{
    // The same calls are made on a group and then on a task: appending or saving a group sends
    // nothing, while for a task each of the two sends one code.
    const qint64 folder = group(1, u"Группа"_s);
    QVERIFY(m_told.isEmpty()); // a group is never told
    dm().SaveTask(folder, {{u"name"_s, u"Переименована"_s}});
    QVERIFY(m_told.isEmpty());
    // No task exists yet, so a single row in any settings table could only have come from the
    // group.
    for (const QString& table : TDM::SettingsTables())
        QCOMPARE(count(u"SELECT id FROM "_s + table), 0);

    // Creating the task writes its own row and one row in every settings table, yet it is
    // announced once, not once per row.
    const qint64 id =
        dm().AppendTask(folder, {{u"name"_s, u"Задача"_s}, {u"isgroup"_s, false}, {u"typetask"_s, 4}});
    QCOMPARE(m_told, QList<int>{msgTasksChanged});
    // Changing the type from 4 to 1 neither adds nor drops settings rows: every table still has
    // exactly one for this task afterwards, whichever type is chosen.
    dm().SaveTask(id, {{u"typetask"_s, 1}});
    QCOMPARE(m_told, (QList<int>{msgTasksChanged, msgTasksChanged}));
    for (const QString& table : TDM::SettingsTables())
        QCOMPARE(count(u"SELECT id FROM "_s + table + u" WHERE idtask = :id"_s, {{u"id"_s, id}}), 1);
}

void TestDataModule::deleteTakesEverythingOfTheTask()
{
    // Puts one row into each table that depends on a task. The masks, commands and report lines
    // hang on the id of a settings row, so deleting them takes a step through that row; the others
    // name the task directly.
    const auto fill = [&](qint64 id) {
        Store& s = dm().store();
        s.insert(u"filemaskinclude"_s,
                 {{u"idtaskarhcomon"_s, settingsId(u"taskarhcomon"_s, id)}, {u"name"_s, u"*.txt"_s}});
        s.insert(u"filemaskexclude"_s,
                 {{u"idtaskarhcomon"_s, settingsId(u"taskarhcomon"_s, id)}, {u"name"_s, u"*.tmp"_s}});
        s.insert(u"commandsdetails"_s,
                 {{u"idtaskcommands"_s, settingsId(u"taskcommands"_s, id)}, {u"textcommand"_s, u"ls"_s}});
        // A report line refers to tasks twice, through the settings row it belongs to and through
        // the task it reports on. Here both lead to the same task.
        s.insert(u"sendreportdetails"_s,
                 {{u"idtasksendreport"_s, settingsId(u"tasksendreport"_s, id)}, {u"idtask"_s, id}});
        s.insert(u"arhivepathcopy"_s, {{u"idtask"_s, id}, {u"name"_s, u"/copies"_s}});
        s.insert(u"arhivefile"_s, {{u"idtask"_s, id}, {u"FileName"_s, u"a.zip"_s}});
        s.insert(u"journal"_s, {{u"idtask"_s, id}, {u"Message"_s, u"m"_s}});
        s.insert(u"onlyonetasks"_s, {{u"idtask"_s, id}});
    };
    const qint64 doomed = task(1, u"doomed"_s);
    const qint64 kept = task(1, u"kept"_s);
    fill(doomed);
    fill(kept);
    // Creating the two tasks has already sent two codes, which must not count against the delete.
    m_told.clear();
    dm().DeleteTask(doomed);
    QCOMPARE(m_told, QList<int>{msgTasksChanged});
    const QStringList tables{u"filemaskinclude"_s,   u"filemaskexclude"_s, u"commandsdetails"_s,
                             u"sendreportdetails"_s, u"arhivepathcopy"_s,  u"arhivefile"_s,
                             u"journal"_s,           u"onlyonetasks"_s};
    // Both tasks filled every table alike, so one row is the only right answer: two would mean the
    // delete missed the table, none that it also took the rows of the other task.
    for (const QString& table : tables + TDM::SettingsTables())
        QVERIFY2(count(u"SELECT * FROM "_s + table) == 1, qPrintable(table)); // the kept task's alone
    QCOMPARE(count(u"SELECT id FROM tasks WHERE id = :id"_s, {{u"id"_s, doomed}}), 0);
}

void TestDataModule::copyOwnsItsOwnSettings()
{
    // The source sits in a folder below the root, so that a copy put under the root by mistake
    // would show.
    const qint64 folder = group(1, u"g"_s);
    const qint64 covered = task(folder, u"covered"_s);
    const qint64 source = dm().AppendTask(folder, {{u"name"_s, u"source"_s},
                                                   {u"isgroup"_s, false},
                                                   {u"typetask"_s, 5},
                                                   {u"CommandPre"_s, u"echo pre"_s}});
    Store& s = dm().store();
    // The password is given as plain text; the later checks read it both as stored and decoded.
    s.update(u"tasksendreport"_s, {{u"MailPassword"_s, u"секрет"_s}, {u"MailTo"_s, u"a@x.ru"_s}},
             u"idtask = :id"_s, {{u"id"_s, source}});
    // The line reports on another task than the source. A copy that replaced every idtask with its
    // own id would pass a test where a task covers itself, and fail this one.
    s.insert(u"sendreportdetails"_s, {{u"idtasksendreport"_s, settingsId(u"tasksendreport"_s, source)},
                                      {u"idtask"_s, covered},
                                      {u"typesendreport"_s, 1},
                                      {u"Active"_s, true}});
    s.insert(u"filemaskinclude"_s,
             {{u"idtaskarhcomon"_s, settingsId(u"taskarhcomon"_s, source)}, {u"name"_s, u"*.1cd"_s}});
    s.insert(u"commandsdetails"_s, {{u"idtaskcommands"_s, settingsId(u"taskcommands"_s, source)},
                                    {u"sort"_s, 1},
                                    {u"textcommand"_s, u"ls"_s}});
    s.insert(u"arhivepathcopy"_s, {{u"idtask"_s, source}, {u"name"_s, u"/copies"_s}});
    m_told.clear();

    const qint64 copy = dm().CopyTask(source);
    QCOMPARE(m_told, QList<int>{msgTasksChanged});
    const auto taskRow = [&](qint64 id) {
        // Dereferenced unchecked, so the id must belong to an existing task; the same holds for
        // the report lambda below.
        return *s.queryOne(u"SELECT * FROM tasks WHERE id = :id"_s, {{u"id"_s, id}});
    };
    QCOMPARE(taskRow(copy).integer(u"idparent"_s), folder);
    QCOMPARE(taskRow(copy).memo(u"CommandPre"_s), u"echo pre"_s);
    QCOMPARE(taskRow(copy).integer(u"typetask"_s), 5);
    for (const QString& table : TDM::SettingsTables())
        QCOMPARE(count(u"SELECT id FROM "_s + table + u" WHERE idtask = :id"_s, {{u"id"_s, copy}}), 1);
    // The password goes over encoded, as stored.
    const auto report = [&](qint64 id) {
        return *s.queryOne(u"SELECT * FROM tasksendreport WHERE idtask = :id"_s, {{u"id"_s, id}});
    };
    // The two checks work together: equal stored values show that the text was not encoded a
    // second time on the way, and decoding shows that it still yields the original password.
    QCOMPARE(report(copy).raw(u"MailPassword"_s), report(source).raw(u"MailPassword"_s));
    QCOMPARE(report(copy).password(u"MailPassword"_s), u"секрет"_s);
    // Its own lines, masks, commands and folders; each report line still covers the same task.
    const auto lines = [&](qint64 id) {
        return s.query(u"SELECT idtask FROM sendreportdetails WHERE idtasksendreport = :r"_s,
                       {{u"r"_s, settingsId(u"tasksendreport"_s, id)}});
    };
    // One line under the copy and one still under the source: the row was duplicated, not moved.
    QCOMPARE(lines(copy).size(), 1);
    QCOMPARE(lines(copy)[0].integer(u"idtask"_s), covered);
    QCOMPARE(lines(source).size(), 1);
    QCOMPARE(count(u"SELECT id FROM filemaskinclude WHERE idtaskarhcomon = :a"_s,
                   {{u"a"_s, settingsId(u"taskarhcomon"_s, copy)}}),
             1);
    QCOMPARE(count(u"SELECT id FROM commandsdetails WHERE idtaskcommands = :c"_s,
                   {{u"c"_s, settingsId(u"taskcommands"_s, copy)}}),
             1);
    QCOMPARE(count(u"SELECT id FROM arhivepathcopy WHERE idtask = :t"_s, {{u"t"_s, copy}}), 1);
    // Editing the copy leaves the source alone.
    s.update(u"tasksendreport"_s, {{u"MailTo"_s, u"b@x.ru"_s}}, u"idtask = :id"_s, {{u"id"_s, copy}});
    // If both tasks shared one settings row, the source would now show the copy's address.
    QCOMPARE(report(source).text(u"MailTo"_s), u"a@x.ru"_s);
}

void TestDataModule::selectionFollowsTheTree_data()
{
    // The name of the node to select, looked up in the ids the test builds.
    QTest::addColumn<QString>("node");
    QTest::addColumn<QStringList>("journal"); // messages shown, by task name; "*" all
    QTest::newRow("root") << u"root"_s << QStringList{u"*"_s};
    // An empty group must show nothing. This row guards against an empty list of tasks being taken
    // for "no restriction", which would show the whole journal.
    QTest::newRow("empty group") << u"empty"_s << QStringList{};
    QTest::newRow("group with nested groups") << u"top"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("nested group") << u"middle"_s << QStringList{u"b"_s, u"c"_s};
    QTest::newRow("task") << u"b"_s << QStringList{u"b"_s};
}

void TestDataModule::selectionFollowsTheTree()
{
    QFETCH(QString, node);
    QFETCH(QStringList, journal);
    // The tree is root with empty, top and outside; top holds a and middle; middle holds b and
    // inner; inner holds c. Selecting middle thus has to reach b directly and c one level further
    // down.
    QHash<QString, qint64> ids{{u"root"_s, 1}};
    ids[u"empty"_s] = group(1, u"empty"_s);
    ids[u"top"_s] = group(1, u"top"_s);
    ids[u"middle"_s] = group(ids[u"top"_s], u"middle"_s);
    ids[u"inner"_s] = group(ids[u"middle"_s], u"inner"_s);
    ids[u"a"_s] = task(ids[u"top"_s], u"a"_s);
    ids[u"b"_s] = task(ids[u"middle"_s], u"b"_s);
    ids[u"c"_s] = task(ids[u"inner"_s], u"c"_s);
    ids[u"outside"_s] = task(1, u"outside"_s);
    // Each task gets one journal record and one archive, both carrying its name, so a single
    // expected list serves both tables.
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s, u"outside"_s}) {
        dm().store().insert(u"journal"_s, {{u"idtask"_s, ids[name]}, {u"Message"_s, name}});
        dm().store().insert(u"arhivefile"_s, {{u"idtask"_s, ids[name]}, {u"FileName"_s, name}});
    }
    // The same selection is handed to both lists, so the journal and the archives are held to the
    // same set of tasks.
    const auto selection = dm().SelectionTasks(ids[node]);
    QStringList shown;
    for (const StoreRow& row : dm().JournalRows(selection))
        shown << row.text(u"Message"_s);
    QStringList archives;
    for (const StoreRow& row : dm().ArchiveRows(selection))
        archives << row.text(u"FileName"_s);
    // Order is not at issue here, so both lists are sorted; the expected names must therefore be
    // written in alphabetical order.
    shown.sort();
    archives.sort();
    const QStringList expected =
        journal == QStringList{u"*"_s} ? QStringList{u"a"_s, u"b"_s, u"c"_s, u"outside"_s} : journal;
    QCOMPARE(shown, expected);
    QCOMPARE(archives, expected);
}

void TestDataModule::groupTasksComeLevelByLevel()
{
    // Tasks are created in the order deep, direct1, other, direct2, which differs from the
    // expected direct1, direct2, deep, other. Neither creation order nor going down into sub1
    // before finishing top would give that list.
    const qint64 top = group(1, u"top"_s);
    const qint64 sub1 = group(top, u"sub1"_s);
    const qint64 deep = task(sub1, u"deep"_s);
    const qint64 direct1 = task(top, u"direct1"_s);
    const qint64 sub2 = group(top, u"sub2"_s);
    const qint64 other = task(sub2, u"other"_s);
    const qint64 direct2 = task(top, u"direct2"_s);
    QCOMPARE(dm().CollectGroupTasks(top), (QList<qint64>{direct1, direct2, deep, other}));
    // A task is not a group containing itself: the answer is empty, whereas SelectionTasks for a
    // task leads to that task's own records.
    QVERIFY(dm().CollectGroupTasks(direct1).isEmpty());
}

void TestDataModule::movesFollowTheDropRules_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<bool>("told");
    // Moving a task is announced and moving a group is not, even though top has a task further
    // down inside it.
    QTest::newRow("task into a group") << u"task"_s << u"other"_s << true << true;
    QTest::newRow("group into a group") << u"top"_s << u"other"_s << true << false;
    QTest::newRow("onto a task") << u"top"_s << u"task"_s << false << false;
    QTest::newRow("onto itself") << u"top"_s << u"top"_s << false << false;
    // Allowed, this would make top a child of sub while sub is a child of top, a loop cut off from
    // the root.
    QTest::newRow("into its own sub-group") << u"top"_s << u"sub"_s << false << false;
    QTest::newRow("the root") << u"root"_s << u"other"_s << false << false;
}

void TestDataModule::movesFollowTheDropRules()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(bool, moved);
    QFETCH(bool, told);
    // The root holds top and other, top holds sub, and sub holds the task.
    QHash<QString, qint64> ids{{u"root"_s, 1}};
    ids[u"top"_s] = group(1, u"top"_s);
    ids[u"sub"_s] = group(ids[u"top"_s], u"sub"_s);
    ids[u"other"_s] = group(1, u"other"_s);
    ids[u"task"_s] = task(ids[u"sub"_s], u"task"_s);
    const auto parentOf = [&](const QString& name) {
        return dm()
            .store()
            .queryOne(u"SELECT idparent FROM tasks WHERE id = :id"_s, {{u"id"_s, ids[name]}})
            ->integer(u"idparent"_s);
    };
    // Read before the move, so that a refused move can be shown to have left the parent as it was.
    // For the root this is 0.
    const qint64 before = parentOf(dragged);
    m_told.clear();
    // The answer alone is not enough: the next check reads the parent from the store, which
    // catches a move that is reported but not written, or refused but written all the same.
    QCOMPARE(dm().MoveNode(ids[dragged], ids[target]), moved);
    QCOMPARE(parentOf(dragged), moved ? ids[target] : before);
    QCOMPARE(!m_told.isEmpty(), told);
}

void TestDataModule::programParameters()
{
    // Parameters that were never saved read as 0, false and an empty string.
    QCOMPARE(dm().Params().readInt(Param::MaxCountMultiThread), 0);
    QCOMPARE(dm().Params().readBool(Param::UseTempFolder), false);
    QCOMPARE(dm().Params().readStr(Param::TempFolder), QString());
    dm().SaveParam(Param::MaxCountMultiThread, 3);
    // The first save makes the row and the second must change it: two rows with one name would
    // leave it open which value counts. The new value 5 can be read at once, without reopening the
    // store.
    QCOMPARE(count(u"SELECT * FROM sysvars WHERE name = 'MaxCountMultiThread'"_s), 1);
    dm().SaveParam(Param::MaxCountMultiThread, 5);
    QCOMPARE(count(u"SELECT * FROM sysvars WHERE name = 'MaxCountMultiThread'"_s), 1);
    QCOMPARE(dm().Params().readInt(Param::MaxCountMultiThread), 5);
    // Blanks at both ends are dropped, so the value reads back as /var/tmp/ with its closing slash
    // kept.
    dm().SaveParam(Param::TempFolder, u"  /var/tmp/ "_s);
    QCOMPARE(dm().Params().readStr(Param::TempFolder), u"/var/tmp/"_s);
    dm().SaveParam(Param::UseTempFolder, true);
    QVERIFY(dm().Params().readBool(Param::UseTempFolder));
}

void TestDataModule::compactStore()
{
    // Fifty tasks and the root make the 51 rows that must still be there after compacting.
    for (int i = 0; i < 50; ++i)
        task(1, u"t"_s + QString::number(i));
    dm().CompactStore();
    QCOMPARE(count(u"SELECT id FROM tasks"_s), 51);
}

void TestDataModule::listsAreOrderedByTheStore_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("messages");
    // An empty field stands for the list's own order. Messages b and c share one moment, and b was
    // inserted after c, so b comes first.
    QTest::newRow("first order: newest first, the later of equal moments first")
        << QString() << true << QStringList{u"b"_s, u"c"_s, u"A"_s, u"d"_s};
    // Ascending order turns the tie as well: c, inserted earlier, now precedes b.
    QTest::newRow("oldest first") << u"MessageDateTime"_s << false
                                  << QStringList{u"d"_s, u"A"_s, u"c"_s, u"b"_s};
    QTest::newRow("by text") << u"Message"_s << false << QStringList{u"A"_s, u"b"_s, u"c"_s, u"d"_s};
    // Only c has the mark. The other three are equal and follow in descending order of insertion:
    // d, b, A. The tie is thus broken in the direction of the sort, not by moment.
    QTest::newRow("by the error mark") << u"standby"_s << true << QStringList{u"c"_s, u"d"_s, u"b"_s, u"A"_s};
    // A name that is no column of the list never reaches the statement.
    QTest::newRow("not a column") << u"Message; DROP TABLE journal"_s << false
                                  << QStringList{u"b"_s, u"c"_s, u"A"_s, u"d"_s};
}

void TestDataModule::listsAreOrderedByTheStore()
{
    QFETCH(QString, field);
    QFETCH(bool, descending);
    QFETCH(QStringList, messages);
    // The insertion order A, c, b, d is part of the test, because equal values are told apart by
    // it.
    const qint64 id = task(1, u"t"_s);
    for (const auto& [moment, message, error] :
         {std::tuple{u"2026-01-02T00:00:00"_s, u"A"_s, 0}, std::tuple{u"2026-03-01T00:00:00"_s, u"c"_s, 1},
          std::tuple{u"2026-03-01T00:00:00"_s, u"b"_s, 0}, std::tuple{u"2025-12-31T00:00:00"_s, u"d"_s, 0}})
        dm().store().execute(
            u"INSERT INTO journal (idtask, MessageDateTime, Message, standby) VALUES (:i, :t, :m, :e)"_s,
            {{u"i"_s, id}, {u"t"_s, moment}, {u"m"_s, message}, {u"e"_s, error}});
    // No value in place of the task list means all tasks, unlike an empty list.
    QStringList shown;
    for (const StoreRow& row : dm().JournalRows(std::nullopt, {field, descending}))
        shown << row.text(u"Message"_s);
    QCOMPARE(shown, messages);
    // Without an order or page, all four records come back.
    QCOMPARE(dm().JournalRows(std::nullopt).size(), 4);
}

void TestDataModule::journalFilterRunsInTheStore_data()
{
    // The fields in order are errors only, the first moment shown, the end moment, and the words
    // to search for. An empty field puts no limit on the list.
    QTest::addColumn<JournalFilter>("filter");
    QTest::addColumn<QStringList>("messages");
    const auto day = [](int month, int dayOfMonth) { return QDate(2026, month, dayOfMonth).startOfDay(); };
    // The order is the list's own, newest first, and the expected lists below keep to it.
    const QStringList all{u"Ошибка архивации"_s, u"Успешное выполнение"_s, u"Успешно"_s, u"Ошибка"_s};
    QTest::newRow("no filter") << JournalFilter{} << all;
    QTest::newRow("errors only") << JournalFilter{true, {}, {}, {}}
                                 << QStringList{u"Ошибка архивации"_s, u"Ошибка"_s};
    // The runs of 17 and 18 December remain; 11 December is a day too early.
    QTest::newRow("from a day on") << JournalFilter{false, day(12, 12), {}, {}}
                                   << QStringList{u"Ошибка архивации"_s, u"Успешное выполнение"_s};
    // The end is the first moment no longer shown: the last second of the day before is.
    QTest::newRow("a range of whole days") << JournalFilter{false, day(12, 11), day(12, 18), {}}
                                           << QStringList{u"Успешное выполнение"_s, u"Успешно"_s};
    // SQLite's own LIKE ignores case for ASCII letters only, so this row and the next fail if the
    // search is left to it.
    QTest::newRow("Russian capitals in the full text")
        << JournalFilter{false, {}, {}, u"переполнен"_s} << QStringList{u"Ошибка архивации"_s};
    QTest::newRow("Ё and ё") << JournalFilter{false, {}, {}, u"ёЛКА"_s}
                             << QStringList{u"Успешное выполнение"_s};
    QTest::newRow("Latin capitals") << JournalFilter{false, {}, {}, u"disk"_s} << QStringList{u"Успешно"_s};
    // The word stands in the short texts of both failures and in neither full text, so this row
    // passes only if both columns are searched.
    QTest::newRow("in the short text")
        << JournalFilter{false, {}, {}, u"ошибка"_s} << QStringList{u"Ошибка архивации"_s, u"Ошибка"_s};
    QTest::newRow("blanks around the words are no words")
        << JournalFilter{false, {}, {}, u"  доступа "_s} << QStringList{u"Ошибка"_s};
    // Characters the store's patterns give a meaning to are plain characters here.
    QTest::newRow("percent is a percent")
        << JournalFilter{false, {}, {}, u"100%"_s} << QStringList{u"Успешно"_s};
    QTest::newRow("underscore is an underscore") << JournalFilter{false, {}, {}, u"a_b"_s} << QStringList{};
    QTest::newRow("quotes are text") << JournalFilter{false, {}, {}, u"' OR 1=1 --"_s} << QStringList{};
    // All conditions must hold together: the failure of 20 November meets every one, while that of
    // 18 December lies outside the range and lacks the word.
    QTest::newRow("everything at once")
        << JournalFilter{true, day(11, 1), day(12, 1), u"ДОСТУП"_s} << QStringList{u"Ошибка"_s};
}

void TestDataModule::journalFilterRunsInTheStore()
{
    QFETCH(JournalFilter, filter);
    QFETCH(QStringList, messages);
    const auto [a, b] = layDownRuns();
    // Reads one page in the list's own order and keeps the short texts, which differ between the
    // four runs and so identify them. A limit of -1 means no limit.
    const auto shown = [&](const std::optional<QList<qint64>>& tasks, int offset, int limit) {
        QStringList texts;
        for (const StoreRow& row : dm().JournalRows(tasks, {}, offset, limit, filter))
            texts << row.text(u"Message"_s);
        return texts;
    };
    QCOMPARE(shown(std::nullopt, 0, -1), messages);
    // Page by page it is the same list; the selected task narrows it further.
    QCOMPARE(shown(std::nullopt, 0, 1) + shown(std::nullopt, 1, 100), messages);
    // The two messages picked out here are those of the second task, so this is the expected list
    // narrowed to that task.
    QStringList ofB;
    for (const QString& message : messages)
        if (message == u"Успешно"_s || message == u"Ошибка"_s)
            ofB << message;
    QCOMPARE(shown(QList<qint64>{b}, 0, -1), ofB);
    // "Удалить все записи" takes what the list shows and nothing else.
    dm().DeleteJournalOf(std::nullopt, filter);
    // With errors only, for instance, two records go and two stay. The count shows that nothing
    // extra was taken, and the empty list after it shows that the right ones went.
    QCOMPARE(count(u"SELECT * FROM journal"_s), 4 - int(messages.size()));
    QVERIFY(shown(std::nullopt, 0, -1).isEmpty());
    Q_UNUSED(a);
}

void TestDataModule::lastResultsAndCurrentRuns()
{
    const auto [a, b] = layDownRuns();
    // Neither this task nor the next gets a journal record; they differ in that one has a planned
    // start and the other has none.
    const qint64 never = task(1, u"C"_s);
    const qint64 manual = task(1, u"D"_s);
    // Adds a row to the list of coming and current runs. The task's id doubles as guid_task and
    // goes into the name, so the check on the next task can tell the rows apart.
    const auto next = [&](qint64 id, const QDateTime& start, const QString& status) {
        dm().store().insert(u"nexttasks"_s, {{u"idtask"_s, id},
                                             {u"guid_task"_s, QString::number(id)},
                                             {u"nametask"_s, u"task %1"_s.arg(id)},
                                             {u"datetime_start"_s, start},
                                             {u"statuswork"_s, status}});
    };
    // The running task has the earliest start, 8:00, and the 13:00 row is inserted before the
    // 12:30 one. Taking the first row or simply the earliest moment would therefore name the wrong
    // next task.
    next(a, QDateTime(QDate(2026, 12, 18), QTime(8, 0)), RunningStatusText());
    next(b, QDateTime(QDate(2026, 12, 18), QTime(13, 0)), QString());
    next(never, QDateTime(QDate(2026, 12, 18), QTime(12, 30)), QString());
    next(manual, QDateTime(), QString()); // asked for by hand: no planned moment

    // A failed run and a rerun that went well within the same second: the later one counts.
    for (const int error : {1, 0})
        dm().store().insert(u"journal"_s,
                            {{u"idtask"_s, b},
                             {u"MessageDateTime"_s, QDateTime(QDate(2026, 12, 11), QTime(0, 0))},
                             {u"standby"_s, error},
                             {u"Message"_s, u"rerun"_s}});
    // For the second task the two reruns share the moment of its earlier success, so the order of
    // insertion has to decide between them.
    const LastResults results = dm().LastRunResults();
    QCOMPARE(results.value(a).state, LastResult::Errors); // the newest of its runs decides
    QCOMPARE(results.value(a).at, QDateTime(QDate(2026, 12, 18), QTime(10, 0)));
    // Running is kept apart from the result: the task still has the Errors state of its last
    // finished run.
    QVERIFY(results.value(a).running);
    QCOMPARE(results.value(b).state, LastResult::Success);
    QVERIFY(!results.value(b).running);
    // Waiting for a planned start is not a run, so a task without journal records stays at Never.
    QCOMPARE(results.value(never).state, LastResult::Never);
    QCOMPARE(LastResultText(results.value(b)), u"Успешно 11.12.2026 0:00:00"_s);
    // While a task runs, the text says so and hides the last result, which here is an error.
    QCOMPARE(LastResultText(results.value(a)), u"Выполняется"_s);
    QCOMPARE(LastResultText(results.value(never)), u"Не выполнялась"_s);

    const RunsNow now = dm().CurrentRuns();
    // Of the four rows, the one at 8:00 is already running and the one without a moment has no
    // place in the plan. Of 12:30 and 13:00 the earlier is next.
    QCOMPARE(now.running, 1);
    QCOMPARE(now.nextTask, u"task %1"_s.arg(never));
    QCOMPARE(now.nextStart, QDateTime(QDate(2026, 12, 18), QTime(12, 30)));
}

// The search runs in the store, a page at a time: the one record among 100,000 that holds the
// words is the one found, whatever page the list asks for.
void TestDataModule::searchFindsOneRecordAmongAHundredThousand()
{
    // One recursive statement lays down all the records, far quicker than 100,000 separate
    // inserts. Every seventh is marked as an error, and all share one moment, so the list shows
    // the last inserted first.
    const qint64 id = task(1, u"t"_s);
    dm().store().execute(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                         "INSERT INTO journal (idtask, MessageDateTime, standby, Message, MessageFull) "
                         "SELECT :id, '2026-01-01 00:00:00', i % 7 = 0, 'run ' || i, "
                         "'Архивирование каталога /srv/share/Бухгалтерия/' || i || ' завершено' || "
                         "CASE WHEN i = 77777 THEN ', нарушена целостность тома' ELSE '' END FROM n"_s,
                         {{u"id"_s, id}});
    // Capitals here against small letters in the record, so the search has to ignore case in
    // Russian at this size too.
    const JournalFilter rare{false, {}, {}, u"НАРУШЕНА ЦЕЛОСТНОСТЬ"_s};
    // With equal moments, 22,223 records stand ahead of number 77777. It still comes on the first
    // page because offset and limit count matching records, not all records.
    const QList<StoreRow> found = dm().JournalRows(QList<qint64>{id}, {}, 0, RowsTableModel::PageRows, rare);
    QCOMPARE(found.size(), qsizetype(1));
    QCOMPARE(found[0].text(u"Message"_s), u"run 77777"_s);
    QVERIFY(dm().JournalRows(std::nullopt, {}, 1, RowsTableModel::PageRows, rare).isEmpty());
    // Words in every record: a full first page, read without going through the rest.
    const JournalFilter common{true, {}, {}, u"бухгалтерия"_s};
    // Both conditions hold for 14,285 records, one in seven, so only the limit keeps the answer to
    // one page.
    QCOMPARE(dm().JournalRows(std::nullopt, {}, 0, RowsTableModel::PageRows, common).size(),
             qsizetype(RowsTableModel::PageRows));
}

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
MSTOWLY_TEST_MAIN(TestDataModule)
#include "tst_datamodule.moc"
