/*
 * Checks the export and import of task definitions against two stores in a temporary directory: a
 * source filled with a fixed tree of groups and tasks, and a target that starts empty. init() lays
 * both down afresh before a test or data row runs and clears the lists of broadcast codes, so a
 * test sees what its own calls told. The tests export to JSON, often change it through FileEdit
 * functions, import it and compare the report, the codes told and a text dump of the whole store.
 * The expected texts, paths and orders rest on the tree that layDownTasks() builds, so a change
 * there reaches most tests.
 */
#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "manager/data/DataModule.h"
#include "manager/data/TaskExchange.h"
#include "manager/data/TaskPaths.h"
#include "shared/Codes.h"
#include "shared/PasswordCodec.h"
#include "shared/SlotMessages.h"
#include "shared/StoreInstaller.h"
#include "shared/StoreSchema.h"

using namespace Qt::StringLiterals;

namespace {

// The task is named "Файлы 1/2" in the store. In a path the slash inside a name is preceded by a
// backslash, which keeps it apart from the slash between names; SplitTaskPath takes the path back
// to the names.
const QString FilesPath = u"Офис/Бухгалтерия/Файлы 1\\/2"_s;
const QString CommandsPath = u"Офис/Команды"_s;
const QString CopyingPath = u"Офис/Копия"_s;
const QString ReportPath = u"Отчёт"_s;
// In the order of their paths, as a file lists them ("Отчёт" before "Офис").
const QStringList AllTasks{ReportPath, FilesPath, CommandsPath, CopyingPath};

using FileEdit = std::function<void(QJsonObject& file)>;

// Every row of every table with the type it is stored in, and where AUTOINCREMENT stands: two
// equal dumps are stores that hold the same.
QString dump(Store& store)
{
    QString text;
    // The tables and columns come from the schema itself, so one added there is compared without a
    // change here.
    for (const TableInfo& table : StoreSchema::Tables()) {
        text += table.name + u'\n';
        // SQL promises no order without ORDER BY; sorting by rowid keeps two dumps of the same
        // rows equal as text.
        for (const StoreRow& row : store.query(u"SELECT * FROM "_s + table.name + u" ORDER BY rowid"_s)) {
            QStringList values;
            for (const ColumnInfo& column : table.columns) {
                const QVariant& value = row.raw(column.name);
                // The type name tells values apart that print alike: a text "1" gives "QString:1",
                // an integer 1 has the name of its integer type before the colon. A NULL gets a
                // word of its own, so it differs from an empty text.
                values << (value.isValid() ? QString::fromLatin1(value.typeName()) + u':' + value.toString()
                                           : u"NULL"_s);
            }
            text += values.join(u'|') + u'\n';
        }
    }
    // The counters show rows that were inserted and then deleted: the tables would look untouched,
    // but the sequence would have moved on. A transaction rolled back restores it.
    for (const StoreRow& row : store.query(u"SELECT name, seq FROM sqlite_sequence ORDER BY name"_s))
        text += row.text(u"name"_s) + u'=' + row.text(u"seq"_s) + u'\n';
    return text;
}

// Input that is not JSON, or whose top level is not an object, gives an empty object and no error.
QJsonObject parse(const QByteArray& file)
{
    return QJsonDocument::fromJson(file).object();
}

// The indented form has to match what ExportTasks writes, since tests compare the two byte for
// byte. QJsonObject keeps its keys sorted, so the order in which an edit inserted them does not
// show.
QByteArray bytes(const QJsonObject& file)
{
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

// Walks down one object per key. A missing key, or a level that is not an object, ends in an
// Undefined value, which a test can tell from a null written in the file.
QJsonValue valueIn(const QJsonObject& object, const QStringList& keys)
{
    QJsonValue value = object;
    for (const QString& key : keys)
        value = value.toObject().value(key);
    return value;
}

// Writes the value at the end of the keys; each level is a copy in QJsonObject, so each is put back.
void setIn(QJsonObject& object, QStringList keys, const QJsonValue& value)
{
    // The list must not be empty. It was passed by value, so taking the first key off shortens
    // this call's copy and leaves the caller's list whole.
    const QString key = keys.takeFirst();
    if (keys.isEmpty()) {
        object.insert(key, value);
        return;
    }
    // A level that is missing starts as an empty object, so the keys on the way are created. The
    // row with the unknown settings table "journal" relies on this.
    QJsonObject inner = object.value(key).toObject();
    setIn(inner, keys, value);
    object.insert(key, inner);
}

// Runs the edit on every task with this path and puts the edited copy back into the array, and the
// array back into the file. When no task has the path the file keeps its content and nothing is
// reported, so a mistyped path shows up only in what the test checks later.
void editTask(QJsonObject& file, const QString& path, const std::function<void(QJsonObject& task)>& edit)
{
    QJsonArray tasks = file.value(u"tasks"_s).toArray();
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks[i].toObject().value(u"path"_s).toString() != path)
            continue;
        QJsonObject task = tasks[i].toObject();
        edit(task);
        tasks[i] = task;
    }
    file.insert(u"tasks"_s, tasks);
}

FileEdit setField(const QString& path, const QStringList& keys, const QJsonValue& value)
{
    // The arguments are captured by value because the edit runs later, in the test function, when
    // the strings and lists of the _data slot are gone. The inner lambda runs at once and may hold
    // references.
    return [=](QJsonObject& file) {
        editTask(file, path, [&](QJsonObject& task) { setIn(task, keys, value); });
    };
}

// Edits the first row of a list of objects in a task.
FileEdit setInFirstRow(const QString& path, const QStringList& listKeys, const QString& column,
                       const QJsonValue& value)
{
    return [=](QJsonObject& file) {
        editTask(file, path, [&](QJsonObject& task) {
            QJsonArray rows = valueIn(task, listKeys).toArray();
            // The list must have at least one row. Both the row and the list are copies, hence the
            // two steps that put them back below.
            QJsonObject row = rows[0].toObject();
            // Undefined stands for "take the column out", so one helper serves both for a wrong
            // value and for a missing one; a null is inserted as a value.
            if (value.isUndefined())
                row.remove(column);
            else
                row.insert(column, value);
            rows[0] = row;
            setIn(task, listKeys, rows);
        });
    };
}

// The task goes in front of those already there, whatever its path, so the file need not stay in
// path order.
void prependTask(QJsonObject& file, const QJsonObject& task)
{
    QJsonArray tasks = file.value(u"tasks"_s).toArray();
    tasks.prepend(task);
    file.insert(u"tasks"_s, tasks);
}

// Drops every task of this path and keeps the rest in their order; the groups of the file are left
// alone.
void removeTask(QJsonObject& file, const QString& path)
{
    QJsonArray tasks;
    for (const QJsonValue& task : file.value(u"tasks"_s).toArray())
        if (task[u"path"_s].toString() != path)
            tasks.append(task);
    file.insert(u"tasks"_s, tasks);
}

} // namespace

// Lets a QVariant hold the edit, which addColumn and QFETCH need. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FileEdit)

// Task definitions exported to a file and imported back: the same tasks give the same bytes, an
// import writes only what differs and tells the others once, secrets stay encoded and are written
// only when asked for, and an import that fails, or only tries, leaves the store as it was.
class TestTaskExchange final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every data row, not once per test function, so a
    // row cannot see what the one before it wrote.
    void init();
    void cleanup();
    void roundTripGivesTheSameFile_data();
    void roundTripGivesTheSameFile();
    void fileNamesTasksByPathAndKeepsOrder();
    void exportTakesTheChosenNodes_data();
    void exportTakesTheChosenNodes();
    void exportRefusesWhatCannotComeBack_data();
    void exportRefusesWhatCannotComeBack();
    void importAgainChangesNothing_data();
    void importAgainChangesNothing();
    void changeInTheFileChangesThatTaskOnly_data();
    void changeInTheFileChangesThatTaskOnly();
    void taskLackingSettingsRowsIsChanged();
    void secretsStayOutUnlessAsked();
    void failedImportLeavesTheStore_data();
    void failedImportLeavesTheStore();
    void dryRunReportsWithoutWriting();

private:
    // The source store holds nested groups, an empty group whose name reads as a number, a files
    // task with masks, folders and a password, a commands task whose commands were entered out of
    // order, a report task and a copying task naming other tasks, a name with "/" in it.
    void layDownTasks();
    std::unique_ptr<TDM> openStore(const QString& path, QList<int>* told);
    // Returns the key of the new node, which then serves as a parent or as the idtask of other
    // rows. Without a kind just the name is given, and the node is used as a group.
    qint64 add(qint64 parent, const QString& name, std::optional<TaskKind> kind = {})
    {
        StoreValues values{{u"name"_s, name}};
        if (kind)
            values.set(u"isgroup"_s, false).set(u"typetask"_s, int(*kind));
        return source().AppendTask(parent, values);
    }
    // Changes the task's existing row in a settings table and returns that row's id, to which the
    // list rows are tied. The row must already be there, as this updates and does not insert.
    // Called without values it serves to get the id.
    qint64 settings(qint64 task, const QString& table, const StoreValues& values = {})
    {
        Store& store = source().store();
        store.update(table, values, u"idtask = :id"_s, {{u"id"_s, task}});
        return store.queryOne(u"SELECT id FROM "_s + table + u" WHERE idtask = :id"_s, {{u"id"_s, task}})
            ->integer(u"id"_s);
    }
    // Finds groups as well as tasks. A path that names nothing gives 0.
    qint64 idOf(TDM& dm, const QString& path)
    {
        return FindTaskByNames(dm.store(), SplitTaskPath(path)).value_or(0);
    }
    // The empty list of nodes asks for every task, unlike a list holding the key of one node.
    QByteArray exportAll(TDM& dm, bool withSecrets = false)
    {
        QString error;
        const QByteArray file = ExportTasks(dm.store(), {}, withSecrets, &error);
        // QVERIFY2 contains a plain return, which does not compile in a function that returns a
        // value, so it stands in a lambda of its own. A failure is recorded, but this function
        // goes on and returns whatever the export gave.
        [&] { QVERIFY2(error.isEmpty(), qPrintable(error)); }();
        return file;
    }
    // The statement must name its column v and take the task's key as :id. The value comes as the
    // store holds it, so a password is still encoded; a NULL comes out as an empty string.
    QString rawOf(TDM& dm, const QString& sql, const QString& path)
    {
        return dm.store().queryOne(sql, {{u"id"_s, idOf(dm, path)}})->raw(u"v"_s).toString();
    }

    TDM& source() { return *m_source; }
    TDM& target() { return *m_target; }

    // Declared before the modules and so destroyed after them: the directory goes when nothing has
    // its stores open any more.
    QTemporaryDir m_dir;
    std::unique_ptr<TDM> m_source;
    std::unique_ptr<TDM> m_target; // empty
    // The codes each store broadcast, in order. The tests compare whole lists, so a second message
    // for one import fails them too.
    QList<int> m_sourceTold;
    QList<int> m_targetTold;
};

std::unique_ptr<TDM> TestTaskExchange::openStore(const QString& path, QList<int>* told)
{
    // The two file names are used again for every row; the store of the previous one must go
    // before a new one is laid down in its place.
    QFile::remove(path);
    LayDownStore(path);
    auto dm = std::make_unique<TDM>();
    QString error;
    // qFatal ends the whole run, since without a store no test after this could say anything.
    if (!dm->Open(path, &error))
        qFatal("%s", qPrintable(error));
    // The lambda keeps the pointer, so the list has to live as long as the module may broadcast.
    dm->SetBroadcast([told](int code) { *told << code; });
    return dm;
}

void TestTaskExchange::init()
{
    m_source = openStore(m_dir.filePath(u"source.db"_s), &m_sourceTold);
    m_target = openStore(m_dir.filePath(u"target.db"_s), &m_targetTold);
    layDownTasks();
    // Cleared after the tasks are laid down, because the lists are members that keep codes from
    // the previous row and from the calls that built the tree. Cleared earlier, they could hold
    // codes the test did not cause.
    m_sourceTold.clear();
    m_targetTold.clear();
}

void TestTaskExchange::cleanup()
{
    // Lets go of both modules before the next init() removes the files they work on.
    m_source.reset();
    m_target.reset();
}

void TestTaskExchange::layDownTasks()
{
    Store& store = source().store();
    // 1 is the key of the root, the parent of the top groups.
    const qint64 office = add(1, u"Офис"_s);
    const qint64 accounts = add(office, u"Бухгалтерия"_s);
    // Entered after "Офис" though its path sorts before it, so a file that followed the order of
    // the keys would list the groups wrongly.
    add(1, u"2024"_s);

    const qint64 files = add(accounts, u"Файлы 1/2"_s, TaskKindArchivingFree);
    source().SaveTask(files, {{u"active"_s, true},
                              {u"time_start"_s, QTime(2, 30)},
                              {u"Weekday_3"_s, true},
                              {u"Arhive_Path"_s, u"/srv/архив"_s},
                              {u"CommandPre"_s, u"echo один\necho два"_s}});
    // The masks below hang on this settings row and not on the task, so in the file they stand
    // under settings, inside taskarhcomon.
    const qint64 common = settings(files, u"taskarhcomon"_s,
                                   {{u"File_Arhive"_s, true},
                                    {u"File_PathBase"_s, u"/srv/Документы"_s},
                                    {u"ZIP_UsePassword"_s, true},
                                    {u"ZIP_Password"_s, u"секрет"_s}});
    for (const QString& mask : {u"*.doc"_s, u"*.xls"_s})
        store.insert(u"filemaskinclude"_s, {{u"idtaskarhcomon"_s, common}, {u"name"_s, mask}});
    store.insert(u"filemaskexclude"_s, {{u"idtaskarhcomon"_s, common}, {u"name"_s, u"~*"_s}});
    // This list hangs on the task's own key, so in the file it stands under task, beside the
    // columns of the task row.
    store.insert(u"arhivepathcopy"_s, {{u"idtask"_s, files}, {u"name"_s, u"/mnt/копия"_s}});

    const qint64 commands = add(office, u"Команды"_s, TaskKindFreeCommands);
    const qint64 list = settings(commands, u"taskcommands"_s);
    // The editor saves "no source" as 0: a reference to no task, like NULL.
    settings(commands, u"taskaddcopying"_s, {{u"idtasksource"_s, 0}});
    // The sort values run 3, 1, 2, 2, so neither the order of entry nor a plain order of names
    // gives the expected list. The two rows with sort 2 check that equal values keep the order in
    // which they were entered.
    for (const auto& [name, sort] : {std::pair{u"третья"_s, 3}, std::pair{u"первая"_s, 1},
                                     std::pair{u"вторая"_s, 2}, std::pair{u"вторая-б"_s, 2}})
        store.insert(u"commandsdetails"_s, {{u"idtaskcommands"_s, list},
                                            {u"sort"_s, sort},
                                            {u"name"_s, name},
                                            {u"textcommand"_s, u"echo "_s + name}});

    const qint64 copying = add(office, u"Копия"_s, TaskKindAddCopying);
    // The source is stored as the key of the files task. In the file it becomes a path, and an
    // import has to turn that into the key the other store uses.
    settings(
        copying, u"taskaddcopying"_s,
        {{u"idtasksource"_s, files}, {u"ftp_server"_s, u"ftp.example"_s}, {u"ftp_pass"_s, u"ftp-пароль"_s}});

    const qint64 report = add(1, u"Отчёт"_s, TaskKindSendReport);
    const qint64 mail = settings(report, u"tasksendreport"_s,
                                 {{u"MailTo"_s, u"админ@example"_s}, {u"MailPassword"_s, u"почта"_s}});
    // Lines in the order they were entered, not in that of the tasks they name.
    for (const auto& [task, active] : {std::pair{commands, false}, std::pair{files, true}})
        store.insert(u"sendreportdetails"_s, {{u"idtasksendreport"_s, mail},
                                              {u"idtask"_s, task},
                                              {u"typesendreport"_s, 1},
                                              {u"Active"_s, active}});
}

void TestTaskExchange::roundTripGivesTheSameFile_data()
{
    QTest::addColumn<bool>("withSecrets");
    QTest::newRow("without secrets") << false;
    QTest::newRow("with secrets") << true;
}

void TestTaskExchange::roundTripGivesTheSameFile()
{
    QFETCH(bool, withSecrets);
    const QByteArray file = exportAll(source(), withSecrets);

    const ImportReport report = ImportTasks(target(), file, false);
    QVERIFY2(report.Ok(), qPrintable(report.error));
    // The report lists tasks in the order of the file, which for an export is that of the paths.
    QCOMPARE(report.added, AllTasks);
    // A parent stands before the groups inside it, as "Офис" before "Офис/Бухгалтерия".
    QCOMPARE(report.groupsAdded, (QStringList{u"2024"_s, u"Офис"_s, u"Офис/Бухгалтерия"_s}));
    QVERIFY(report.changed.isEmpty() && report.unchanged.isEmpty());
    // Three groups and four tasks were added, yet one message is expected for the whole import.
    QCOMPARE(m_targetTold, QList<int>{msgTasksChanged});

    // Comparing the bytes covers every exported column, list and reference at once, and the order
    // they are written in.
    QCOMPARE(exportAll(target(), withSecrets), file);
    // Keys are the target's own: the copying task's source is the target's files task.
    QCOMPARE(
        rawOf(target(), u"SELECT idtasksource AS v FROM taskaddcopying WHERE idtask = :id"_s, CopyingPath),
        QString::number(idOf(target(), FilesPath)));
}

void TestTaskExchange::fileNamesTasksByPathAndKeepsOrder()
{
    const QJsonObject file = parse(exportAll(source()));
    QCOMPARE(file.value(u"format"_s).toString(), u"mstowly-tasks"_s);
    QCOMPARE(file.value(u"version"_s).toInt(), 1);
    QCOMPARE(file.value(u"groups"_s).toArray().toVariantList(),
             (QVariantList{u"2024"_s, u"Офис"_s, u"Офис/Бухгалтерия"_s}));
    // Tasks in the order of their paths, wherever the store keeps them.
    QJsonObject byPath;
    // Collected apart from byPath, because a QJsonObject sorts its keys and would hide the order
    // the file has.
    QStringList order;
    for (const QJsonValue& task : file.value(u"tasks"_s).toArray()) {
        order << task[u"path"_s].toString();
        byPath.insert(order.last(), task);
    }
    QCOMPARE(order, AllTasks);

    const QJsonObject files = byPath.value(FilesPath).toObject();
    QCOMPARE(valueIn(files, {u"task"_s, u"active"_s}), QJsonValue(true));
    QCOMPARE(valueIn(files, {u"task"_s, u"typetask"_s}), QJsonValue(TaskKindArchivingFree));
    QCOMPARE(valueIn(files, {u"task"_s, u"time_start"_s}), QJsonValue(u"02:30:00"_s));
    // The text was saved with a bare line feed and is expected back with a carriage return before
    // it.
    QCOMPARE(valueIn(files, {u"task"_s, u"CommandPre"_s}), QJsonValue(u"echo один\r\necho два"_s));
    QCOMPARE(valueIn(files, {u"task"_s, u"arhivepathcopy"_s}), QJsonValue(QJsonArray{u"/mnt/копия"_s}));
    QCOMPARE(valueIn(files, {u"settings"_s, u"taskarhcomon"_s, u"filemaskinclude"_s}),
             QJsonValue(QJsonArray{u"*.doc"_s, u"*.xls"_s}));
    QCOMPARE(valueIn(files, {u"settings"_s, u"taskarhcomon"_s, u"File_PathBase"_s}),
             QJsonValue(u"/srv/Документы"_s));
    // The name is the last part of the path and is not written a second time; an import refuses it
    // as a column.
    QVERIFY(valueIn(files, {u"task"_s, u"name"_s}).isUndefined());

    QStringList commands;
    for (const QJsonValue& row : valueIn(byPath.value(CommandsPath).toObject(),
                                         {u"settings"_s, u"taskcommands"_s, u"commandsdetails"_s})
                                     .toArray())
        commands << row[u"name"_s].toString();
    // By sort this is 1, 2, 2, 3, with the equal pair in the order of entry.
    QCOMPARE(commands, (QStringList{u"первая"_s, u"вторая"_s, u"вторая-б"_s, u"третья"_s}));

    QCOMPARE(valueIn(byPath.value(CopyingPath).toObject(),
                     {u"settings"_s, u"taskaddcopying"_s, u"idtasksource"_s}),
             QJsonValue(FilesPath));
    const QJsonArray details = valueIn(byPath.value(ReportPath).toObject(),
                                       {u"settings"_s, u"tasksendreport"_s, u"sendreportdetails"_s})
                                   .toArray();
    QCOMPARE(details.size(), 2);
    // FilesPath sorts before CommandsPath, so a list ordered by the tasks it names would begin
    // with the other row.
    QCOMPARE(details[0][u"idtask"_s], QJsonValue(CommandsPath));
    QCOMPARE(details[0][u"Active"_s], QJsonValue(false));
    QCOMPARE(details[1][u"idtask"_s], QJsonValue(FilesPath));
}

void TestTaskExchange::exportTakesTheChosenNodes_data()
{
    QTest::addColumn<QStringList>("chosen"); // paths; "" is the root
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("tasks");
    QTest::newRow("root") << QStringList{u""_s} << QStringList{u"2024"_s, u"Офис"_s, u"Офис/Бухгалтерия"_s}
                          << AllTasks;
    // The chosen group is listed itself, but "Офис" above it is not.
    QTest::newRow("a group") << QStringList{u"Офис/Бухгалтерия"_s} << QStringList{u"Офис/Бухгалтерия"_s}
                             << QStringList{FilesPath};
    QTest::newRow("a task") << QStringList{ReportPath} << QStringList{} << QStringList{ReportPath};
    // The files task is chosen twice, by itself and through "Офис", and is expected once. The
    // report task is chosen last and still comes first: the paths set the order, not the choice.
    QTest::newRow("a group and a task in it, and a task")
        << QStringList{FilesPath, u"Офис"_s, ReportPath} << QStringList{u"Офис"_s, u"Офис/Бухгалтерия"_s}
        << AllTasks;
    QTest::newRow("an empty group") << QStringList{u"2024"_s} << QStringList{u"2024"_s} << QStringList{};
}

void TestTaskExchange::exportTakesTheChosenNodes()
{
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, groups);
    QFETCH(QStringList, tasks);
    QList<qint64> nodes;
    // The nodes are looked up here because a _data slot runs before init() has opened the store
    // for its rows; the rows can therefore give paths but not keys. The root has no name to look
    // up, so its key is given.
    for (const QString& path : chosen)
        nodes << (path.isEmpty() ? 1 : idOf(source(), path));
    QString error;
    const QJsonObject file = parse(ExportTasks(source().store(), nodes, false, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(file.value(u"groups"_s).toArray().toVariantList(), QVariant(groups).toList());
    QStringList written;
    for (const QJsonValue& task : file.value(u"tasks"_s).toArray())
        written << task[u"path"_s].toString();
    QCOMPARE(written, tasks);
}

void TestTaskExchange::exportRefusesWhatCannotComeBack_data()
{
    QTest::addColumn<QString>("setup"); // a statement run on the source first
    QTest::addColumn<qint64>("node");   // 0: every task
    QTest::addColumn<QString>("expected");
    QTest::newRow("a node the store lacks") << QString() << qint64(9999) << u"ключом 9999"_s;
    // The renamed task makes "Офис/Команды" name two tasks, and an import could not tell which one
    // a path means.
    QTest::newRow("two tasks of one path")
        << u"UPDATE tasks SET name = 'Команды' WHERE name = 'Копия'"_s << qint64(0) << u"«Офис/Команды»"_s;
    // The group lies on the path of the files task, so its empty name spoils that path as well.
    QTest::newRow("an empty name") << u"UPDATE tasks SET name = '' WHERE name = 'Бухгалтерия'"_s << qint64(0)
                                   << u"пустое имя"_s;
}

void TestTaskExchange::exportRefusesWhatCannotComeBack()
{
    QFETCH(QString, setup);
    QFETCH(qint64, node);
    QFETCH(QString, expected);
    // Runs on the store directly and not through the task methods, so names reach it that this
    // test needs to be wrong.
    if (!setup.isEmpty())
        source().store().execute(setup);
    QString error;
    const QByteArray file =
        ExportTasks(source().store(), node ? QList<qint64>{node} : QList<qint64>{}, false, &error);
    // A refusal gives no part of the file, even when other tasks could have been written.
    QVERIFY(file.isEmpty());
    QVERIFY2(error.contains(expected), qPrintable(error));
}

void TestTaskExchange::importAgainChangesNothing_data()
{
    QTest::addColumn<bool>("intoTheSource"); // else twice into the empty store
    QTest::newRow("into the store it came from") << true;
    QTest::newRow("twice into an empty store") << false;
}

void TestTaskExchange::importAgainChangesNothing()
{
    QFETCH(bool, intoTheSource);
    // Exported with secrets, so that the password columns take part in the comparison.
    const QByteArray file = exportAll(source(), true);
    TDM& dm = intoTheSource ? source() : target();
    QList<int>& told = intoTheSource ? m_sourceTold : m_targetTold;
    // The first import fills the empty store; the one measured is the second.
    if (!intoTheSource)
        QVERIFY(ImportTasks(dm, file, false).Ok());
    // Has to follow the first import, which tells its own msgTasksChanged.
    told.clear();
    const QString before = dump(dm.store());

    const ImportReport report = ImportTasks(dm, file, false);
    QVERIFY2(report.Ok(), qPrintable(report.error));
    QCOMPARE(report.unchanged, AllTasks);
    QVERIFY(report.added.isEmpty() && report.changed.isEmpty() && report.groupsAdded.isEmpty());
    // Stricter than the report: list rows deleted and entered again with the same values would get
    // other keys or move a counter, and the dumps would differ.
    QCOMPARE(dump(dm.store()), before);
    QVERIFY(told.isEmpty());
}

void TestTaskExchange::changeInTheFileChangesThatTaskOnly_data()
{
    QTest::addColumn<FileEdit>("edit");
    QTest::addColumn<QString>("changed");
    QTest::newRow("a column of the task row")
        << setField(CommandsPath, {u"task"_s, u"active"_s}, true) << CommandsPath;
    QTest::newRow("a time") << setField(FilesPath, {u"task"_s, u"time_start"_s}, u"23:05:00"_s) << FilesPath;
    QTest::newRow("a memo") << setField(FilesPath, {u"task"_s, u"CommandPre"_s}, u"echo три"_s) << FilesPath;
    QTest::newRow("a column of a settings row")
        << setField(CopyingPath, {u"settings"_s, u"taskaddcopying"_s, u"ftp_port"_s}, 2121) << CopyingPath;
    QTest::newRow("a text made null")
        << setField(CopyingPath, {u"settings"_s, u"taskaddcopying"_s, u"ftp_server"_s}, QJsonValue::Null)
        << CopyingPath;
    // The edit gives the whole list as it should be in the end, not just the mask to add. The new
    // mask is last, where the export must show it again.
    QTest::newRow("a mask added") << setField(FilesPath,
                                              {u"settings"_s, u"taskarhcomon"_s, u"filemaskinclude"_s},
                                              QJsonArray{u"*.doc"_s, u"*.xls"_s, u"*.pdf"_s})
                                  << FilesPath;
    // An empty list is a value of its own and asks for no rows.
    QTest::newRow("the folders emptied")
        << setField(FilesPath, {u"task"_s, u"arhivepathcopy"_s}, QJsonArray{}) << FilesPath;
    QTest::newRow("a command renamed")
        << setInFirstRow(CommandsPath, {u"settings"_s, u"taskcommands"_s, u"commandsdetails"_s}, u"name"_s,
                         u"начальная"_s)
        << CommandsPath;
    // The first command has sort 1. With 0 it still comes before 2, 2 and 3, so the export keeps
    // the order of the edited file; with 5 it would move to the end and the final comparison of
    // bytes would fail.
    QTest::newRow("a command's sort")
        << setInFirstRow(CommandsPath, {u"settings"_s, u"taskcommands"_s, u"commandsdetails"_s}, u"sort"_s, 0)
        << CommandsPath;
    QTest::newRow("a report line naming another task")
        << setInFirstRow(ReportPath, {u"settings"_s, u"tasksendreport"_s, u"sendreportdetails"_s},
                         u"idtask"_s, CopyingPath)
        << ReportPath;
    // A null in place of a path means a reference to no task.
    QTest::newRow("a source taken away")
        << setField(CopyingPath, {u"settings"_s, u"taskaddcopying"_s, u"idtasksource"_s}, QJsonValue::Null)
        << CopyingPath;
    QTest::newRow("a source named") << setField(CopyingPath,
                                                {u"settings"_s, u"taskaddcopying"_s, u"idtasksource"_s},
                                                CommandsPath)
                                    << CopyingPath;
}

void TestTaskExchange::changeInTheFileChangesThatTaskOnly()
{
    QFETCH(FileEdit, edit);
    QFETCH(QString, changed);
    QJsonObject file = parse(exportAll(source()));
    edit(file);

    const ImportReport report = ImportTasks(source(), bytes(file), false);
    QVERIFY2(report.Ok(), qPrintable(report.error));
    QCOMPARE(report.changed, QStringList{changed});
    // Taking one path out keeps the others in file order, which is how the report lists them.
    QStringList others = AllTasks;
    others.removeOne(changed);
    QCOMPARE(report.unchanged, others);
    QVERIFY(report.added.isEmpty() && report.groupsAdded.isEmpty());
    QCOMPARE(m_sourceTold, QList<int>{msgTasksChanged});
    // What was written is what the file says: the store gives the edited file back.
    QCOMPARE(exportAll(source()), bytes(file));
}

void TestTaskExchange::taskLackingSettingsRowsIsChanged()
{
    // As an older program left it: the file gives the row back, and that is a change.
    const QByteArray file = exportAll(source());
    // The report task has a row in this table although its kind has other settings, just as the
    // commands task has one in taskaddcopying. Deleting it changes no column the task row holds,
    // so the import must notice the missing row itself.
    source().store().execute(u"DELETE FROM taskbackup1c WHERE idtask = :id"_s,
                             {{u"id"_s, idOf(source(), ReportPath)}});

    const ImportReport report = ImportTasks(source(), file, false);
    QCOMPARE(report.changed, QStringList{ReportPath});
    // Equal bytes show that the row came back with the values it had before.
    QCOMPARE(exportAll(source()), file);
}

void TestTaskExchange::secretsStayOutUnlessAsked()
{
    const QString zipPassword = u"SELECT ZIP_Password AS v FROM taskarhcomon WHERE idtask = :id"_s;
    const QString ftpPassword = u"SELECT ftp_pass AS v FROM taskaddcopying WHERE idtask = :id"_s;
    const QString encoded = rawOf(source(), zipPassword, FilesPath);

    const QByteArray plain = exportAll(source());
    // Goes through every password column of the schema, so a new one is checked too. The quotes
    // and the colon match a key of the file and not a text that happens to contain the name.
    for (const TableInfo& table : StoreSchema::Tables())
        for (const ColumnInfo& column : table.columns)
            if (column.type == ColumnType::Password)
                QVERIFY2(!plain.contains('"' + column.name.toUtf8() + "\":"), qPrintable(column.name));

    const QJsonObject secret = parse(exportAll(source(), true));
    QJsonValue written;
    for (const QJsonValue& task : secret.value(u"tasks"_s).toArray())
        if (task[u"path"_s] == FilesPath)
            written = valueIn(task.toObject(), {u"settings"_s, u"taskarhcomon"_s, u"ZIP_Password"_s});
    // The file carries the stored form unchanged; the next check shows that it decodes to the
    // password that was laid down.
    QCOMPARE(written.toString(), encoded);
    QCOMPARE(DecodePassword(written.toString()), u"секрет"_s);

    // A file without secrets keeps those the store has, and gives new tasks none.
    const QString sourceBefore = dump(source().store());
    const ImportReport again = ImportTasks(source(), plain, false);
    QCOMPARE(again.unchanged, AllTasks);
    QCOMPARE(dump(source().store()), sourceBefore);
    QVERIFY(ImportTasks(target(), plain, false).Ok());
    // The task is new to this store and the file named no password, so the column reads as empty.
    QCOMPARE(rawOf(target(), zipPassword, FilesPath), QString());

    // The secrets written later arrive encoded as they were, and change only the tasks holding one.
    const ImportReport withSecrets = ImportTasks(target(), bytes(secret), false);
    // These three hold a mail, an archive and an FTP password. The commands task has none and must
    // not be reported.
    QCOMPARE(withSecrets.changed, (QStringList{ReportPath, FilesPath, CopyingPath}));
    QCOMPARE(rawOf(target(), zipPassword, FilesPath), encoded);
    QCOMPARE(rawOf(target(), ftpPassword, CopyingPath), rawOf(source(), ftpPassword, CopyingPath));
}

void TestTaskExchange::failedImportLeavesTheStore_data()
{
    QTest::addColumn<FileEdit>("edit");
    QTest::addColumn<QByteArray>("text"); // the file itself, when the edit does not give one
    QTest::addColumn<QString>("expected");
    // For rows that give the text themselves: the test then passes the text to the import and
    // drops the edited file.
    const FileEdit none = [](QJsonObject&) {};
    QTest::newRow("not JSON") << none << QByteArray("{\"format\": \"mstowly-tasks\",") << u"не разобран"_s;
    QTest::newRow("not an object") << none << QByteArray("[1, 2]") << u"не файл заданий"_s;
    QTest::newRow("another format") << FileEdit([](QJsonObject& f) { f.insert(u"format"_s, u"other"_s); })
                                    << QByteArray() << u"format"_s;
    // The export writes version 1, so 2 stands for a file this code does not know.
    QTest::newRow("a later version") << FileEdit([](QJsonObject& f) { f.insert(u"version"_s, 2); })
                                     << QByteArray() << u"Версия файла заданий «2»"_s;
    QTest::newRow("an unknown field of the file")
        << FileEdit([](QJsonObject& f) { f.insert(u"extra"_s, 1); }) << QByteArray() << u"«extra»"_s;
    QTest::newRow("an unknown column") << setField(CommandsPath, {u"task"_s, u"nosuch"_s}, 1) << QByteArray()
                                       << u"Задача «Офис/Команды»: в таблице tasks нет поля «nosuch»"_s;
    // SQLite ignores case in column names and would accept this one; the import is expected to ask
    // for the exact spelling.
    QTest::newRow("a column spelt otherwise")
        << setField(CommandsPath, {u"task"_s, u"ACTIVE"_s}, true) << QByteArray() << u"«ACTIVE»"_s;
    QTest::newRow("the name as a column") << setField(CommandsPath, {u"task"_s, u"name"_s}, u"Другое"_s)
                                          << QByteArray() << u"нет поля «name»"_s;
    QTest::newRow("an unknown settings table")
        << setField(CommandsPath, {u"settings"_s, u"journal"_s, u"standby"_s}, 1) << QByteArray()
        << u"«journal»"_s;
    // The text reads as a valid number and is still refused: the JSON type has to fit the column.
    QTest::newRow("text for a number") << setField(CommandsPath, {u"task"_s, u"typetask"_s}, u"4"_s)
                                       << QByteArray() << u"tasks.typetask: ожидается целое число"_s;
    QTest::newRow("a fraction for a number")
        << setField(CommandsPath, {u"task"_s, u"MaxWork_HH"_s}, 1.5) << QByteArray() << u"целое число"_s;
    QTest::newRow("text for yes or no")
        << setField(CommandsPath, {u"task"_s, u"active"_s}, u"Y"_s) << QByteArray() << u"true или false"_s;
    QTest::newRow("a control character in a path") << FileEdit([](QJsonObject& f) {
        prependTask(f, {{u"path"_s, u"Новая"_s + QChar(0) + u"скрытая"_s}});
    }) << QByteArray() << u"управляющие символы"_s;
    // A password is accepted in its encoded form alone; the same word encoded is what an export
    // with secrets holds.
    QTest::newRow("a password typed in the clear")
        << setField(FilesPath, {u"settings"_s, u"taskarhcomon"_s, u"ZIP_Password"_s}, u"секрет"_s)
        << QByteArray() << u"пароль не в зашифрованном виде"_s;
    // The hour lacks its leading zero and the seconds are missing; an exported time reads
    // "02:30:00".
    QTest::newRow("a time of another form")
        << setField(CommandsPath, {u"task"_s, u"time_start"_s}, u"2:30"_s) << QByteArray() << u"чч:мм:сс"_s;
    QTest::newRow("a list row without a column")
        << setInFirstRow(CommandsPath, {u"settings"_s, u"taskcommands"_s, u"commandsdetails"_s}, u"sort"_s,
                         QJsonValue::Undefined)
        << QByteArray() << u"нет поля «sort»"_s;
    QTest::newRow("a reference to nothing")
        << setInFirstRow(ReportPath, {u"settings"_s, u"tasksendreport"_s, u"sendreportdetails"_s},
                         u"idtask"_s, u"Нет/Такой"_s)
        << QByteArray() << u"Задача «Отчёт»: ссылка на «Нет/Такой»"_s;
    QTest::newRow("a reference to a group")
        << setField(CopyingPath, {u"settings"_s, u"taskaddcopying"_s, u"idtasksource"_s}, u"Офис"_s)
        << QByteArray() << u"это группа"_s;
    // The groups are emptied first. Otherwise the file itself would name this path as a group and
    // as a task, which is another error with a row of its own below, and the clash with the store
    // would not be reached.
    QTest::newRow("a task path naming a group") << FileEdit([](QJsonObject& f) {
        f.insert(u"groups"_s, QJsonArray{});
        prependTask(f, {{u"path"_s, u"Офис/Бухгалтерия"_s}});
    }) << QByteArray() << u"Задача «Офис/Бухгалтерия»: в базе на этом месте группа"_s;
    QTest::newRow("a task inside a task") << FileEdit([](QJsonObject& f) {
        prependTask(f, {{u"path"_s, ReportPath + u"/Внутри"_s}});
    }) << QByteArray() << u"«Отчёт» — задача"_s;
    // The task is taken out of the file first, so that the path clashes with the task in the store
    // and not with one in the same file.
    QTest::newRow("a group path naming a task") << FileEdit([](QJsonObject& f) {
        removeTask(f, ReportPath);
        f.insert(u"groups"_s, QJsonArray{ReportPath});
    }) << QByteArray() << u"Группа «Отчёт»: «Отчёт» — задача"_s;
    QTest::newRow("one path a group and a task in the file")
        << FileEdit([](QJsonObject& f) { f.insert(u"groups"_s, QJsonArray{ReportPath}); }) << QByteArray()
        << u"«Отчёт» названа в файле и группой, и задачей"_s;
    // The second entry has nothing but a path; the repeated path is enough for the error, whatever
    // the entries hold.
    QTest::newRow("a task twice") << FileEdit([](QJsonObject& f) {
        prependTask(f, {{u"path"_s, ReportPath}});
    }) << QByteArray() << u"«Отчёт» описана в файле дважды"_s;
    QTest::newRow("an empty name in a path") << FileEdit([](QJsonObject& f) {
        prependTask(f, {{u"path"_s, u"Офис//Новая"_s}});
    }) << QByteArray() << u"пустое имя"_s;
}

void TestTaskExchange::failedImportLeavesTheStore()
{
    QFETCH(FileEdit, edit);
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    // Work the import would have done before meeting the fault: a new task in a new group, and a
    // change of an existing one.
    QJsonObject file = parse(exportAll(source()));
    setField(FilesPath, {u"task"_s, u"active"_s}, false)(file);
    prependTask(file, {{u"path"_s, u"Новая группа/Новая"_s}});
    // Applied after the two good changes, so the import gets a file that has work to do as well as
    // the fault.
    edit(file);
    const QString before = dump(source().store());

    const ImportReport report = ImportTasks(source(), text.isEmpty() ? bytes(file) : text, false);
    QVERIFY(!report.Ok());
    QVERIFY2(report.error.contains(expected), qPrintable(report.error));
    // The report of a failed import names nothing as done, not even the tasks that were in order
    // before the fault.
    QVERIFY(report.added.isEmpty() && report.changed.isEmpty() && report.unchanged.isEmpty() &&
            report.groupsAdded.isEmpty());
    QCOMPARE(dump(source().store()), before);
    // Nobody may be told of a change that was taken back.
    QVERIFY(m_sourceTold.isEmpty());
}

void TestTaskExchange::dryRunReportsWithoutWriting()
{
    QJsonObject file = parse(exportAll(source()));
    setField(CommandsPath, {u"task"_s, u"active"_s}, true)(file);
    // Gives the new task a kind but no settings, and its group is not listed among the groups of
    // the file; it must be added all the same.
    prependTask(file, {{u"path"_s, u"Новая группа/Новая"_s}, {u"task"_s, QJsonObject{{u"typetask"_s, 4}}}});
    const QString before = dump(source().store());

    const ImportReport tried = ImportTasks(source(), bytes(file), true);
    QVERIFY2(tried.Ok(), qPrintable(tried.error));
    QVERIFY(tried.dryRun);
    QCOMPARE(dump(source().store()), before);
    QVERIFY(m_sourceTold.isEmpty());

    // The same bytes go into the same store, which the dry run left as it was, so both reports
    // must agree in every list.
    const ImportReport done = ImportTasks(source(), bytes(file), false);
    QCOMPARE(tried.added, QStringList{u"Новая группа/Новая"_s});
    QCOMPARE(tried.changed, QStringList{CommandsPath});
    QCOMPARE(tried.groupsAdded, QStringList{u"Новая группа"_s});
    QCOMPARE(done.added, tried.added);
    QCOMPARE(done.changed, tried.changed);
    QCOMPARE(done.unchanged, tried.unchanged);
    QCOMPARE(done.groupsAdded, tried.groupsAdded);
    // Shows that the dump does notice a change, without which the equal dumps above would prove
    // little.
    QVERIFY(dump(source().store()) != before);
    // One code, from the real import; the dry run before it added none.
    QCOMPARE(m_sourceTold, QList<int>{msgTasksChanged});

    // The forms a command line prints.
    QCOMPARE(ImportReportText(tried), u"добавлена группа Новая группа\n"
                                      u"добавлена Новая группа/Новая\n"
                                      u"изменена Офис/Команды\n"
                                      u"без изменений Отчёт\n"
                                      u"без изменений Офис/Бухгалтерия/Файлы 1\\/2\n"
                                      u"без изменений Офис/Копия\n"
                                      u"Пробный прогон: в базе ничего не изменено.\n"_s);
    const QJsonObject json = parse(ImportReportJson(done));
    QCOMPARE(json.value(u"ok"_s), QJsonValue(true));
    QCOMPARE(json.value(u"dryRun"_s), QJsonValue(false));
    // isNull() is false for a missing key, so the field has to be present and null when nothing
    // failed.
    QVERIFY(json.value(u"error"_s).isNull());
    QCOMPARE(json.value(u"added"_s), QJsonValue(QJsonArray{u"Новая группа/Новая"_s}));
    QCOMPARE(json.value(u"groupsAdded"_s), QJsonValue(QJsonArray{u"Новая группа"_s}));
    // Of the four tasks laid down one was changed, which leaves three; the added task is not
    // counted here.
    QCOMPARE(json.value(u"unchanged"_s).toArray().size(), 3);
}

// The class with Q_OBJECT is declared in a source file and not in a header, so its meta-object
// code is included after it, at the end.
MSTOWLY_TEST_MAIN(TestTaskExchange)

#include "tst_taskexchange.moc"
