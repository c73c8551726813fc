#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QDateTime>
#include <QList>
#include <QString>

// Journal records that a run could not write because the store stayed locked past its wait (a
// Manager compacting the store, a backup tool copying it). A record is never dropped: it is kept
// in a spool file beside the store from the moment it fails, and a thread of its own writes it
// into the journal as soon as the store lets it. The spool file of an Agent that ended (or was
// killed) is loaded by the next one.
class JournalSpool final
{
public:
    struct Record
    {
        qint64 taskId = 0;
        QDateTime moment;
        bool hasErrors = false;
        QString message;
        QString fullText;
    };

    // `retryMs`: the pause between two tries of a locked store.
    JournalSpool(const QString& databaseFile, int retryMs = 2000);
    // Ends the writer; what is still unwritten stays in the spool file.
    ~JournalSpool();
    Q_DISABLE_COPY_MOVE(JournalSpool)

    // Any thread. Keeps the record for the writer.
    void add(const Record& record);
    qsizetype pending() const;

    // Any thread: a record its run is about to write itself, kept in the spool file meanwhile, so
    // that an Agent killed while the run waits for a locked store still has it at its next start.
    // The run then releases it: written (gone), or not (handed to the writer).
    qint64 hold(const Record& record);
    void release(qint64 token, bool written);

    // The spool file beside the store.
    static QString SpoolFileFor(const QString& databaseFile);

private:
    void writerLoop();
    // Writes the pending records in one transaction; false when the store would not take them.
    bool writePending();
    // Mirrors the pending records into the spool file (removed when there are none). Holds m_mutex.
    void saveLocked();
    void load();

    QString m_databaseFile;
    QString m_spoolFile;
    int m_retryMs;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<Record> m_pending;
    QList<std::pair<qint64, Record>> m_held; // not the writer's: their runs write them
    qint64 m_nextToken = 1;
    bool m_stopping = false;
    std::thread m_writer;
};
