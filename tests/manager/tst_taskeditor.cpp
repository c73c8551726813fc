/*
 * Drives the real task editor by its widgets' names and captions and compares what it shows with
 * what the store holds. A test first prepares the task in the store, then calls open, which makes
 * a draft and an editor on it, and then clicks and types. Message boxes do not appear: a hook
 * collects their texts in a list that the tests read. The last test goes through the main window
 * instead, to cover a new task that is given up.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QAction>
#include <QTreeView>

#include "gui/MessageBoxes.h"
#include "manager/data/DataModule.h"
#include "manager/data/TaskDraft.h"
#include "manager/editor/TaskEditor.h"
#include "manager/window/MainWindow.h"
#include "shared/Paths.h"
#include "shared/StoreInstaller.h"
#include "WidgetTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Finds a button by its exact caption. It returns null when there is none, and the tests use the
// result unchecked, so a changed caption has to be changed here too.
QPushButton* button(QWidget* window, const QString& text)
{
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The titles of the pages shown.
QStringList tabs(QTabWidget* pages)
{
    QStringList names;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->isTabVisible(i))
            names << pages->tabText(i);
    return names;
}

} // namespace

// The task editor on a staged copy of the task: checks, paging, the name's prefix, kinds, save
// and cancel, and the store left free while it is open.
class TestTaskEditor final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void inactiveTaskSavesHalfFilled();
    void repeatMustEndAfterItStarts_data();
    void repeatMustEndAfterItStarts();
    void scheduleThatNeverRunsIsRefused_data();
    void scheduleThatNeverRunsIsRefused();
    void nameGivesThePrefix_data();
    void nameGivesThePrefix();
    void noKindMeansNoPages();
    void checkWarnsOfAnArchiveFolderInTheSource_data();
    void checkWarnsOfAnArchiveFolderInTheSource();
    void pagingSkipsHiddenPages_data();
    void pagingSkipsHiddenPages();
    void blankTimeLimitMeansZero();
    void kindChangeReplacesPagesAndCancelKeepsTheStore();
    void storeStaysFreeWhileTheEditorIsOpen();
    void newTaskLeftWithoutSavingGoesAgain();

private:
    std::unique_ptr<TaskEditor> open();
    // Reads the task from the store and not from the draft, so it shows what was really saved. The
    // row must exist.
    StoreRow task()
    {
        return *m_dm->store().queryOne(u"SELECT * FROM tasks WHERE id = :id"_s, {{u"id"_s, m_id}});
    }

    std::unique_ptr<TDM> m_dm;
    // The open editor works on this draft by reference, so it must outlive the editor. Calling
    // open again replaces it, so an earlier editor has to be gone by then.
    std::unique_ptr<TaskDraft> m_draft;
    qint64 m_id = 0;
    // Texts of the boxes asked for since init or the last clear, in order.
    QStringList m_boxes;
};

void TestTaskEditor::init()
{
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
    // Kind 1 is the archive task; tests about other kinds change it before they open the editor.
    m_id = m_dm->AppendTask(1, {{u"name"_s, u"Задача"_s}, {u"isgroup"_s, false}, {u"typetask"_s, 1}});
    // An archive of files, so that only the checks a test is about can fail.
    m_dm->store().execute(u"UPDATE taskarhcomon SET File_Arhive = 'Y' WHERE idtask = :id"_s,
                          {{u"id"_s, m_id}});
    m_boxes.clear();
    // The hook answers Yes to everything and refers to this object, so cleanup takes it away
    // again.
    SetMessageBoxHook({[this](MessageBoxHook::Kind, const QString& text) {
        m_boxes << text;
        return true;
    }});
}

void TestTaskEditor::cleanup()
{
    // The draft was made on the data module and goes before it. The test's editor is a local
    // variable and is gone already.
    m_draft.reset();
    m_dm.reset();
    SetMessageBoxHook({});
}

std::unique_ptr<TaskEditor> TestTaskEditor::open()
{
    // The draft is made anew from the store, so a test must write its starting values before it
    // calls open.
    m_draft = std::make_unique<TaskDraft>(*m_dm, m_id);
    auto editor = std::make_unique<TaskEditor>(*m_draft);
    editor->show();
    return editor;
}

// An inactive task may be saved unfinished. The same empty name that "Проверить" complains about
// is no obstacle to "Сохранить".
void TestTaskEditor::inactiveTaskSavesHalfFilled()
{
    auto editor = open();
    editor->findChild<QLineEdit*>(u"DBEditEh_name"_s)->clear();
    button(editor.get(), u"Проверить"_s)->click();
    // value(0) gives an empty text when no box came up, so the check fails cleanly and does not
    // read past the list.
    QVERIFY2(m_boxes.value(0).startsWith(u"Не указано имя задачи\n"_s), qPrintable(m_boxes.value(0)));
    // Cleared so that the next check sees only what saving brings up.
    m_boxes.clear();
    button(editor.get(), u"Сохранить"_s)->click();
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(editor->result(), int(QDialog::Accepted));
    QCOMPARE(task().text(u"name"_s), QString());
}

void TestTaskEditor::repeatMustEndAfterItStarts_data()
{
    QTest::addColumn<QTime>("stop");
    QTest::addColumn<bool>("passes");
    // Seconds do not count: 10:00:59 is still the minute of the start at 10:00 and is refused,
    // while 10:01 is a minute later and passes.
    QTest::newRow("the same minute") << QTime(10, 0, 59) << false;
    QTest::newRow("a minute later") << QTime(10, 1) << true;
}

void TestTaskEditor::repeatMustEndAfterItStarts()
{
    QFETCH(QTime, stop);
    QFETCH(bool, passes);
    // The archive folder and the prefix are filled in so that the schedule is all that can fail.
    m_dm->SaveTask(m_id, {{u"active"_s, true},
                          {u"repeat"_s, true},
                          {u"time_start"_s, QTime(10, 0)},
                          {u"repeat_time_stop"_s, stop},
                          {u"Arhive_Path"_s, u"/srv"_s},
                          {u"Arhive_PrefixName"_s, u"p"_s}});
    auto editor = open();
    QCOMPARE(editor->ValidateTask(false), passes);
    // The message must come exactly when the check fails. The boxes are joined because it may be
    // one of several or part of a longer text.
    QCOMPARE(m_boxes.join(u'|').contains(u"Не верно указано расписание выполнять до"_s), !passes);
}

void TestTaskEditor::scheduleThatNeverRunsIsRefused_data()
{
    QTest::addColumn<int>("periodicity");
    QTest::addColumn<QString>("ticked");  // Weekday_N / Month_N columns set, or empty
    QTest::addColumn<QString>("message"); // empty: it passes
    // Both messages end in the same word, which the test uses to see that neither appears when the
    // schedule is fine.
    const QString noDay = u"Не выбран ни один день недели: еженедельная задача не выполнится никогда"_s;
    const QString noMonth = u"Не выбран ни один месяц: ежемесячная задача не выполнится никогда"_s;
    QTest::newRow("weekly, no day") << 2 << QString() << noDay;
    QTest::newRow("weekly, Friday") << 2 << u"Weekday_5"_s << QString();
    QTest::newRow("monthly, no month") << 3 << QString() << noMonth;
    QTest::newRow("monthly, May") << 3 << u"Month_5"_s << QString();
    // Daily tasks pass with no weekday and no month ticked.
    QTest::newRow("daily needs neither") << 1 << QString() << QString();
}

void TestTaskEditor::scheduleThatNeverRunsIsRefused()
{
    QFETCH(int, periodicity);
    QFETCH(QString, ticked);
    QFETCH(QString, message);
    StoreValues values{{u"active"_s, true},
                       {u"periodicity"_s, periodicity},
                       {u"Arhive_Path"_s, u"/srv"_s},
                       {u"Arhive_PrefixName"_s, u"p"_s}};
    // All twelve months and, in the first seven rounds, all weekdays are switched off, so the
    // outcome does not depend on what a new task has ticked. The column under test is then set
    // over it: for "Weekday_5" round five writes false and the line after the loop writes true.
    for (int i = 1; i <= 12; ++i) {
        values.set(u"Month_%1"_s.arg(i), false);
        if (i <= 7)
            values.set(u"Weekday_%1"_s.arg(i), false);
    }
    if (!ticked.isEmpty())
        values.set(ticked, true);
    m_dm->SaveTask(m_id, values);
    auto editor = open();
    QCOMPARE(editor->ValidateTask(false), message.isEmpty());
    // The shared word catches a wrong message of either sort, also in rows where none is expected.
    QCOMPARE(m_boxes.join(u'|').contains(u"никогда"_s), !message.isEmpty());
    if (!message.isEmpty())
        QVERIFY2(m_boxes.join(u'|').contains(message), qPrintable(m_boxes.join(u'|')));
}

void TestTaskEditor::nameGivesThePrefix_data()
{
    QTest::addColumn<QString>("typedName"); // null: the name is left as it was
    QTest::addColumn<QString>("prefix");
    // Colon, slash and dots are dropped and the blank stays: "Бух: база/1.1" gives "Бух база11".
    QTest::newRow("a new name without : / .") << u"Бух: база/1.1"_s << u"Бух база11"_s;
    // A prefix typed by hand lasts until the name box is left again, changed or not.
    QTest::newRow("the name box left unchanged") << QString() << u"Задача"_s;
}

void TestTaskEditor::nameGivesThePrefix()
{
    QFETCH(QString, typedName);
    QFETCH(QString, prefix);
    auto editor = open();
    auto* name = editor->findChild<QLineEdit*>(u"DBEditEh_name"_s);
    // Set first, so that the test sees it being replaced by the prefix made from the name.
    editor->findChild<QLineEdit*>(u"Arhive_PrefixName"_s)->setText(u"руками"_s);
    if (!typedName.isNull())
        name->setText(typedName);
    // Setting a text from code does not move the focus, so leaving the box is played by sending
    // the event. It is handled before sendEvent returns.
    QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(name, &left);
    QCOMPARE(editor->findChild<QLineEdit*>(u"Arhive_PrefixName"_s)->text(), prefix);
    // The title follows the name box in both rows; with the name unchanged it reads "Задача:
    // Задача".
    QCOMPARE(editor->windowTitle(), u"Задача: "_s + name->text());
}

void TestTaskEditor::noKindMeansNoPages()
{
    // Written directly to the store, so the editor opens on a task that has no kind from the
    // start.
    m_dm->store().execute(u"UPDATE tasks SET typetask = 0, active = 'Y' WHERE id = :id"_s, {{u"id"_s, m_id}});
    auto editor = open();
    QCOMPARE(editor->Pages()->count(), 0);
    QVERIFY(!editor->BackButton()->isEnabled() && !editor->NextButton()->isEnabled());
    button(editor.get(), u"Проверить"_s)->click();
    // The list must hold exactly this one text: without a kind no further complaints are added.
    QCOMPARE(m_boxes, QStringList{u"Не указан вид задачи"_s});
}

void TestTaskEditor::checkWarnsOfAnArchiveFolderInTheSource_data()
{
    QTest::addColumn<QString>("archives");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QString>("warning"); // empty: none
    // The expected texts show the folders with a closing slash, whether or not one was typed.
    const QString inside = u"Каталог архивов /srv/data/backups/ находится внутри архивируемого каталога"_s;
    const QString same = u"Каталог архивов /srv/data/ совпадает с архивируемым каталогом"_s;
    QTest::newRow("inside, with subfolders") << u"/srv/data/backups"_s << true << inside;
    // Without subfolders the archives inside the source are not packed, so there is nothing to
    // warn of.
    QTest::newRow("inside, without subfolders") << u"/srv/data/backups"_s << false << QString();
    QTest::newRow("the source itself") << u"/srv/data/"_s << true << same;
    // The archive files would lie directly among the packed ones, so this warns even without
    // subfolders.
    QTest::newRow("the source itself, without subfolders") << u"/srv/data"_s << false << same;
    QTest::newRow("a folder above the source") << u"/srv"_s << true << QString();
    // "/srv/data-backups" begins with "/srv/data" but not with "/srv/data/", so a match must take
    // in the closing slash.
    QTest::newRow("a folder that only starts alike") << u"/srv/data-backups"_s << true << QString();
}

void TestTaskEditor::checkWarnsOfAnArchiveFolderInTheSource()
{
    QFETCH(QString, archives);
    QFETCH(bool, recursive);
    QFETCH(QString, warning);
    auto editor = open();
    editor->findChild<QLineEdit*>(u"File_PathBase"_s)->setText(u"/srv/data"_s);
    editor->findChild<QCheckBox*>(u"File_Recurs"_s)->setChecked(recursive);
    editor->findChild<QLineEdit*>(u"Arhive_Path"_s)->setText(archives);
    editor->findChild<QLineEdit*>(u"Arhive_PrefixName"_s)->setText(u"p"_s);
    button(editor.get(), u"Проверить"_s)->click();
    // Warning and verdict share one box: the warning comes first and the text still ends by saying
    // that the main settings are right. It does not make the check fail.
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes[0].endsWith(u"Основные параметры заполнены верно."_s), qPrintable(m_boxes[0]));
    // Both warnings start with these words, so their absence rules out either one.
    if (warning.isEmpty())
        QVERIFY2(!m_boxes[0].contains(u"Каталог архивов"_s), qPrintable(m_boxes[0]));
    else
        QVERIFY2(m_boxes[0].startsWith(warning), qPrintable(m_boxes[0]));
    QCOMPARE(task().text(u"Arhive_Path"_s), QString()); // a check saves nothing
}

void TestTaskEditor::pagingSkipsHiddenPages_data()
{
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<QString>("moves"); // N: "Далее >", B: "< Назад"
    QTest::addColumn<int>("page");      // where it ends
    QTest::addColumn<bool>("backEnabled");
    QTest::addColumn<bool>("nextEnabled");
    // Pages of a command list: Основные, Расписание, Завершение.
    QTest::newRow("next over a hidden page") << QList<int>{1} << u"N"_s << 2 << true << false;
    QTest::newRow("back over a hidden page") << QList<int>{1} << u"NB"_s << 0 << false << true;
    // A hidden last page is never shown: "Далее >" ends before it.
    QTest::newRow("hidden page at the end") << QList<int>{2} << u"NN"_s << 1 << true << false;
}

void TestTaskEditor::pagingSkipsHiddenPages()
{
    QFETCH(QList<int>, hidden);
    QFETCH(QString, moves);
    QFETCH(int, page);
    QFETCH(bool, backEnabled);
    QFETCH(bool, nextEnabled);
    // Saved before opening, since the pages are chosen by the kind of the task.
    m_dm->SaveTask(m_id, {{u"typetask"_s, 4}});
    auto editor = open();
    // Pages are hidden after opening, while the first one is shown, so the moves below have to
    // notice it themselves.
    for (const int index : hidden)
        editor->Pages()->setTabVisible(index, false);
    // With page 1 hidden, "NB" goes from 0 to 2 and back to 0. With page 2 hidden, the first N of
    // "NN" goes to 1 and switches the button off, so the second click does nothing.
    for (const QChar move : moves)
        (move == u'N' ? editor->NextButton() : editor->BackButton())->click();
    // Hidden pages keep their index, so the third page is still 2 when the second is hidden.
    QCOMPARE(editor->Pages()->currentIndex(), page);
    QCOMPARE(editor->BackButton()->isEnabled(), backEnabled);
    QCOMPARE(editor->NextButton()->isEnabled(), nextEnabled);
}

void TestTaskEditor::blankTimeLimitMeansZero()
{
    auto editor = open();
    auto* hours = editor->findChild<QSpinBox*>(u"MaxWork_HH"_s);
    // Switched on by hand, so the box can be used whatever the task's settings say.
    hours->setEnabled(true);
    hours->setValue(5);
    // This empties the text while the box still holds 5. A plain spin box would go back to 5 when
    // left; this one must take the blank as zero.
    hours->findChild<QLineEdit*>()->clear();
    QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(hours, &left);
    QCOMPARE(hours->value(), 0);
}

void TestTaskEditor::kindChangeReplacesPagesAndCancelKeepsTheStore()
{
    m_dm->store().execute(
        u"UPDATE tasks SET CommandPre = 'echo before', Arhive_CopyArhiv = 1 WHERE id = :id"_s,
        {{u"id"_s, m_id}});
    // The store gets a known command and folder first, so that after the cancel old and new values
    // can be told apart.
    m_dm->store().insert(u"arhivepathcopy"_s, {{u"idtask"_s, m_id}, {u"name"_s, u"/mnt/copy"_s}});
    // Queries the store on each call, so it gives the saved folders and not those shown in the
    // editor.
    const auto folders = [&] {
        QStringList names;
        for (const StoreRow& row : m_dm->store().query(
                 u"SELECT name FROM arhivepathcopy WHERE idtask = :id ORDER BY id"_s, {{u"id"_s, m_id}}))
            names << row.text(u"name"_s);
        return names;
    };
    auto editor = open();
    // The first page's title starts with a blank here, while the command list's first page has
    // none.
    QCOMPARE(tabs(editor->Pages()),
             (QStringList{u" Основные"_s, u"Файлы"_s, u"Настройка архивов"_s, u"Параметры упаковки"_s,
                          u"Команды"_s, u"Расписание"_s, u"Завершение"_s}));
    QVERIFY(!editor->BackButton()->isEnabled());
    // Seven pages take six steps to reach the last one.
    for (int page = 0; page < 6; ++page)
        editor->NextButton()->click();
    QVERIFY(!editor->NextButton()->isEnabled());
    QVERIFY(editor->BackButton()->isEnabled());
    // Every kind of change: a column, the duplicate folders (one added, one taken away), a command.
    editor->findChild<QLineEdit*>(u"Arhive_Path"_s)->setText(u"/mnt/archives"_s);
    auto* copies = editor->findChild<QListWidget*>(u"DBGrid_arhivepathcopy"_s);
    QCOMPARE(copies->count(), 1);
    // takeItem removes the entry from the list and hands it to the caller, who has to delete it.
    delete copies->takeItem(0);
    copies->addItem(u"/mnt/other"_s);
    editor->findChild<QPlainTextEdit*>(u"DBMemoCommandPre"_s)->setPlainText(u"rm -rf /tmp/x"_s);
    auto* kind = editor->findChild<QComboBox*>(u"typetask"_s);
    // The kind is found by the number kept with the entry, not by its place in the list.
    kind->setCurrentIndex(kind->findData(4));
    // Choosing another kind swaps the pages at once, before anything is saved.
    QCOMPARE(tabs(editor->Pages()), (QStringList{u"Основные"_s, u"Расписание"_s, u"Завершение"_s}));
    button(editor.get(), u"Отмена"_s)->click();
    // One check for each change made above: the kind, the archive folder, the command and the
    // duplicate folders.
    QCOMPARE(task().integer(u"typetask"_s), 1);
    QCOMPARE(task().text(u"Arhive_Path"_s), QString());
    QCOMPARE(task().memo(u"CommandPre"_s), u"echo before"_s);
    QCOMPARE(folders(), QStringList{u"/mnt/copy"_s});
}

void TestTaskEditor::storeStaysFreeWhileTheEditorIsOpen()
{
    auto editor = open();
    editor->findChild<QLineEdit*>(u"Arhive_Path"_s)->setText(u"/mnt/archives"_s);
    // Another program (the Agent) writes its journal meanwhile, at once.
    {
        // A second connection to the same file. An editor holding a write lock would keep this
        // insert from going through, so it proves that an open editor with unsaved changes locks
        // nothing.
        Store agent(DatabaseFile());
        agent.insert(u"journal"_s, {{u"idtask"_s, m_id}, {u"Message"_s, u"run"_s}});
    }
    // The save must also work after another program has written in the meantime.
    button(editor.get(), u"Сохранить"_s)->click();
    QCOMPARE(task().text(u"Arhive_Path"_s), u"/mnt/archives"_s);
    QCOMPARE(m_dm->JournalRows(std::nullopt).size(), 1);
}

void TestTaskEditor::newTaskLeftWithoutSavingGoesAgain()
{
    MainWindow window(*m_dm, {[] { return true; }, [](int, const QString&) {}, {}, {}});
    window.show();
    window.SelectTask(1);
    // Counted before the action, so the test does not depend on how many tasks a new store holds.
    const qsizetype before = m_dm->store().query(u"SELECT id FROM tasks"_s).size();
    // Queued before the action because trigger does not return while the editor is open. The timer
    // fires inside the editor's event loop, finds the visible editor and leaves it unsaved.
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<TaskEditor*>(widget); editor && editor->isVisible())
                editor->reject();
    });
    window.Action(u"ActionAddTask"_s)->trigger();
    // The same count as before means that the given-up task left no row behind.
    QCOMPARE(m_dm->store().query(u"SELECT id FROM tasks"_s).size(), before);
}

MSTOWLY_WIDGET_TEST_MAIN(TestTaskEditor)
#include "tst_taskeditor.moc"
