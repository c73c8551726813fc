#pragma once

#include <QObject>

class QSocketNotifier;

// Brings SIGTERM, SIGINT and SIGHUP (close requests) and SIGUSR1 (bring forward) into the event loop: the
// handler only writes the signal's number into a socket pair, and the event loop reads it there,
// so no Qt code ever runs inside a signal handler. One watcher per process.
class UnixSignalWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit UnixSignalWatcher(QObject* parent = nullptr);
    ~UnixSignalWatcher() override;
    Q_DISABLE_COPY_MOVE(UnixSignalWatcher)

signals:
    void closeRequested();
    void raiseRequested();

private:
    void readSignals();

    QSocketNotifier* m_notifier = nullptr;
};
