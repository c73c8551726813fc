/*
 * Drives the restore dialog through a shown main window and checks its results on disk, in the
 * journal table and in the message boxes raised. A typical test adds a task to the store, writes
 * an archive with ZipWriter, registers it as a row of arhivefile, opens the dialog from the files
 * list and starts the restore. The restore runs off the GUI thread, so tests poll Running() and
 * only then read the verdict, the files and the journal. Each data row gets a new database,
 * temporary folder and window from init(), and cleanup() takes them down in dependency order.
 * Message boxes never block: a hook records their text in m_boxes and replies with m_answer.
 */
#include <atomic>
#include <thread>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "agent/zip/ZipWriter.h"
#include "gui/MessageBoxes.h"
#include "manager/data/DataModule.h"
#include "manager/dialogs/RestoreDialog.h"
#include "manager/dialogs/RestoreRun.h"
#include "manager/window/MainWindow.h"
#include "restore/Restore.h"
#include "restore/ZipExtract.h"
#include "shared/Codes.h"
#include "shared/Paths.h"
#include "shared/SlotMessages.h"
#include "shared/StoreInstaller.h"
#include "WidgetTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// A restore of a few small files ends in moments; the bound is for a loaded machine.
constexpr int RestoreEndsWithinMs = 60000;

// What the archives hold: entry name and content. Cyrillic names, one in a subfolder.
QList<std::pair<QString, QByteArray>> archivedFiles()
{
    // Random bytes hardly compress, unlike the run of 5000 'x' in the first entry, so both kinds
    // of data go through the writer. The fixed seed matters: makeArchive() and the comparisons
    // call this function separately and must get the same bytes.
    QByteArray large(300 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& byte : large)
        byte = char(generator.bounded(256));
    // Holds each byte value from 0 to 255 once, so zero, CR and LF are among them and any text
    // conversion on the way would show.
    QByteArray every;
    for (int i = 0; i < 256; ++i)
        every += char(i);
    // Order and count are relied on elsewhere: masksAndExistingFiles_data() takes element 0 as the
    // report, and restoresFilesByteForByte() expects the dialog to say that 3 files were restored.
    return {{u"отчет.txt"_s, "Итоги квартала\r\n"_ba + QByteArray(5000, 'x')},
            {u"Документы/план «2027».docx"_s, large},
            {u"data.bin"_s, every}};
}

} // namespace

// The restore dialog as a person meets it: opened from the files list of the main window, over
// real archives the Agent's writer makes, its boxes answered through the hook.
class TestRestoreDialog final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after every data row, but calls a _data() slot
    // once, ahead of its rows. The tables therefore can't use m_dir, m_dm or m_window and hold
    // only fixed values.
    void init();
    void cleanup();
    void restoreFollowsTheCurrentArchive();
    void restoresFilesByteForByte_data();
    void restoresFilesByteForByte();
    void firstCopyThatExistsIsChosen_data();
    void firstCopyThatExistsIsChosen();
    void masksAndExistingFiles_data();
    void masksAndExistingFiles();
    void targetFollowsTheArchiveKind_data();
    void targetFollowsTheArchiveKind();
    void startRefusesWhatCannotRun_data();
    void startRefusesWhatCannotRun();
    void closingWhileRunningAsks_data();
    void closingWhileRunningAsks();

private:
    qint64 addTask(const QString& name, int kind, const StoreValues& archiving = {});
    // Writes the archive of archivedFiles(), encrypted when a password is given.
    void makeArchive(const QString& path, ZipWriter::Encryption encryption = ZipWriter::Encryption::None,
                     const QString& password = {});
    // The copies are full paths of one and the same archive, in order of preference. The list must
    // not be empty, since the first path also gives the record its file name. The files need not
    // exist.
    void registerArchive(qint64 task, const QStringList& copies);
    // Selects the task's archive in the files list and chooses "Восстановить…", as from the menu.
    RestoreDialog* openDialog(qint64 task);
    void start(RestoreDialog* dialog, const QString& folder);
    QList<StoreRow> restoreRecords(qint64 task);
    static QByteArray contents(const QString& path);

    // The window holds a reference to the data module, so it is declared after it: members are
    // destroyed in reverse order, and the window goes first even without cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<MainWindow> m_window;
    QStringList m_boxes;  // "error: text", "info: text", "question: text"
    bool m_answer = true; // to every question
};

// The previous row's database is deleted before LayDownStore(), so that its tasks, archives and
// journal records don't reach this row. The hook is set before the window is made, so a box raised
// while it is being built is recorded too.
void TestRestoreDialog::init()
{
    PrepareUtf8Names(); // as the Manager's main does
    m_dir = std::make_unique<QTemporaryDir>();
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
    m_boxes.clear();
    m_answer = true;
    // The prefix lets a single comparison of m_boxes check both the kind of a box and its text.
    // m_answer is read when the box is raised, not when the hook is set, so a test can change the
    // reply halfway through.
    SetMessageBoxHook({[this](MessageBoxHook::Kind kind, const QString& text) {
        const char* word = kind == MessageBoxHook::Kind::Error  ? "error: "
                           : kind == MessageBoxHook::Kind::Info ? "info: "
                                                                : "question: ";
        m_boxes << QString::fromLatin1(word) + text;
        return m_answer;
    }});
    // The peers are stand-alone stubs: the first always says true, the second drops what it is
    // given, the third is left empty and the last reports a default AgentState. The tests tell the
    // window about changes themselves.
    m_window = std::make_unique<MainWindow>(
        *m_dm,
        MainWindow::Peers{[] { return true; }, [](int, const QString&) {}, {}, [] { return AgentState{}; }});
    m_window->show();
}

// Runs after a failed test as well, so a runner or an answer left by one row can't affect the
// next.
void TestRestoreDialog::cleanup()
{
    // The window must go before the data module it refers to. The hook is cleared only after that,
    // so a box raised during the window's destruction is still caught instead of waiting for a
    // click. The folder goes last, once nothing uses the files in it.
    m_window.reset();
    m_dm.reset();
    SetMessageBoxHook({});
    SetRestoreRunner({});
    m_dir.reset();
}

// Returns the id by which the other helpers find the task. The row is written through the data
// module, not through the window, so the tree has to be refreshed before openDialog() can select
// the task.
qint64 TestRestoreDialog::addTask(const QString& name, int kind, const StoreValues& archiving)
{
    const qint64 id = m_dm->AppendTask(1, {{u"name"_s, name}, {u"isgroup"_s, false}, {u"typetask"_s, kind}});
    // This is an update, so it counts on AppendTask() having already made the task's row in
    // taskarhcomon. With no settings given, that row keeps its defaults.
    if (!archiving.isEmpty())
        m_dm->store().update(u"taskarhcomon"_s, archiving, u"idtask = :id"_s, {{u"id"_s, id}});
    m_window->RefreshTree();
    return id;
}

// Each entry is first written as a real file under "source" and then added under its archive name.
// That folder is apart from the restore targets, so a source file can't pass for a restored one.
void TestRestoreDialog::makeArchive(const QString& path, ZipWriter::Encryption encryption,
                                    const QString& password)
{
    const QString source = m_dir->filePath(u"source"_s);
    ZipWriter writer;
    QString error;
    QVERIFY2(writer.open(path, {6, encryption, password, 2}, &error), qPrintable(error));
    for (const auto& [name, data] : archivedFiles()) {
        const QString file = source + u'/' + name;
        // Needed for the entry in the "Документы" subfolder, as QFile doesn't create missing
        // folders.
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(data);
        // Closing flushes the buffered bytes to disk; addFile() reads the file by its path and
        // must find it complete.
        out.close();
        QString message;
        // Anything but Yes fails here, where the cause is in sight, and not later as a file
        // missing after the restore.
        QCOMPARE(writer.addFile(
                     file, name, [] { return false; }, &message),
                 ZipWriter::Added::Yes);
    }
    // A ZIP file's directory is written at its end, so the archive can be read only after close()
    // has succeeded.
    QVERIFY2(writer.close(&error), qPrintable(error));
}

void TestRestoreDialog::registerArchive(qint64 task, const QStringList& copies)
{
    // FileFullPath holds one path per line, the last one ended by CRLF too: copies a and b are
    // stored as "a\r\nb\r\n". The dialog's list of copies is built from this record, in the same
    // order.
    m_dm->store().insert(u"arhivefile"_s, {{u"idtask"_s, task},
                                           {u"FileDateTime"_s, QDateTime(QDate(2026, 12, 18), QTime(21, 0))},
                                           {u"standby"_s, 0},
                                           {u"FileName"_s, QFileInfo(copies.first()).fileName()},
                                           {u"FileFullPath"_s, copies.join(u"\r\n"_s) + u"\r\n"_s}});
    m_window->HandleSlotMessage(msgArchivesChanged, {}); // as the Agent tells of a new archive
}

// Returns null when no dialog came up, and leaves the check to the caller: for a task that makes
// no archives, null is the expected result. QVERIFY can't be used here, as it returns without a
// value.
RestoreDialog* TestRestoreDialog::openDialog(qint64 task)
{
    m_window->SelectTask(task);
    m_window->LowerTabs()->setCurrentIndex(1);
    // Each test registers at most one archive per task, so row 0 is that archive. Selecting it
    // also enables the action: without a current row it is disabled and trigger() would do
    // nothing.
    m_window->Files()->selectRow(0);
    // The lookup below runs only once trigger() has returned, so the dialog has to be opened
    // without a blocking event loop of its own.
    m_window->Action(u"ActionFileRestore"_s)->trigger();
    auto* dialog = m_window->findChild<RestoreDialog*>();
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// Returns while the restore may still be running, so callers wait for Running() to turn false
// before they look at results.
void TestRestoreDialog::start(RestoreDialog* dialog, const QString& folder)
{
    dialog->Folder()->setText(folder);
    // A click on a disabled button is ignored, and the wait that follows would then end at once
    // with nothing restored.
    QVERIFY(dialog->StartButton()->isEnabled());
    QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
}

// Gives the task's journal records in the order they were written. Tests use the count as well:
// one restore leaves exactly one record, a refused one leaves none.
QList<StoreRow> TestRestoreDialog::restoreRecords(qint64 task)
{
    return m_dm->store().query(
        u"SELECT Message, MessageFull, standby FROM journal WHERE idtask = :id ORDER BY rowid"_s,
        {{u"id"_s, task}});
}

QByteArray TestRestoreDialog::contents(const QString& path)
{
    QFile file(path);
    // The text for a file that can't be opened keeps it apart from an empty file and shows up in
    // the failure output.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(нет файла)");
}

// Uses two tasks, one with an archive and one without, to check that the action follows the
// current row of the files list and not merely the selected task. The archive file is never
// written: the record alone fills the list, and no dialog should open.
void TestRestoreDialog::restoreFollowsTheCurrentArchive()
{
    const qint64 task = addTask(u"Документы"_s, TaskKindArchivingFree);
    const qint64 empty = addTask(u"Пустая"_s, TaskKindArchivingFree);
    registerArchive(task, {m_dir->filePath(u"docs.zip"_s)});
    QAction* restore = m_window->Action(u"ActionFileRestore"_s);
    // In the "Файлы" menu as well as in the list's own.
    QMenu* files = nullptr;
    // The menu is found by its exact title, with the ampersand that marks the shortcut letter. If
    // the title changes, files stays null and the check below fails before it is used.
    for (QAction* menu : m_window->menuBar()->actions())
        if (menu->text() == u"&Файлы"_s)
            files = menu->menu();
    QVERIFY(files && files->actions().contains(restore));

    m_window->SelectTask(task);
    QVERIFY(!restore->isEnabled()); // rows, but none current
    m_window->Files()->selectRow(0);
    QVERIFY(restore->isEnabled());
    m_window->SelectTask(empty);
    QVERIFY(!restore->isEnabled());
    // Chosen with no row all the same (a shortcut, a stale menu): nothing opens.
    restore->setEnabled(true);
    // QAction ignores trigger() while it is disabled, which is why it was enabled by hand just
    // before. What is tested is the handler's own check for a current row.
    restore->trigger();
    QVERIFY(!m_window->findChild<RestoreDialog*>());
    QVERIFY(m_boxes.isEmpty());
}

void TestRestoreDialog::restoresFilesByteForByte_data()
{
    QTest::addColumn<QString>("stored"); // the task's archive password; empty: none
    QTest::addColumn<QString>("used");   // what the archive was encrypted with
    QTest::newRow("no password") << QString() << QString();
    QTest::newRow("AES-256") << u"пароль 7"_s << u"пароль 7"_s;
    // The Agent encrypts with the password trimmed.
    QTest::newRow("AES-256, password stored with blanks") << u"  пароль 7 "_s << u"пароль 7"_s;
}

// The password is never typed into the dialog, so it has to come from the task's settings. In the
// last row "  пароль 7 " is stored while the archive was encrypted with "пароль 7", so the restore
// succeeds only if the blanks are trimmed here as well.
void TestRestoreDialog::restoresFilesByteForByte()
{
    QFETCH(QString, stored);
    QFETCH(QString, used);
    // The encryption method is set in the row without a password too, where ZIP_UsePassword is
    // false and the archive is plain.
    StoreValues archiving{{u"ZIP_UsePassword"_s, !stored.isEmpty()}, {u"ZIP_EncryptionMethod"_s, 2}};
    if (!stored.isEmpty())
        archiving.set(u"ZIP_Password"_s, stored);
    const qint64 task = addTask(u"Документы бухгалтерии"_s, TaskKindArchivingFree, archiving);
    const QString archive = m_dir->filePath(u"Документы_20261218210000.zip"_s);
    makeArchive(archive, used.isEmpty() ? ZipWriter::Encryption::None : ZipWriter::Encryption::Aes256, used);
    registerArchive(task, {archive});

    RestoreDialog* dialog = openDialog(task);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel*>(u"TaskName"_s)->text(), u"Документы бухгалтерии"_s);
    QVERIFY(
        dialog->findChild<QLabel*>(u"ArchiveName"_s)->text().startsWith(u"Документы_20261218210000.zip"_s));
    // The item's data is the bare path; its visible text may carry a note about a missing file, as
    // firstCopyThatExistsIsChosen() checks.
    QCOMPARE(dialog->Copies()->currentData().toString(), archive);
    // Nothing has created this folder, so the restore must make it, along with the subfolder for
    // the second entry.
    const QString target = m_dir->filePath(u"восстановлено"_s);
    start(dialog, target);
    // The macro keeps processing events while it waits, so the dialog can learn that the restore
    // has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), RestoreEndsWithinMs);

    QCOMPARE(dialog->Verdict()->text(), u"Восстановление выполнено."_s);
    QVERIFY2(dialog->Result()->toPlainText().contains(u"Восстановлено файлов: 3"_s),
             qPrintable(dialog->Result()->toPlainText()));
    for (const auto& [name, data] : archivedFiles())
        QVERIFY2(contents(target + u'/' + name) == data, qPrintable(name));
    const QList<StoreRow> records = restoreRecords(task);
    // Exactly one record: a second one would mean the restore was logged twice.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].text(u"Message"_s), u"Восстановление из архива выполнено: Документы бухгалтерии"_s);
    QCOMPARE(records[0].integer(u"standby"_s), 0);
    QVERIFY(m_boxes.isEmpty());
    // The window that ran the restore shows its record: it hears nothing of it through its slot.
    m_window->LowerTabs()->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->Journal()->model()->rowCount() > 0 &&
                                 m_window->Journal()->model()->index(0, 2).data().toString().startsWith(
                                     u"Восстановление из архива"_s),
                             5000);
}

void TestRestoreDialog::firstCopyThatExistsIsChosen_data()
{
    QTest::addColumn<QList<bool>>("there"); // which copies exist, in the record's order
    QTest::addColumn<int>("chosen");        // -1: none can be
    QTest::newRow("the archive folder's copy") << QList<bool>{true, true} << 0;
    QTest::newRow("the first is missing") << QList<bool>{false, true} << 1;
    QTest::newRow("only the last is there") << QList<bool>{false, false, true} << 2;
    QTest::newRow("none is there") << QList<bool>{false, false} << -1;
}

// Builds the copies by the flags in the row: for {false, true} only "копия 2/docs.zip" is written,
// both paths are registered, and the dialog should preselect index 1. Missing copies must stay
// listed but not be selectable.
void TestRestoreDialog::firstCopyThatExistsIsChosen()
{
    QFETCH(QList<bool>, there);
    QFETCH(int, chosen);
    const qint64 task = addTask(u"Документы"_s, TaskKindArchivingFree);
    QStringList copies;
    for (int i = 0; i < there.size(); ++i) {
        // All copies share a file name and differ by folder, so only the full path tells which of
        // them was used.
        copies << m_dir->filePath(u"копия %1/docs.zip"_s.arg(i + 1));
        if (there[i]) {
            QVERIFY(QDir().mkpath(QFileInfo(copies.last()).path()));
            makeArchive(copies.last());
        }
    }
    registerArchive(task, copies);
    RestoreDialog* dialog = openDialog(task);
    QVERIFY(dialog);
    QComboBox* box = dialog->Copies();
    QCOMPARE(box->count(), copies.size());
    for (int i = 0; i < copies.size(); ++i) {
        // QComboBox has no call that tells whether a single item is enabled; the flags of its
        // model do.
        const bool enabled = box->model()->flags(box->model()->index(i, 0)).testFlag(Qt::ItemIsEnabled);
        QCOMPARE(enabled, bool(there[i]));
        QCOMPARE(box->itemText(i), there[i] ? copies[i] : copies[i] + u"  (нет файла)"_s);
    }
    // With no copy on disk the dialog still opens, but Start is disabled and the verdict gives the
    // reason before anything is run.
    if (chosen < 0) {
        QVERIFY(!dialog->StartButton()->isEnabled());
        QCOMPARE(dialog->Verdict()->text(), u"Ни одной копии архива нет на диске."_s);
        return;
    }
    QCOMPARE(box->currentIndex(), chosen);
    start(dialog, m_dir->filePath(u"target"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), RestoreEndsWithinMs);
    QCOMPARE(dialog->Verdict()->text(), u"Восстановление выполнено."_s);
    // The newline after the path makes the match cover the whole path up to the end of its line in
    // the report.
    QVERIFY2(
        dialog->Result()->toPlainText().contains(u"Восстановление из архива "_s + copies[chosen] + u'\n'),
        qPrintable(dialog->Result()->toPlainText()));
}

void TestRestoreDialog::masksAndExistingFiles_data()
{
    QTest::addColumn<QString>("masks");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QStringList>("restored"); // entries taken from the archive
    QTest::addColumn<QByteArray>("report");    // what the old report in the folder holds after
    // The same text is written into the target folder by masksAndExistingFiles(); the two must
    // stay equal, or the rows that expect the old report fail.
    const QByteArray old = "прежний отчет";
    const QByteArray archived = archivedFiles()[0].second;
    const QString report = u"отчет.txt"_s, plan = u"Документы/план «2027».docx"_s, data = u"data.bin"_s;
    QTest::newRow("all, existing kept") << QString() << false << QStringList{plan, data} << old;
    QTest::newRow("all, existing replaced")
        << QString() << true << QStringList{report, plan, data} << archived;
    // Overwriting is on, yet the old report stays, because the mask leaves "отчет.txt" out.
    QTest::newRow("a name mask") << u"*.bin"_s << true << QStringList{data} << old;
    QTest::newRow("masks by ';' and blanks")
        << u" *.bin;Документы/*  *.none "_s << false << QStringList{plan, data} << old;
}

void TestRestoreDialog::masksAndExistingFiles()
{
    QFETCH(QString, masks);
    QFETCH(bool, overwrite);
    QFETCH(QStringList, restored);
    QFETCH(QByteArray, report);
    const qint64 task = addTask(u"Документы"_s, TaskKindArchivingFree);
    const QString archive = m_dir->filePath(u"docs.zip"_s);
    makeArchive(archive);
    registerArchive(task, {archive});
    const QString target = m_dir->filePath(u"target"_s);
    QVERIFY(QDir().mkpath(target));
    // An older report is put in place before the restore, so one entry of the archive always meets
    // an existing file.
    QFile old(target + u"/отчет.txt"_s);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("прежний отчет");
    old.close();

    RestoreDialog* dialog = openDialog(task);
    QVERIFY(dialog);
    dialog->Masks()->setText(masks);
    dialog->Overwrite()->setChecked(overwrite);
    start(dialog, target);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), RestoreEndsWithinMs);
    // Files kept or left out by a mask don't count as errors, so the verdict is the same in every
    // row.
    QCOMPARE(dialog->Verdict()->text(), u"Восстановление выполнено."_s);
    QCOMPARE(contents(target + u"/отчет.txt"_s), report);
    for (const auto& [name, data] : archivedFiles()) {
        // The report was in the folder beforehand, so its existence proves nothing; its content
        // has been compared above.
        if (name == u"отчет.txt"_s)
            continue;
        // Checks both ways: an entry in the list must be there, and one outside it must not have
        // been written.
        QCOMPARE(QFile::exists(target + u'/' + name), restored.contains(name));
        if (restored.contains(name))
            QVERIFY2(contents(target + u'/' + name) == data, qPrintable(name));
    }
}

void TestRestoreDialog::targetFollowsTheArchiveKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("dump");       // SQL_Server_Type when the task dumps a database; -1: none
    QTest::addColumn<QString>("target"); // the title of the target's box; empty: no dialog
    QTest::addColumn<bool>("database");
    QTest::addColumn<bool>("fileOptions");
    QTest::addColumn<QString>("error");
    QTest::newRow("files") << int(TaskKindArchivingFree) << -1 << u"Куда восстановить"_s << false << true
                           << QString();
    QTest::newRow("files and a PostgreSQL dump")
        << int(TaskKindArchivingFree) << 1 << u"Куда восстановить"_s << true << true << QString();
    QTest::newRow("files and a SQL Server backup")
        << int(TaskKindArchivingFree) << 0 << u"Куда восстановить"_s << true << true << QString();
    QTest::newRow("1C:Enterprise 8 dump")
        << int(TaskKindArchiving8) << -1 << u"Новая информационная база"_s << false << false << QString();
    QTest::newRow("1C:Enterprise 7.7 unload")
        << int(TaskKindArchiving77) << -1 << u"Куда восстановить"_s << false << true << QString();
    QTest::newRow("a kind that makes no archives")
        << int(TaskKindFreeCommands) << -1 << QString() << false << false
        << u"error: Восстановление из архива невозможно: Команды: задача этого вида не создает архивов"_s;
}

// Checks which controls the dialog offers for each kind of task. Only the record of the archive is
// made, not the file, so the dialog must work out its layout from the task's settings.
void TestRestoreDialog::targetFollowsTheArchiveKind()
{
    QFETCH(int, kind);
    QFETCH(int, dump);
    QFETCH(QString, target);
    QFETCH(bool, database);
    QFETCH(bool, fileOptions);
    QFETCH(QString, error);
    StoreValues archiving;
    // Base names for both server types are filled in, so the same settings serve the PostgreSQL
    // row and the SQL Server row; SQL_Server_Type decides between them.
    if (dump >= 0)
        archiving = {{u"SQL_Arhive"_s, true},
                     {u"SQL_Server_Type"_s, dump},
                     {u"PGRES_Base"_s, u"buh"_s},
                     {u"SQL_Base"_s, u"buh"_s}};
    const qint64 task = addTask(u"Команды"_s, kind, archiving);
    registerArchive(task, {m_dir->filePath(u"buh.zip"_s)});
    RestoreDialog* dialog = openDialog(task);
    if (target.isEmpty()) {
        QVERIFY(!dialog);
        QCOMPARE(m_boxes, QStringList{error});
        return;
    }
    QVERIFY(dialog);
    QStringList titles;
    for (const QGroupBox* box : dialog->findChildren<QGroupBox*>())
        titles << box->title();
    QVERIFY2(titles.contains(target), qPrintable(titles.join(u", "_s)));
    // These accessors return null when the dialog has no such control, so a pointer compared with
    // null tells whether the control was made.
    QCOMPARE(dialog->Database() != nullptr, database);
    QCOMPARE(dialog->ReplaceDatabase() != nullptr, database);
    QCOMPARE(dialog->Masks() != nullptr, fileOptions);
    QCOMPARE(dialog->Overwrite() != nullptr, fileOptions);
    // A 7.7 unload may also go into a new infobase, by the configurator.
    QCOMPARE(dialog->LoadInfobase() != nullptr, kind == TaskKindArchiving77);
    if (database) {
        // Replacing means nothing until a database is named.
        QVERIFY(!dialog->ReplaceDatabase()->isEnabled());
        dialog->Database()->setText(u"buh_copy"_s);
        QVERIFY(dialog->ReplaceDatabase()->isEnabled());
    }
}

void TestRestoreDialog::startRefusesWhatCannotRun_data()
{
    QTest::addColumn<int>("dump"); // SQL_Server_Type when the task dumps a database; -1: none
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("boxes");
    // With no dump in the task there is no database field, so a folder is required, and one made
    // of blanks counts as none.
    QTest::newRow("no folder") << -1 << u"  "_s << QString()
                               << QStringList{u"error: Укажите каталог, в который восстановить файлы."_s};
    QTest::newRow("a relative folder")
        << -1 << u"restored"_s << QString()
        << QStringList{u"error: Укажите полный путь каталога, от корня «/»."_s};
    QTest::newRow("neither folder nor database")
        << 1 << QString() << QString()
        << QStringList{u"error: Укажите каталог для файлов или базу данных."_s};
    // The folder is empty here too, but a named database is enough to go on, so the question is
    // reached instead of the error of the row above.
    QTest::newRow("replacing a database, answered no")
        << 1 << QString() << u"buh"_s
        << QStringList{u"question: База данных «buh», если она есть, будет удалена и создана заново из "
                       u"архива. Продолжить?"_s};
}

void TestRestoreDialog::startRefusesWhatCannotRun()
{
    QFETCH(int, dump);
    QFETCH(QString, folder);
    QFETCH(QString, database);
    QFETCH(QStringList, boxes);
    StoreValues archiving;
    if (dump >= 0)
        archiving = {{u"SQL_Arhive"_s, true}, {u"SQL_Server_Type"_s, dump}, {u"PGRES_Base"_s, u"buh"_s}};
    const qint64 task = addTask(u"Документы"_s, TaskKindArchivingFree, archiving);
    const QString archive = m_dir->filePath(u"docs.zip"_s);
    // The archive must really exist: with no copy on disk Start would be disabled and the click
    // would test nothing.
    makeArchive(archive);
    registerArchive(task, {archive});
    RestoreDialog* dialog = openDialog(task);
    QVERIFY(dialog);
    // Matters for the row that asks about replacing the database; the other rows expect error
    // boxes.
    m_answer = false;
    dialog->Folder()->setText(folder);
    // The field exists only for a task with a dump. In the row that names no database the replace
    // box is ticked all the same, and the error about missing targets must come without a question
    // about deletion.
    if (dialog->Database()) {
        dialog->Database()->setText(database);
        dialog->ReplaceDatabase()->setChecked(true);
    }
    QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
    QCOMPARE(m_boxes, boxes);
    QVERIFY(!dialog->Running());
    // After a refusal Start stays available, so the input can be corrected and tried again.
    QVERIFY(dialog->StartButton()->isEnabled());
    QTest::qWait(50); // a restore started by mistake would have written its record by now
    QVERIFY(restoreRecords(task).isEmpty());
}

void TestRestoreDialog::closingWhileRunningAsks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("stop"); // the answer to "Прервать восстановление?"
    // Three ways to close with two answers each give six rows. The test compares these strings to
    // pick the action, and any text other than the first two falls through to close().
    for (const char* how : {"Esc", "Закрыть", "the window's close button"}) {
        QTest::newRow(qPrintable(QString::fromUtf8(how) + u", stopped"_s)) << QString::fromUtf8(how) << true;
        QTest::newRow(qPrintable(QString::fromUtf8(how) + u", kept on"_s)) << QString::fromUtf8(how) << false;
    }
}

// Closing a running restore asks whether to stop it. On yes the window waits for the restore to
// end and then closes by itself; on no it stays open and the restore runs to its normal end.
void TestRestoreDialog::closingWhileRunningAsks()
{
    QFETCH(QString, how);
    QFETCH(bool, stop);
    // The restore holds until released, even once told to stop: the window must wait for it.
    auto release = std::make_shared<std::atomic_bool>(false);
    // The flags are atomic because the test and the restore use them from different threads, and
    // shared so that they live as long as the runner that captured them.
    auto askedToStop = std::make_shared<std::atomic_bool>(false);
    // Must be set before the restore starts. It holds the restore at its beginning, then passes
    // the same request to the real RunRestore(), which therefore still sees a cancel made during
    // the wait. cleanup() removes it.
    SetRestoreRunner([release, askedToStop](Store& store, const RestoreRequest& request) {
        while (!*release) {
            if (request.cancel())
                *askedToStop = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return RunRestore(store, request);
    });
    const qint64 task = addTask(u"Документы"_s, TaskKindArchivingFree);
    const QString archive = m_dir->filePath(u"docs.zip"_s);
    makeArchive(archive);
    registerArchive(task, {archive});
    // The dialog is deleted after it closes. QPointer turns null at that moment, which the test
    // uses as proof of closing, where a plain pointer would dangle.
    QPointer<RestoreDialog> dialog = openDialog(task);
    QVERIFY(dialog);
    const QString target = m_dir->filePath(u"target"_s);
    start(dialog, target);
    QVERIFY(dialog->Running());
    QVERIFY(!dialog->StartButton()->isEnabled());
    QVERIFY(dialog->StopButton()->isEnabled());

    m_answer = stop;
    if (how == u"Esc"_s)
        QTest::keyClick(dialog, Qt::Key_Escape);
    else if (how == u"Закрыть"_s)
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    else
        dialog->close();
    QCOMPARE(m_boxes, QStringList{u"question: Прервать восстановление?"_s});
    // The request to stop reaches the restore's thread only at its next look at cancel(), so it
    // has to be waited for.
    if (stop)
        QTRY_VERIFY(askedToStop->load());
    // Whatever the answer, the window stays while the restore runs, and keeps working.
    QTest::qWait(100);
    QVERIFY(dialog && dialog->isVisible() && dialog->Running());
    // After a yes the stop has already been asked for, so the button is off; after a no it must
    // still work.
    QCOMPARE(dialog->StopButton()->isEnabled(), !stop);

    *release = true;
    if (stop) {
        // Nothing calls close() again here: the dialog has to remember the earlier request and
        // close once the restore has ended.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), RestoreEndsWithinMs);
        QVERIFY(!QFile::exists(target + u"/Документы/план «2027».docx"_s));
        // An interrupted restore is still logged, as one record with errors whose full text tells
        // of the interruption.
        const QList<StoreRow> records = restoreRecords(task);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].text(u"Message"_s), u"Восстановление из архива с ошибками: Документы"_s);
        QVERIFY(records[0].memo(u"MessageFull"_s).contains(u"Восстановление прервано"_s));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), RestoreEndsWithinMs);
    QCOMPARE(dialog->Verdict()->text(), u"Восстановление выполнено."_s);
    QVERIFY(dialog->isVisible());
    // Once it has ended, the window closes without a question.
    dialog->close();
    // Waits, since the deletion may come only when control is back in the event loop.
    QTRY_VERIFY(dialog.isNull());
    // The one box is the question from the first attempt to close; the second attempt added none.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(restoreRecords(task).size(), 1);
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the class definition.
MSTOWLY_WIDGET_TEST_MAIN(TestRestoreDialog)
#include "tst_restoredialog.moc"
