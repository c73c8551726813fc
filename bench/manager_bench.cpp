// manager_bench: the Manager's main window over a large store: 2,000 tasks (one group of 500)
// and 100,000 journal records. Prints how long the window takes to open and to follow the tree
// from the root to the group of 500 tasks and back.

#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "manager/data/DataModule.h"
#include "manager/window/MainWindow.h"
#include "shared/Paths.h"
#include "shared/StoreInstaller.h"

int main(int argc, char* argv[])
{
    QTemporaryDir dataDir;
    qputenv("MSTOWLY_DATA_DIR", dataDir.path().toUtf8());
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
    store.transaction([&] {
        big = store.insert(QStringLiteral("tasks"), {{QStringLiteral("idparent"), 1},
                                                     {QStringLiteral("name"), QStringLiteral("500 tasks")}});
        const qint64 rest =
            store.insert(QStringLiteral("tasks"), {{QStringLiteral("idparent"), 1},
                                                   {QStringLiteral("name"), QStringLiteral("others")}});
        for (int i = 0; i < 2000; ++i)
            tasks << store.insert(QStringLiteral("tasks"),
                                  {{QStringLiteral("idparent"), i < 500 ? big : rest},
                                   {QStringLiteral("name"), QStringLiteral("task %1").arg(i)},
                                   {QStringLiteral("isgroup"), false}});
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
        for (int i = 0; i < 100000; ++i)
            store.insert(QStringLiteral("journal"),
                         {{QStringLiteral("idtask"), tasks[i % tasks.size()]},
                          {QStringLiteral("MessageDateTime"), start.addSecs(60 * i)},
                          {QStringLiteral("standby"), i % 7 == 0 ? 1 : 0},
                          {QStringLiteral("Message"), QStringLiteral("run %1").arg(i)},
                          {QStringLiteral("MessageFull"), QStringLiteral("text")}});
    });
    QElapsedTimer timer;
    timer.start();
    MainWindow window(dm, {[] { return true; }, [](int, const QString&) {}, {}});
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
    return 0;
}
