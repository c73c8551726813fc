/*
 * Checks how dialogs of the Manager look as windows and whether their content fits a small screen.
 * Before each test row the saved window places and the database are removed, a new store is laid
 * down and filled with one task of each kind, so no row sees what another left. Modal dialogs
 * block their caller, so a timer queued beforehand reads the window from inside the dialog's own
 * event loop and closes it. The other tests show an editor or chooser without blocking and measure
 * its page list or columns. Editors are built on a draft, and drafts on the data module, so
 * teardown runs in that order.
 */
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "gui/BusyRun.h"
#include "gui/MessageBoxes.h"
#include "gui/WindowPlace.h"
#include "manager/data/DataModule.h"
#include "manager/data/StagedRow.h"
#include "manager/data/TaskDraft.h"
#include "manager/data/TaskTreeModel.h"
#include "manager/dialogs/ImportDialog.h"
#include "manager/dialogs/OneCBaseChooser.h"
#include "manager/dialogs/ParametersDialog.h"
#include "manager/dialogs/RestoreDialog.h"
#include "manager/dialogs/SmallDialogs.h"
#include "manager/dialogs/TaskChooser.h"
#include "manager/editor/TaskEditor.h"
#include "manager/editor/frames/CommandEditor.h"
#include "shared/Codes.h"
#include "shared/Paths.h"
#include "shared/ServiceBackend.h"
#include "shared/StoreInstaller.h"
#include "WidgetTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// A service manager with no service, for the parameters dialog.
class NoServices final : public ServiceBackend
{
public:
    // Every answer is a refusal, so the parameters dialog opened here can neither find, start nor
    // change a service on the computer that runs the test.
    bool isAvailable() override { return false; }
    int state(const QString&) override { return NotInstalled; }
    bool install(const InstallRequest&) override { return false; }
    bool start(const QString&) override { return false; }
    bool stop(const QString&) override { return false; }
    bool remove(const QString&) override { return false; }
    QString error() const override { return {}; }
};

// A dialog's window as it stood while open.
struct OpenWindow
{
    // The values are copied out while the window is up, because the dialog object may be gone once
    // the opening call returns.
    Qt::WindowFlags flags;
    // True when the minimum and maximum sizes differ; a window of fixed size has both equal.
    bool resizable = false;
    // Includes the title bar and borders, so the check against the screen covers the whole window
    // and not just its content.
    QRect frame;
};

// Tasks of every kind with names and settings as long as real ones get.
void layDownTasks(TDM& dm)
{
    const QList<int> periodicities{1, 2, 3, 4};
    // The braced list is evaluated left to right, so the name's ++i runs before the periodicity
    // reads i. The first task is therefore number 1 with index 1 % 4, periodicity 2; the fourth
    // has index 0 and periodicity 1.
    int i = 0;
    for (const CodeLabel& kind : Codes(CodeTable::TaskKind))
        dm.AppendTask(1, {{u"name"_s, u"Бухгалтерия предприятия, филиал %1: %2"_s.arg(++i).arg(kind.label)},
                          {u"isgroup"_s, false},
                          {u"typetask"_s, kind.code},
                          {u"periodicity"_s, periodicities[i % periodicities.size()]}});
}

} // namespace

// Every dialog of the Manager as a window manager sees it, and whether what it shows is whole on a
// laptop's screen the first time it opens.
class TestDialogWindows final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dialogsAreDialogs_data();
    void dialogsAreDialogs();
    void editorListsEveryPageWhole_data();
    void editorListsEveryPageWhole();
    void everyColumnInSight_data();
    void everyColumnInSight();

private:
    // Opens a dialog with `open` (which returns once it closed) and reads its window while open.
    OpenWindow openAndRead(const std::function<void()>& open);
    // A window of the Manager the dialogs belong to, near a corner of the screen, so that a dialog
    // centred on it would leave the screen.
    void showOwnerInTheCorner();
    // Appends a task of this kind and shows its editor without blocking. The draft is kept in
    // m_draft because it must outlive the returned editor; a second call replaces that draft, so a
    // test holds one editor at a time.
    std::unique_ptr<TaskEditor> openEditor(int kind);

    // Declared before the draft, so that it is also destroyed after it should the members go
    // without cleanup().
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<QWidget> m_owner;
    std::unique_ptr<TaskDraft> m_draft;
};

void TestDialogWindows::init()
{
    // Each dialog opens as for the first time.
    QFile::remove(WindowPlaceFile());
    // The file must go before a new store is laid down, or the tasks of the previous row would
    // still be listed.
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    // On failure this returns from init() at once, so no task is appended to a store that did not
    // open.
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
    layDownTasks(*m_dm);
}

// Runs after each row, including those that opened no editor or owner; resetting an empty pointer
// does nothing.
void TestDialogWindows::cleanup()
{
    m_draft.reset();
    m_owner.reset();
    m_dm.reset();
}

void TestDialogWindows::showOwnerInTheCorner()
{
    m_owner = std::make_unique<QWidget>();
    const QRect free = QApplication::primaryScreen()->availableGeometry();
    // On a free area of 1366 x 768 at 0,0 the owner stands at 1045,567 and its centre near
    // 1195,657. A dialog 600 wide centred there would reach to about 1495, well past the right
    // edge at 1365.
    m_owner->setGeometry(free.right() - 320, free.bottom() - 200, 300, 180);
    m_owner->show();
}

// The order matters: `look` is queued first and `open` called second, since `open` returns only
// after the dialog has closed. The queued call then runs in the event loop the dialog starts.
OpenWindow TestDialogWindows::openAndRead(const std::function<void()>& open)
{
    OpenWindow read;
    bool seen = false;
    // Waits for the window to show (the busy box shows only after a moment), then closes it.
    std::function<void()> look;
    // A named std::function, because the lambda has to pass itself to the timer again while no
    // window is up.
    look = [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || !window->isVisible()) {
            QTimer::singleShot(10, look);
            return;
        }
        // Read before close(), while the window still has its real place and flags.
        read = {window->windowFlags(), window->minimumSize() != window->maximumSize(),
                window->frameGeometry()};
        seen = true;
        // Ends the dialog's event loop, which lets `open` return to this function.
        window->close();
    };
    QTimer::singleShot(0, look);
    open();
    // Just a warning here: the untouched `read` has no window type, so the caller's comparison
    // with Qt::Dialog fails the row.
    if (!seen)
        qWarning("no dialog showed");
    return read;
}

std::unique_ptr<TaskEditor> TestDialogWindows::openEditor(int kind)
{
    // Comes on top of the tasks laid down by init(), which is why a report's grid has other tasks
    // to list.
    const qint64 id = m_dm->AppendTask(1, {{u"name"_s, u"Задача"_s},
                                           {u"isgroup"_s, false},
                                           {u"active"_s, true},
                                           {u"typetask"_s, kind},
                                           {u"periodicity"_s, 1}});
    m_draft = std::make_unique<TaskDraft>(*m_dm, id);
    auto editor = std::make_unique<TaskEditor>(*m_draft);
    editor->show();
    return editor;
}

// Each name must also be a key of the `opens` table in the test. An unknown name would give an
// empty function, and calling that throws.
void TestDialogWindows::dialogsAreDialogs_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("resizable"); // one whose content grows with it
    for (const auto& [name, resizable] :
         {std::pair{"task editor", true}, std::pair{"command editor", true}, std::pair{"task chooser", true},
          std::pair{"infobase chooser", true}, std::pair{"import", true}, std::pair{"journal record", true},
          std::pair{"mask templates", true}, std::pair{"restore", true}, std::pair{"parameters", false},
          std::pair{"about", false}, std::pair{"password prompt", false}, std::pair{"error box", false},
          std::pair{"question box", false}, std::pair{"busy box", false}})
        QTest::newRow(name) << QString::fromLatin1(name) << resizable;
}

void TestDialogWindows::dialogsAreDialogs()
{
    QFETCH(QString, dialog);
    QFETCH(bool, resizable);
    showOwnerInTheCorner();
    QWidget* owner = m_owner.get();
    // The locals from here on are captured by reference or handed to dialogs, so they stand
    // outside the table and last until the dialog has closed.
    NoServices services;
    StagedRow command(u"commandsdetails"_s);
    QString mask;
    qint64 chosen = 0;
    // All the functions are built for each row, but just the one named by the row is called, so no
    // other dialog opens.
    const QHash<QString, std::function<void()>> opens{
        {u"task editor"_s,
         [&] {
             // A named local, so the draft is still there while the temporary editor runs exec().
             TaskDraft draft(*m_dm, m_dm->AppendTask(1, {{u"isgroup"_s, false}, {u"typetask"_s, 1}}));
             TaskEditor(draft, owner).exec();
         }},
        {u"command editor"_s, [&] { CommandEditor(command, owner).exec(); }},
        {u"task chooser"_s, [&] { ChooseTask(owner, *m_dm, chosen, 1); }},
        {u"infobase chooser"_s, [&] { OneCBaseChooser({}, owner).exec(); }},
        {u"import"_s, [&] { ShowImport(owner, *m_dm); }},
        {u"journal record"_s, [&] { ShowJournalRecord(owner, u"Задача : Бухгалтерия"_s); }},
        {u"mask templates"_s, [&] { ChooseMaskTemplate(owner, *m_dm, &mask); }},
        {u"restore"_s,
         [&] {
             // Long names and paths on purpose: the dialog has to lie on the screen with content
             // of this length too.
             RestoreSettings settings;
             settings.taskName = u"Бухгалтерия предприятия, филиал 1: документы и база"_s;
             settings.postgresDump = true;
             settings.pgBase = u"accounting_department_main"_s;
             const ArchiveRecord archive{
                 1,
                 1,
                 u"accounting_department_20261218210000.zip"_s,
                 QDateTime::currentDateTime(),
                 false,
                 {u"/srv/backup/accounting/accounting_department_20261218210000.zip"_s,
                  u"/mnt/copies/accounting/accounting_department_20261218210000.zip"_s}};
             RestoreDialog(DatabaseFile(), archive, settings, owner).exec();
         }},
        {u"parameters"_s,
         [&] {
             // The callbacks do nothing, as the dialog is merely opened and closed.
             ParametersDialog(*m_dm, {services, {}, [](int) {}, [](int) {}}, owner).exec();
         }},
        {u"about"_s, [&] { ShowAbout(owner); }},
        {u"password prompt"_s, [&] { InputPassword(owner, {}, u"Введите пароль"_s); }},
        {u"error box"_s, [&] { ShowError(owner, u"Ошибка записи"_s); }},
        {u"question box"_s, [&] { AskYesNo(owner, u"Удалить задачу?"_s); }},
        {u"busy box"_s,
         [&] {
             RunBusy(owner, u"Проверка соединения"_s, [](const std::atomic_bool& stop) {
                 // The work ends only when `stop` is set, so this row finishes only if closing the
                 // box sets it.
                 while (!stop)
                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
             });
         }},
    };
    const OpenWindow window = openAndRead(opens.value(dialog));

    // Compared as a whole under the mask: the bits of Qt::Dialog are also part of other types such
    // as Qt::Tool, so testing the flag alone would let those pass.
    QCOMPARE(window.flags & Qt::WindowType_Mask, Qt::Dialog);
    QCOMPARE(window.flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                             Qt::WindowContextHelpButtonHint),
             Qt::WindowFlags());
    for (const Qt::WindowType hint :
         {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint})
        QVERIFY(window.flags.testFlag(hint));
    // Checked in one direction: rows marked false make no demand on the size limits.
    if (resizable)
        QVERIFY(window.resizable);
    // The first opening lies on the screen, however near its edge the owner is.
    const QRect free = QApplication::primaryScreen()->availableGeometry();
    QVERIFY2(free.contains(window.frame), qPrintable(u"%1,%2 %3x%4"_s.arg(window.frame.x())
                                                         .arg(window.frame.y())
                                                         .arg(window.frame.width())
                                                         .arg(window.frame.height())));
}

void TestDialogWindows::editorListsEveryPageWhole_data()
{
    QTest::addColumn<int>("kind");
    // The rows come from the code table, so a kind added there is tested without a change here.
    for (const CodeLabel& kind : Codes(CodeTable::TaskKind))
        QTest::newRow(qPrintable(kind.label)) << int(kind.code);
}

void TestDialogWindows::editorListsEveryPageWhole()
{
    QFETCH(int, kind);
    const std::unique_ptr<TaskEditor> editor = openEditor(kind);
    QTabWidget* pages = editor->Pages();
    QListWidget* list = editor->PageList();
    QVERIFY(!pages->tabBar()->isVisible()); // no tabs to scroll or cut
    QVERIFY(list->isVisible());
    // Hidden pages keep their row, so one index serves for both the list and the pages.
    QCOMPARE(list->count(), pages->count());
    QVERIFY(!list->verticalScrollBar()->isVisible());
    int last = -1;
    for (int index = 0; index < pages->count(); ++index) {
        QListWidgetItem* item = list->item(index);
        // Tab titles may carry blanks around them, while the list shows them without.
        QCOMPARE(item->text(), pages->tabText(index).trimmed());
        QCOMPARE(item->isHidden(), !pages->isTabVisible(index));
        if (item->isHidden())
            continue;
        last = index;
        // In the viewport's coordinates, so a row scrolled partly out of sight is not contained in
        // the viewport's rectangle.
        const QRect rect = list->visualItemRect(item);
        QVERIFY2(list->viewport()->rect().contains(rect), qPrintable(item->text()));
        QVERIFY2(list->fontMetrics().horizontalAdvance(item->text()) < rect.width(),
                 qPrintable(item->text()));
    }
    // The list and the pages show the same page, whichever is used.
    QVERIFY(last > 0);
    list->setCurrentRow(last);
    QCOMPARE(pages->currentIndex(), last);
    editor->BackButton()->click();
    // Less than `last`, not `last - 1`, because the page just before may be hidden and passed
    // over.
    QVERIFY(pages->currentIndex() < last);
    QCOMPARE(list->currentRow(), pages->currentIndex());
}

void TestDialogWindows::everyColumnInSight_data()
{
    QTest::addColumn<QString>("grid");
    QTest::newRow("task chooser") << u"task chooser"_s;
    QTest::newRow("tasks of a report") << u"tasks of a report"_s;
}

void TestDialogWindows::everyColumnInSight()
{
    QFETCH(QString, grid);
    std::unique_ptr<QDialog> dialog;
    QAbstractItemView* view = nullptr;
    QHeaderView* header = nullptr;
    if (grid == u"task chooser") {
        // Held by its own type for Tree(), and owned by `dialog` from the next line on.
        auto* chooser = new TaskChooser(*m_dm, 0, 1);
        dialog.reset(chooser);
        chooser->show();
        view = chooser->Tree();
        header = chooser->Tree()->header();
    } else {
        std::unique_ptr<TaskEditor> editor = openEditor(5);
        editor->findChild<QPushButton*>(u"Btn_Fill"_s)->click();
        auto* table = editor->findChild<QTableWidget*>(u"DBGridSendreportdetails"_s);
        // Guards the measuring below: columns of an empty grid would prove nothing about real
        // content.
        QVERIFY(table->rowCount() > 5);
        view = table;
        header = table->horizontalHeader();
        // The editor moves into `dialog` and so survives this block; its table and header stay
        // valid with it.
        dialog = std::move(editor);
    }
    // Sizes are read only after the window is up, when its layout has been applied.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const int width = view->viewport()->width();
    int shown = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        ++shown;
        const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
        // Already counts the scroll offset. With a viewport 700 wide, a column at 500 with size
        // 180 ends at 680 and passes; one with size 210 ends at 710 and fails.
        const int left = header->sectionViewportPosition(column);
        const int size = header->sectionSize(column);
        QVERIFY2(left >= 0 && left + size <= width,
                 qPrintable(u"%1: %2 + %3 > %4"_s.arg(title).arg(left).arg(size).arg(width)));
        // The title whole; the content whole, or cut short where the columns must share, yet
        // long enough to read.
        QVERIFY2(size >= header->sectionSizeHint(column), qPrintable(title));
        // With an average character 8 wide, a column narrower than its content must still be at
        // least 96.
        if (size < view->sizeHintForColumn(column))
            QVERIFY2(size >= 12 * view->fontMetrics().averageCharWidth(), qPrintable(title));
    }
    // Keeps a grid whose columns are nearly all hidden from passing the loop unnoticed.
    QVERIFY(shown >= 4);
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
}

// The width of the smallest laptop screens in use.
MSTOWLY_WIDGET_TEST_MAIN_ON_SCREEN(TestDialogWindows, 1366, 768)
#include "tst_dialogwindows.moc"
