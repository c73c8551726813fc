#include "gui/BusyRun.h"

#include <memory>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

#include "gui/DialogWindow.h"

namespace {

// How long the work runs before the box with "Отмена" shows, and how long a cancelled work is
// waited for before it is left to end on its own.
constexpr int ShowBoxAfterMs = 400;
constexpr int StopWaitMs = 1000;

struct Shared
{
    std::atomic_bool stop{false};
    std::atomic_bool done{false};
};

} // namespace

bool RunBusy(QWidget* parent, const QString& label, std::function<void(const std::atomic_bool& stop)> work)
{
    auto shared = std::make_shared<Shared>();
    // The thread holds the work and the shared flags; a cancelled run may outlive this call.
    std::thread([shared, work = std::move(work)] {
        work(shared->stop);
        shared->done = true;
    }).detach();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QProgressDialog box(label, QStringLiteral("Отмена"), 0, 0, parent, DialogFlags);
    box.setWindowModality(Qt::WindowModal);
    box.setMinimumDuration(ShowBoxAfterMs);
    box.setAutoClose(false);
    box.setAutoReset(false);
    while (!shared->done && !box.wasCanceled()) {
        box.setValue(0);
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool cancelled = box.wasCanceled() && !shared->done;
    if (cancelled) {
        shared->stop = true;
        QElapsedTimer waited;
        waited.start();
        while (!shared->done && waited.elapsed() < StopWaitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QApplication::restoreOverrideCursor();
    return !cancelled;
}
