#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <QString>
#include <QStringList>

class Store;

// Writes the store did not take at once because another program held it (a Manager compacting
// it, a backup tool copying it). Whoever writes through here never waits out such a lock: the
// Agent's main thread keeps the schedule's second, and a stop takes effect at once. A write that
// meets a lock waits in order behind the earlier ones, and a thread of its own makes them as soon
// as the store lets it; while any waits, later writes queue behind it, so that none overtakes
// another. A write marked to be kept (a once-a-day mark) and still unmade when the Agent ends is
// saved beside the store, and the next Agent takes it back (TakeKept).
class DeferredWrites final
{
public:
    struct Write
    {
        // Makes the write on the connection given; answers how many change notices it calls for.
        // Throws StoreError. May run more than once (after a lock): it must give the same result.
        std::function<int(Store&)> work;
        QString failureText; // the log line's start when the write fails for good
        int notice = 0;      // the message code the Managers get for each change (0: none)
        QString keep;        // stands for the write after the Agent ends; empty: not kept
    };

    // `retryMs`: the pause between two tries of a locked store.
    explicit DeferredWrites(const QString& databaseFile, int retryMs = 200);
    // Makes what it can without waiting for a lock; the kept writes left stay in their file.
    ~DeferredWrites();
    Q_DISABLE_COPY_MOVE(DeferredWrites)

    // Any thread, each on its own connection: makes the write at once when nothing waits and the
    // store gives its lock within a moment, else queues it. Failures are logged.
    void make(Store& store, Write write);
    // Any thread: queues the write.
    void add(Write write);
    // Nothing waits to be written.
    bool idle() const;

    // The kept writes an Agent could not make before it ended; the file is removed.
    static QStringList TakeKept(const QString& databaseFile);
    static QString KeptFileFor(const QString& databaseFile);

    // How long a write made at once waits for a lock before it is queued instead.
    static constexpr int DirectWaitMs = 100;

private:
    void writerLoop();
    // Tells the Managers of the changes a write made on `store`.
    static void announce(Store& store, const Write& write, int changes);
    // Mirrors the kept writes of the queue into their file (removed when there are none).
    // Holds m_mutex.
    void saveKeptLocked();

    QString m_databaseFile;
    int m_retryMs;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Write> m_queue; // the front is the one being made
    bool m_stopping = false;
    std::thread m_writer;
};
