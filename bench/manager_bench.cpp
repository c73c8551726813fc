// manager_bench: the Manager's main window over a large store: 2,000 tasks (one group of 500)
// and 100,000 journal records. Prints how long the window takes to open and to follow the tree
// from the root to the group of 500 tasks and back, and how long the journal's filters take.

#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include "manager/data/DataModule.h"
#include "manager/window/JournalFilterBar.h"
#include "manager/window/MainWindow.h"
#include "shared/Paths.h"
#include "shared/StoreInstaller.h"

namespace {

// A run's full text as the Agent writes it, some 600 bytes of Russian and paths; one record in
// 100,000 holds the rare words the search looks for.
QString fullText(int i)
{
    // One number fills all three %1 places, because arg() replaces every occurrence of the lowest
    // marker. The text therefore differs from record to record, while "Бухгалтерия" stands in each
    // of them.
    QString text = QStringLiteral("===========================================\n"
                                  "Задача: task %1\nНачало : 01.01.2026 0:00:00\n"
                                  "Архивирование каталога /srv/share/Бухгалтерия/%1\n"
                                  "Добавлено файлов: 1532, пропущено: 0, размер архива: 734 МБ\n"
                                  "Копирование архива в /mnt/backup/Ежедневные/arh_%1.zip\n"
                                  "Проверка архива: архив прочитан полностью, ошибок нет\n"
                                  "Удалено старых архивов: 2\n"
                                  "Конец  : 01.01.2026 0:03:12\nСтатус : Успешное выполнение задачи\n")
                       .arg(i);
    // The loop in main counts i from 0 to 99999, so this line goes into exactly one record. The
    // search for it below is typed in capitals, so it also exercises matching without regard to
    // case.
    if (i == 77777)
        text += QStringLiteral("Нарушена целостность тома\n");
    return text;
}

// Runs the work and then one pass of the event loop inside the measured span, so that repaints and
// other events the change has queued count towards the figure. The result is in whole
// milliseconds.
template<class Work>
qint64 timed(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    QApplication::processEvents();
    return timer.elapsed();
}

} // namespace

int main(int argc, char* argv[])
{
    // Declared first and so destroyed last: the window and the data module are gone before the
    // folder and the store in it are removed.
    QTemporaryDir dataDir;
    qputenv("MSTOWLY_DATA_DIR", dataDir.path().toUtf8());
    // Qt picks its platform plugin in the QApplication constructor, so this has to be set before
    // app exists. Set later it would have no effect, and the bench would need a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LayDownStore(DatabaseFile());
    TDM dm;
    QString error;
    if (!dm.Open(DatabaseFile(), &error))
        return 1;
    Store& store = dm.store();
    qint64 big = 0;
    QList<qint64> tasks;
    // All 102,002 rows (2 groups, 2,000 tasks, 100,000 records) go in as one transaction instead
    // of one commit per row. The filling is not part of any printed figure.
    store.transaction([&] {
        // Both groups hang under row 1, which is not inserted here and has to come with the
        // laid-down store. The same id is selected below as the root.
        big = store.insert(QStringLiteral("tasks"), {{QStringLiteral("idparent"), 1},
                                                     {QStringLiteral("name"), QStringLiteral("500 tasks")}});
        const qint64 rest =
            store.insert(QStringLiteral("tasks"), {{QStringLiteral("idparent"), 1},
                                                   {QStringLiteral("name"), QStringLiteral("others")}});
        // Tasks 0 to 499 go under the big group and the other 1,500 under "others". Their ids are
        // kept in order, since the journal loop picks them by index.
        for (int i = 0; i < 2000; ++i)
            tasks << store.insert(QStringLiteral("tasks"),
                                  {{QStringLiteral("idparent"), i < 500 ? big : rest},
                                   {QStringLiteral("name"), QStringLiteral("task %1").arg(i)},
                                   {QStringLiteral("isgroup"), false}});
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
        // The records go round the tasks in turn, so each task gets 50 and the group of 500 gets
        // 25,000. Record 77777, for example, belongs to task 77777 % 2000 = 1777, which lies in
        // "others". The moments are a minute apart and span a little over 69 days; every seventh
        // record, 14,286 in all, has standby set.
        for (int i = 0; i < 100000; ++i)
            store.insert(QStringLiteral("journal"),
                         {{QStringLiteral("idtask"), tasks[i % tasks.size()]},
                          {QStringLiteral("MessageDateTime"), start.addSecs(60 * i)},
                          {QStringLiteral("standby"), i % 7 == 0 ? 1 : 0},
                          {QStringLiteral("Message"), QStringLiteral("run %1").arg(i)},
                          {QStringLiteral("MessageFull"), fullText(i)}});
    });
    // Started before the window is constructed, so the opening time covers building it as well as
    // showing it and handling the events that follow.
    QElapsedTimer timer;
    timer.start();
    MainWindow window(dm, {[] { return true; }, [](int, const QString&) {}, {}, {}});
    window.show();
    QApplication::processEvents();
    const qint64 open = timer.elapsed();
    timer.restart();
    window.SelectTask(big);
    QApplication::processEvents();
    const qint64 toGroup = timer.elapsed();
    timer.restart();
    window.SelectTask(1);
    QApplication::processEvents();
    const qint64 toRoot = timer.elapsed();
    std::printf("main window, 2000 tasks, 100000 journal records: open %lld ms\n",
                static_cast<long long>(open));
    std::printf("selection root -> group of 500 tasks: %lld ms\n", static_cast<long long>(toGroup));
    std::printf("selection group -> root (all records): %lld ms\n", static_cast<long long>(toRoot));

    // The journal's filter bar over all 100,000 records: each figure is the time from the change
    // to the first page shown (target: 200 ms).
    JournalFilterBar* bar = window.JournalFilters();
    // setText() does not emit returnPressed, so the signal is emitted by hand to stand for the
    // Enter key. Both steps lie inside the timed span.
    const auto search = [&](const QString& words) {
        return timed([&] {
            bar->Search()->setText(words);
            emit bar->Search()->returnPressed();
        });
    };
    const qint64 rare = search(QStringLiteral("НАРУШЕНА ЦЕЛОСТНОСТЬ"));
    // Read before the next search replaces the model's rows. The expected count is 1; another
    // number in the output means the search time was measured on a wrong result.
    const int found = window.Journal()->model()->rowCount();
    const qint64 common = search(QStringLiteral("бухгалтерия"));
    const qint64 none = search(QStringLiteral("нет такого текста"));
    // Empties the search field, so that the filters timed next are not narrowed by the words that
    // match nothing.
    search(QString());
    const qint64 errors = timed([&] { bar->ErrorsOnly()->setChecked(true); });
    // Cleared outside the timed call, so that the period is measured by itself and not together
    // with the errors filter.
    bar->ErrorsOnly()->setChecked(false);
    const qint64 week = timed([&] { bar->Period()->setCurrentIndex(JournalFilterBar::Week); });
    std::printf("journal search, a text in 1 record of 100000 (%d found): %lld ms\n", found,
                static_cast<long long>(rare));
    std::printf("journal search, a text in every record (first page): %lld ms\n",
                static_cast<long long>(common));
    std::printf("journal search, a text in no record: %lld ms\n", static_cast<long long>(none));
    std::printf("journal, errors only: %lld ms\n", static_cast<long long>(errors));
    std::printf("journal, last 7 days: %lld ms\n", static_cast<long long>(week));
    return 0;
}
