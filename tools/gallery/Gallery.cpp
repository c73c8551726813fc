// mstgallery DIR: draws the Manager's windows over a demo store into PNG files in DIR, for
// people to look at (scripts/screenshots.sh). The store is laid down in a temporary data folder.

#include <functional>

#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include "agent/zip/ZipWriter.h"
#include "gui/QtRussian.h"
#include "manager/data/DataModule.h"
#include "manager/data/TaskDraft.h"
#include "manager/dialogs/ImportDialog.h"
#include "manager/dialogs/OneCBaseChooser.h"
#include "manager/dialogs/ParametersDialog.h"
#include "manager/dialogs/RestoreDialog.h"
#include "manager/dialogs/SmallDialogs.h"
#include "manager/dialogs/TaskChooser.h"
#include "manager/editor/frames/CommandEditor.h"
#include "manager/editor/TaskEditor.h"
#include "manager/window/JournalFilterBar.h"
#include "manager/window/MainWindow.h"
#include "monitor/TrayIcons.h"
#include "restore/RestoreSource.h"
#include "shared/Paths.h"
#include "shared/ServiceBackend.h"
#include "shared/StoreInstaller.h"

namespace {

// Fills the store with groups, tasks, journal records, archive files and next runs, and returns
// the task ids in the order of the demos table. The caller picks its tasks by position: 0 is the
// 1C:Enterprise 8 dump, 4 the documents, 5 the copy, 6 the command list. A new demo therefore
// belongs at the end of the table; one put in the middle would shift the pictures to other tasks.
QList<qint64> layDownDemo(TDM& dm)
{
    Store& store = dm.store();
    // Both groups hang below row 1, the same row that the main window selects before its first
    // picture.
    const qint64 office = dm.AppendTask(1, {{QStringLiteral("name"), QStringLiteral("Офис")}});
    const qint64 servers = dm.AppendTask(1, {{QStringLiteral("name"), QStringLiteral("Серверы")}});
    struct Demo
    {
        qint64 parent;
        const char* name;
        int kind;
        int periodicity;
    };
    // Each entry is the parent, the name, the value for typetask and the value for periodicity.
    // The nine tasks have nine different kinds, so each editor can be drawn from one of them.
    const Demo demos[] = {
        {office, "Бухгалтерия: выгрузка", 2, 1},     {office, "Зарплата 7.7", 3, 2},
        {office, "Тестирование базы", 6, 2},         {office, "Обмен с сайтом", 9, 1},
        {servers, "Документы и PostgreSQL", 1, 1},   {servers, "Копия на FTP", 8, 1},
        {servers, "Очистка временных файлов", 4, 3}, {1, "Отчет администратору", 5, 1},
        {office, "Торговля 7.7: проверка", 7, 2},
    };
    QList<qint64> ids;
    for (const Demo& demo : demos)
        ids << dm.AppendTask(demo.parent, {{QStringLiteral("name"), QString::fromUtf8(demo.name)},
                                           {QStringLiteral("isgroup"), false},
                                           {QStringLiteral("active"), true},
                                           {QStringLiteral("typetask"), demo.kind},
                                           {QStringLiteral("periodicity"), demo.periodicity}});
    // The command list's entries.
    const qint64 commands = store
                                .queryOne(QStringLiteral("SELECT id FROM taskcommands WHERE idtask = :id"),
                                          {{QStringLiteral("id"), ids[6]}})
                                ->integer(QStringLiteral("id"));
    // Raised before use, so the entries are numbered 1, 2 and 3.
    int sort = 0;
    for (const auto& [name, type, text] :
         {std::tuple{"Очистить временные файлы", 1, "find /tmp -mtime +7 -delete"},
          std::tuple{"Сжать журнал базы", 2, "DBCC SHRINKFILE (buh_log, 1)"},
          std::tuple{"Перезапустить сервис", 1, "systemctl restart nginx"}})
        store.insert(QStringLiteral("commandsdetails"),
                     {{QStringLiteral("idtaskcommands"), commands},
                      {QStringLiteral("sort"), ++sort},
                      {QStringLiteral("name"), QString::fromUtf8(name)},
                      {QStringLiteral("typecommand"), type},
                      {QStringLiteral("textcommand"), QString::fromUtf8(text)}});
    // Taken once, so that all the times below are offsets from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    // Twelve records over nine tasks: the index wraps, so the first three tasks get a second
    // record at 9, 10 and 11.
    for (int i = 0; i < 12; ++i) {
        const qint64 task = ids[i % ids.size()];
        // True for 1, 5 and 9. Record 9 wraps to task 0, which makes it the one failed record with
        // "Бухгалтерия" in its message, and the filtered journal picture in main() looks for just
        // that. Changing the rule or the order of the tasks could leave that picture empty.
        const bool failed = i % 4 == 1;
        store.insert(
            QStringLiteral("journal"),
            {{QStringLiteral("idtask"), task},
             {QStringLiteral("MessageDateTime"), now.addSecs(-3600 * i)},
             {QStringLiteral("standby"), failed ? 1 : 0},
             {QStringLiteral("Message"), (failed ? QStringLiteral("Ошибки при выполнении задачи: ")
                                                 : QStringLiteral("Успешное выполнение задачи: ")) +
                                             QString::fromUtf8(demos[i % ids.size()].name)},
             {QStringLiteral("MessageFull"), QStringLiteral("===========================================")}});
        // The date in the name is plain addition, 20261201 to 20261212 for twelve records, and
        // would run past the end of December with more than 31. The full path lists one copy per
        // line, each line ended, and arg() puts the same number into both.
        store.insert(
            QStringLiteral("arhivefile"),
            {{QStringLiteral("idtask"), task},
             {QStringLiteral("FileDateTime"), now.addSecs(-86400 * i)},
             {QStringLiteral("standby"), i == 3 ? 1 : 0},
             {QStringLiteral("FileName"), QStringLiteral("buh_%1(1).dt").arg(20261201 + i)},
             {QStringLiteral("FileFullPath"),
              QStringLiteral("/srv/backup/buh_%1(1).dt\n/mnt/copies/buh_%1(1).dt\n").arg(20261201 + i)}});
    }
    // Runs for the first four tasks, one to four hours ahead. The times are stored twice, as a
    // date and as ready text, and both come from the same offset so that they agree. Only the
    // first run has a status text.
    for (int i = 0; i < 4; ++i)
        store.insert(QStringLiteral("nexttasks"),
                     {{QStringLiteral("idtask"), ids[i]},
                      {QStringLiteral("guid_task"), QStringLiteral("{demo-%1}").arg(i)},
                      {QStringLiteral("nametask"), QString::fromUtf8(demos[i].name)},
                      {QStringLiteral("datetime_start"), now.addSecs(3600 * (i + 1))},
                      {QStringLiteral("datetime_start_str"),
                       now.addSecs(3600 * (i + 1)).toString(QStringLiteral("dd.MM.yyyy H:mm:ss"))},
                      {QStringLiteral("datetime_last_str"),
                       now.addDays(-1).toString(QStringLiteral("dd.MM.yyyy H:mm:ss"))},
                      {QStringLiteral("statuswork"), i == 0 ? QStringLiteral("Выполняется") : QString()}});
    // Gives task 0 an archive folder, a name prefix, a limit and commands before and after, so
    // that its editor pages are drawn with fields filled in.
    dm.SaveTask(ids[0], {{QStringLiteral("Arhive_Path"), QStringLiteral("/srv/backup")},
                         {QStringLiteral("Arhive_PrefixName"), QStringLiteral("buh")},
                         {QStringLiteral("Arhive_MaxCount"), 10},
                         {QStringLiteral("CommandPre"), QStringLiteral("systemctl stop buh-exchange")},
                         {QStringLiteral("CommandPost"), QStringLiteral("systemctl start buh-exchange")}});
    return ids;
}

// A small archive of documents, as a files task makes it, for the restore dialog to restore.
bool makeDemoArchive(const QString& path, const QString& sources)
{
    ZipWriter writer;
    QString error;
    if (!writer.open(path, {}, &error))
        return false;
    // Each name serves twice: below sources as the file on disk, and alone as the name inside the
    // archive. The archive thus keeps the folders Договоры and Отчеты but nothing of the temporary
    // path.
    for (const char* name :
         {"Договоры/Договор поставки №15.docx", "Отчеты/Баланс за 2026 год.xlsx", "Отчеты/Пояснения.txt"}) {
        const QString file = sources + QLatin1Char('/') + QString::fromUtf8(name);
        QDir().mkpath(QFileInfo(file).path());
        QFile data(file);
        // Each file is 64 KiB of the same letter; only the names matter for the picture.
        if (!data.open(QIODevice::WriteOnly) || data.write(QByteArray(64 * 1024, 'x')) < 0)
            return false;
        // Closed before addFile() reads the file, as buffered bytes might otherwise not be on disk
        // yet.
        data.close();
        QString message;
        // Any answer but Yes, a skipped file included, fails the whole archive.
        if (writer.addFile(
                file, QString::fromUtf8(name), [] { return false; }, &message) != ZipWriter::Added::Yes)
            return false;
    }
    // The result of closing is the result of the function: a zip file gets its directory at the
    // end, so without a successful close there is no usable archive.
    return writer.close(&error);
}

} // namespace

// Sets up the environment, lays down the store, and then draws one window after another. Each
// picture that cannot be drawn or saved adds one to failures and the run goes on, so one broken
// dialog does not cost the others. The exit code is 2 for wrong arguments, 1 if the store does not
// open or something failed, and 0 otherwise. The steps share one store and one main window, so
// rows added for one picture are there for the later ones.
int main(int argc, char* argv[])
{
    // Declared first and so destroyed last, after the windows and the data module that use the
    // store in it; the folder is then deleted with all its files.
    QTemporaryDir dataDir;
    // Has to be set before DatabaseFile() is asked for, so that the demo store goes into the
    // temporary folder and not among the user's own data.
    qputenv("MSTOWLY_DATA_DIR", dataDir.path().toUtf8());
    // Drawn offscreen, on a screen of the smallest laptops in use, where dialogs open sized to it.
    QFile screens(dataDir.filePath(QStringLiteral("screens.json")));
    // Only for the plain value offscreen. On a real display, or with a platform that already has
    // options of its own, the screen is left as it is.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screens.open(QIODevice::WriteOnly)) {
        screens.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1366, "height": 768,)"
                      R"( "logicalDpi": 96}]})");
        screens.close();
        // The platform plugin reads this when QApplication is constructed, so the file must be
        // written and closed and the variable changed before that.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    }
    QApplication app(argc, argv);
    InstallQtRussian(app);
    const QStringList args = app.arguments();
    // The program's name and one folder. Options of Qt's own have been taken out by QApplication
    // and do not count.
    if (args.size() != 2)
        return 2;
    const QDir out(args[1]);
    QDir().mkpath(out.path());
    // The store must have been laid down before the data module opens it.
    LayDownStore(DatabaseFile());
    TDM dm;
    QString error;
    if (!dm.Open(DatabaseFile(), &error))
        return 1;
    const QList<qint64> ids = layDownDemo(dm);
    // The callbacks take the place of the real surroundings, so the pictures do not depend on what
    // runs on this machine. The Agent's state is fixed, with a time three hours before now.
    MainWindow window(dm, {[] { return true; },
                           [](int, const QString&) {},
                           {},
                           [] {
                               return AgentState{true, true, QDateTime::currentDateTime().addSecs(-3 * 3600)};
                           }});
    window.RefreshTree();
    window.RefreshNextRuns();
    // The width of the smallest laptop screens in use: every column must fit it.
    window.resize(1366, 740);
    window.show();
    window.SelectTask(1);
    // Lets pending layout and paint events run before the window is grabbed, since a change of tab
    // or filter may still be waiting in the queue. Returns 0 or 1, to be added to failures.
    const auto shot = [&](const QString& name) {
        QApplication::processEvents();
        return window.grab().save(out.filePath(name)) ? 0 : 1;
    };
    int failures = shot(QStringLiteral("main-tasks-journal.png"));
    // The two tab sets are switched together, so one picture shows the second page of both halves.
    window.UpperTabs()->setCurrentIndex(1);
    window.LowerTabs()->setCurrentIndex(1);
    failures += shot(QStringLiteral("main-nextruns-files.png"));
    // The journal filtered: errors only, words searched.
    window.UpperTabs()->setCurrentIndex(0);
    window.LowerTabs()->setCurrentIndex(0);
    window.JournalFilters()->ErrorsOnly()->setChecked(true);
    window.JournalFilters()->Search()->setText(QStringLiteral("бухгалтерия"));
    // Setting the text from code does not send returnPressed, which comes only from the key, so
    // the signal is sent by hand to start the search.
    emit window.JournalFilters()->Search()->returnPressed();
    failures += shot(QStringLiteral("main-journal-filter.png"));
    window.JournalFilters()->ErrorsOnly()->setChecked(false);
    window.JournalFilters()->Search()->clear();

    // Each small dialog, drawn once it shows and then closed.
    const auto dialogShot = [&](const QString& name, const std::function<void()>& open) {
        // The timer has to be set before open() is called, because open() does not return while
        // its dialog runs. The shot fires inside the dialog's own event loop, 200 ms later, and
        // reject() ends that loop and lets open() return. The name is copied, as the string passed
        // in may be a temporary that is gone if the timer fires late.
        QTimer::singleShot(200, [&, name] {
            // Takes the first visible dialog among the top-level windows, so no other dialog may
            // be open at this time.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                    failures += dialog->grab().save(out.filePath(name)) ? 0 : 1;
                    dialog->reject();
                    return;
                }
            // Reached when no dialog was visible after 200 ms; a dialog that did not open counts
            // as a failed picture.
            ++failures;
        });
        open();
    };
    // Qt's own file chooser, as the Manager's "..." buttons open it: in Russian.
    dialogShot(QStringLiteral("dialog-file-chooser.png"), [&] {
        QFileDialog chooser(&window, QStringLiteral("Выберите файл внешней обработки"), QDir::rootPath());
        // A native chooser would be drawn by the desktop and not by Qt, so it could not be found
        // and grabbed as a widget, nor would it show Qt's Russian texts.
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.resize(900, 520);
        chooser.exec();
    });
    dialogShot(QStringLiteral("dialog-journal-record.png"), [&] {
        ShowJournalRecord(&window,
                          QStringLiteral("===========================================\nЗадача : Бухгалтерия: "
                                         "выгрузка\nСтатус : Успешное выполнение задачи\n"
                                         "==========================================="));
    });
    dialogShot(QStringLiteral("dialog-about.png"), [&] { ShowAbout(&window); });
    dialogShot(QStringLiteral("dialog-password.png"), [&] {
        InputPassword(&window, QString(), QStringLiteral("Введите пароль (Marvoss stowly 3)"));
    });
    // Gives the list of templates a row to show.
    dm.store().insert(QStringLiteral("templatemask"),
                      {{QStringLiteral("name"), QStringLiteral("1С")},
                       {QStringLiteral("mask"), QStringLiteral("*.1cd;*.dt")}});
    QString mask;
    dialogShot(QStringLiteral("dialog-templates.png"), [&] { ChooseMaskTemplate(&window, dm, &mask); });

    // Every shown page of the editor of each kind built so far.
    const auto editorShots = [&](qint64 task, const QString& prefix,
                                 const std::function<void(TaskEditor&)>& prepare) {
        // A fresh draft for each call. One task can so be drawn several times with different
        // settings, and nothing here asks for the draft to be saved.
        TaskDraft draft(dm, task);
        TaskEditor editor(draft, &window);
        editor.show();
        // Empty braces passed as prepare make an empty function, which tests false and must not be
        // called. It runs after show() and before the loop, as its changes may decide which pages
        // are visible.
        if (prepare)
            prepare(editor);
        // Hidden pages are skipped but keep their number: with the second page hidden the files
        // end in -page-1 and -page-3. A page so has the same number in the pictures of different
        // settings.
        for (int page = 0; page < editor.Pages()->count(); ++page) {
            if (!editor.Pages()->isTabVisible(page))
                continue;
            editor.Pages()->setCurrentIndex(page);
            QApplication::processEvents();
            failures +=
                editor.grab().save(out.filePath(prefix + QStringLiteral("-page-%1.png").arg(page + 1))) ? 0
                                                                                                        : 1;
        }
    };
    editorShots(ids[0], QStringLiteral("editor"), {});
    editorShots(ids[6], QStringLiteral("editor-commands"), {});
    // The report's fields are filled by the editor's own button, so the picture shows the text
    // that the program itself proposes.
    editorShots(ids[7], QStringLiteral("editor-report"), [](TaskEditor& editor) {
        if (auto* fill = editor.findChild<QPushButton*>(QStringLiteral("Btn_Fill")))
            fill->click();
    });
    editorShots(ids[5], QStringLiteral("editor-copy-folder"), {});
    // The same task as in the pictures before, now with the other target. The entry is chosen by
    // its data value 1 and not by its position in the list.
    editorShots(ids[5], QStringLiteral("editor-copy-ftp"), [](TaskEditor& editor) {
        if (auto* target = editor.findChild<QComboBox*>(QStringLiteral("typecopy")))
            target->setCurrentIndex(target->findData(1));
    });
    // Both parts are switched on, files and database, so that the pages of each are drawn.
    editorShots(ids[4], QStringLiteral("editor-data"), [](TaskEditor& editor) {
        for (const char* box : {"File_Arhive", "SQL_Arhive"})
            if (auto* check = editor.findChild<QCheckBox*>(QString::fromLatin1(box)))
                check->setChecked(true);
    });
    // "Проверить" of a task whose archive folder lies in the folder it archives: the warning box.
    {
        TaskDraft draft(dm, ids[4]);
        TaskEditor editor(draft, &window);
        editor.show();
        // These settings make the clash: /srv/1c is archived with its subfolders, and the archives
        // go to /srv/1c/archives, which is one of them.
        editor.findChild<QCheckBox*>(QStringLiteral("File_Arhive"))->setChecked(true);
        editor.findChild<QCheckBox*>(QStringLiteral("File_Recurs"))->setChecked(true);
        editor.findChild<QLineEdit*>(QStringLiteral("File_PathBase"))->setText(QStringLiteral("/srv/1c"));
        editor.findChild<QLineEdit*>(QStringLiteral("Arhive_Path"))
            ->setText(QStringLiteral("/srv/1c/archives"));
        editor.findChild<QLineEdit*>(QStringLiteral("Arhive_PrefixName"))->setText(QStringLiteral("1c"));
        // Set before the click, because the warning box holds up the code until it is closed. The
        // timer looks for a QMessageBox and not for just any dialog, so an editor window that is
        // open at the same time is not grabbed by mistake.
        QTimer::singleShot(200, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    failures +=
                        box->grab().save(out.filePath(QStringLiteral("dialog-check-warning.png"))) ? 0 : 1;
                    // Closes the box, so that the click below can return.
                    box->accept();
                    return;
                }
            ++failures;
        });
        // The button is found by its caption, so a change of that text has to be made here too.
        for (QPushButton* button : editor.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Проверить"))
                button->click();
    }
    editorShots(ids[0], QStringLiteral("editor-1c8"), {});
    editorShots(ids[1], QStringLiteral("editor-1c77"), {});
    editorShots(ids[2], QStringLiteral("editor-test8"), {});
    editorShots(ids[3], QStringLiteral("editor-procedure"), {});
    editorShots(ids[8], QStringLiteral("editor-test77"), {});
    // The documents task once more, with the second entry of the server types chosen by its
    // position. The earlier pictures of this task keep the type it was laid down with.
    editorShots(ids[4], QStringLiteral("editor-data-postgres"), [](TaskEditor& editor) {
        if (auto* sql = editor.findChild<QCheckBox*>(QStringLiteral("SQL_Arhive")))
            sql->setChecked(true);
        if (auto* type = editor.findChild<QComboBox*>(QStringLiteral("SQL_Server_Type")))
            type->setCurrentIndex(1);
    });
    // The FTP target again, this time with the second of its inner tabs in front; a page picture
    // shows only the inner tab that is current.
    editorShots(ids[5], QStringLiteral("editor-copy-proxy"), [](TaskEditor& editor) {
        if (auto* target = editor.findChild<QComboBox*>(QStringLiteral("typecopy")))
            target->setCurrentIndex(target->findData(1));
        if (auto* tabs = editor.findChild<QTabWidget*>(QStringLiteral("PageParamFTP")))
            tabs->setCurrentIndex(1);
    });
    dialogShot(QStringLiteral("dialog-command.png"), [&] {
        // A row held in memory with just the fields the editor shows; it is filled here and needs
        // no entry in the store.
        StagedRow command(QStringLiteral("commandsdetails"));
        command.SetValue(QStringLiteral("name"), QStringLiteral("Очистить временные файлы"));
        command.SetValue(QStringLiteral("typecommand"), qint64(1));
        command.SetValue(QStringLiteral("textcommand"), QStringLiteral("find /tmp -mtime +7 -delete"));
        CommandEditor(command, &window).exec();
    });
    dialogShot(QStringLiteral("dialog-choose-base.png"), [&] {
        // The two kinds of infobase side by side: one in a folder, which has a path but no server,
        // and one on a server, which has a server and a base name but no path. The list is handed
        // over ready made, so the picture does not depend on the bases known to this machine.
        OneCBaseChooser chooser({OneCBase{3,
                                          QStringLiteral("8.2"),
                                          0,
                                          QStringLiteral("Файловая"),
                                          QStringLiteral("Бухгалтерия"),
                                          QStringLiteral("File=\"/srv/1c/buh\";"),
                                          QStringLiteral("/srv/1c/buh"),
                                          {},
                                          {}},
                                 OneCBase{3,
                                          QStringLiteral("8.2"),
                                          1,
                                          QStringLiteral("Клиент-серверная"),
                                          QStringLiteral("Зарплата"),
                                          QStringLiteral("Srvr=\"app01\";Ref=\"zup\";"),
                                          {},
                                          QStringLiteral("app01"),
                                          QStringLiteral("zup")}},
                                &window);
        chooser.exec();
    });
    // The tray icon in each of its states, large enough to judge.
    for (const char* name :
         {"MAINICON_AGENTENABLE", "MAINICON_AGENTDISABLE", "MAINICON_GO1", "MAINICON_GO2", "MAINICON_GO3"})
        failures += TrayIcon(QString::fromLatin1(name))
                            .pixmap(64, 64)
                            .save(out.filePath(
                                QStringLiteral("tray-%1.png").arg(QString::fromLatin1(name).toLower())))
                        ? 0
                        : 1;
    // Owned here for longer than the dialogs below, which are given a reference to it.
    const std::unique_ptr<ServiceBackend> services = CreateServiceBackend();
    for (int page = 0; page < 4; ++page)
        dialogShot(QStringLiteral("dialog-parameters-%1.png").arg(page + 1), [&] {
            // A new dialog for each page, opened with that page in front. The callbacks do
            // nothing, and the one that has to give an answer says false.
            ParametersDialog parameters(
                dm, {*services, [](const QString&, QString*) { return false; }, {}, [](int) {}}, &window);
            parameters.Pages()->setCurrentIndex(page);
            parameters.exec();
        });
    dialogShot(QStringLiteral("dialog-import.png"), [&] {
        // The import is started on a path that is not there before the dialog is shown, so the
        // picture has its outcome and not the empty form.
        ImportDialog import(dm, &window);
        import.FileBox()->setText(QStringLiteral("/nowhere/init.db"));
        import.RunButton()->click();
        import.exec();
    });
    qint64 source = ids[0];
    dialogShot(QStringLiteral("dialog-choose-task.png"), [&] { ChooseTask(&window, dm, source, 1); });
    // The earlier version's file with a task on Windows paths, which comes in inactive.
    const QString oldFile = dataDir.filePath(QStringLiteral("init.db"));
    sqlite3* old = nullptr;
    // The first task has paths of this system and the second has Windows paths, so one import
    // shows both cases next to each other. If the file does not open, the statements are not run.
    if (sqlite3_open(QFile::encodeName(oldFile).constData(), &old) != SQLITE_OK ||
        sqlite3_exec(old,
                     "CREATE TABLE ARHSETTING (ID INTEGER, IDPARENT INTEGER, IFGroup INTEGER, NameBase TEXT,"
                     " Go_Active INTEGER, Variant_Arhive INTEGER, ListDayWeek INTEGER, DirArhiv TEXT,"
                     " Base1C INTEGER, Ver1C INTEGER, Exe1C TEXT, Var1C8 INTEGER, File1C TEXT);"
                     "CREATE TABLE GLOBSET (name TEXT, Val TEXT);"
                     "INSERT INTO ARHSETTING VALUES (1, 0, 0, 'Склад', 1, 1, 62, '/srv/backup', 1, 1,"
                     " '/opt/1cv8/x86_64/8.3.24.1467/1cv8', 0, '/srv/1c/sklad');"
                     "INSERT INTO ARHSETTING VALUES (2, 0, 0, 'Бухгалтерия (старый сервер)', 1, 1, 62,"
                     " 'D:\\Архивы', 1, 1, 'C:\\Program Files\\1cv8\\bin\\1cv8.exe', 0,"
                     " '\\\\srv01\\1c\\buh');",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        ++failures;
    // Called after a failure too, since sqlite3_open usually gives a handle even then and it has
    // to be released. It also comes before the import below opens the file.
    sqlite3_close(old);
    dialogShot(QStringLiteral("dialog-import-windows-paths.png"), [&] {
        ImportDialog import(dm, &window);
        import.FileBox()->setText(oldFile);
        import.RunButton()->click();
        import.exec();
    });
    // The restore dialog: before a restore of files and a PostgreSQL dump, from the second copy
    // (the first is gone); after one; and for a 1C:Enterprise 8 dump none of whose copies is left.
    dm.store().update(QStringLiteral("taskarhcomon"),
                      {{QStringLiteral("SQL_Arhive"), true},
                       {QStringLiteral("SQL_Server_Type"), 1},
                       {QStringLiteral("PGRES_Base"), QStringLiteral("docs")}},
                      QStringLiteral("idtask = :id"), {{QStringLiteral("id"), ids[4]}});
    // Has the same file name as the first path in docsCopies, as copies of one archive do.
    const QString demoArchive = dataDir.filePath(QStringLiteral("docs_20261218210000.zip"));
    if (!makeDemoArchive(demoArchive, dataDir.filePath(QStringLiteral("docs"))))
        ++failures;
    const auto restoreShot = [&](const QString& name, qint64 task, const QStringList& copies,
                                 const std::function<void(RestoreDialog&)>& prepare) {
        QString settingsError;
        // The settings are read from the store for each picture, so the update above has to come
        // first. An error text here fails the picture below.
        const RestoreSettings settings = ReadRestoreSettings(dm.store(), task, &settingsError);
        // The record is made up on the spot and not read from the arhivefile table: it takes its
        // name from the first copy and a time one hour back.
        const ArchiveRecord archive{
            0,     task,  QFileInfo(copies.first()).fileName(), QDateTime::currentDateTime().addSecs(-3600),
            false, copies};
        RestoreDialog dialog(DatabaseFile(), archive, settings, &window);
        dialog.show();
        prepare(dialog);
        // The dialog is shown without exec(), so events have to be run here for a restore to make
        // progress and report its end. The wait stops after 60 seconds, so a restore that hangs
        // cannot hang the whole run. If prepare started nothing, the loop ends at once.
        QElapsedTimer waited;
        waited.start();
        while (dialog.Running() && waited.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        QApplication::processEvents();
        // The conditional covers the whole test: the picture counts as good only if the settings
        // were read without an error and the file was saved.
        failures += settingsError.isEmpty() && dialog.grab().save(out.filePath(name)) ? 0 : 1;
    };
    // The order matters: the first path is not expected to exist and the second is the archive
    // just made, so the dialog has to pass over the first.
    const QStringList docsCopies{QStringLiteral("/srv/backup/docs_20261218210000.zip"), demoArchive};
    // Fills in the fields but does not press the start button, so nothing is restored to the
    // folder named here.
    restoreShot(QStringLiteral("dialog-restore.png"), ids[4], docsCopies, [](RestoreDialog& dialog) {
        dialog.Folder()->setText(QStringLiteral("/home/olga/Восстановлено"));
        dialog.Database()->setText(QStringLiteral("docs_restored"));
        dialog.Masks()->setText(QStringLiteral("*.docx; Отчеты/*"));
    });
    // This one really restores, into the temporary folder that is deleted at the end of the run.
    // The start button comes last, as the folder has to be set by then.
    restoreShot(QStringLiteral("dialog-restore-done.png"), ids[4], docsCopies, [&](RestoreDialog& dialog) {
        dialog.Folder()->setText(dataDir.filePath(QStringLiteral("Восстановлено")));
        dialog.StartButton()->click();
    });
    restoreShot(
        QStringLiteral("dialog-restore-1c8.png"), ids[0],
        {QStringLiteral("/srv/backup/buh_20261201(1).dt"), QStringLiteral("/mnt/copies/buh_20261201(1).dt")},
        [](RestoreDialog&) {});
    // The count itself is not returned, because an exit status keeps only its low eight bits and
    // 256 failures would read as 0.
    return failures == 0 ? 0 : 1;
}
