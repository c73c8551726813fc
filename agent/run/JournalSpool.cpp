/*
 * Keeps journal records in memory, mirrored in a JSON file, until they reach the journal table. A
 * record comes in through add, straight into the writer's queue, or through hold, which leaves it
 * with its run until release drops it or moves it into that queue. All three save the file before
 * they let go of m_mutex. A single writer thread copies the queue, inserts the copy with the mutex
 * free, and only then takes those records off the queue.
 */
#include "agent/run/JournalSpool.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "agent/run/ThreadStore.h"
#include "shared/ClientRegistry.h"
#include "shared/Log.h"
#include "shared/SlotMessages.h"
#include "shared/Store.h"

namespace {

// Shared by toJson and fromJson, so that a moment keeps its milliseconds. No zone is written: it
// is read back as local time.
const QString DateTimeForm = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// The task id goes out as text because a JSON number is read as a double, exact only up to 2^53.
QJsonObject toJson(const JournalSpool::Record& record)
{
    return {{QStringLiteral("idtask"), QString::number(record.taskId)},
            {QStringLiteral("MessageDateTime"), record.moment.toString(DateTimeForm)},
            {QStringLiteral("standby"), record.hasErrors ? 1 : 0},
            {QStringLiteral("Message"), record.message},
            {QStringLiteral("MessageFull"), record.fullText}};
}

JournalSpool::Record fromJson(const QJsonObject& object)
{
    JournalSpool::Record record;
    record.taskId = object.value(QStringLiteral("idtask")).toString().toLongLong();
    record.moment =
        QDateTime::fromString(object.value(QStringLiteral("MessageDateTime")).toString(), DateTimeForm);
    record.hasErrors = object.value(QStringLiteral("standby")).toInt() != 0;
    record.message = object.value(QStringLiteral("Message")).toString();
    record.fullText = object.value(QStringLiteral("MessageFull")).toString();
    return record;
}

} // namespace

JournalSpool::JournalSpool(const QString& databaseFile, int retryMs)
    : m_databaseFile(databaseFile)
    , m_spoolFile(SpoolFileFor(databaseFile))
    , m_retryMs(retryMs)
{
    // load takes no lock, so it has to finish before the writer thread exists.
    load();
    m_writer = std::thread([this] { writerLoop(); });
}

JournalSpool::~JournalSpool()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex: otherwise the writer could test the flag, miss the notification and
        // go to sleep for good.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writer.join();
}

QString JournalSpool::SpoolFileFor(const QString& databaseFile)
{
    return QFileInfo(databaseFile).absolutePath() + QStringLiteral("/journal.spool");
}

void JournalSpool::add(const Record& record)
{
    {
        const std::lock_guard lock(m_mutex);
        m_pending.append(record);
        saveLocked();
    }
    m_wake.notify_all();
}

// Does not wake the writer, which never looks at m_held. The token is the only way back to the
// record, so the run has to keep it for release.
qint64 JournalSpool::hold(const Record& record)
{
    const std::lock_guard lock(m_mutex);
    const qint64 token = m_nextToken++;
    m_held.append({token, record});
    saveLocked();
    return token;
}

void JournalSpool::release(qint64 token, bool written)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto held =
            std::find_if(m_held.begin(), m_held.end(), [&](const auto& h) { return h.first == token; });
        // An unknown token, or one released before, changes nothing.
        if (held == m_held.end())
            return;
        // Queued before the erase, which ends the iterator, and both before the save, so no saved
        // file lacks the record.
        if (!written)
            m_pending.append(held->second);
        m_held.erase(held);
        saveLocked();
    }
    if (!written)
        m_wake.notify_all();
}

qsizetype JournalSpool::pending() const
{
    const std::lock_guard lock(m_mutex);
    return m_pending.size();
}

void JournalSpool::load()
{
    const QFileInfo info(m_spoolFile);
    if (!info.isFile() || info.isSymLink())
        return; // nothing, or not a spool this program wrote
    QFile file(m_spoolFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonArray records = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue& value : records)
        m_pending.append(fromJson(value.toObject()));
    if (!m_pending.isEmpty())
        WriteLog(QStringLiteral("Загружены незаписанные записи журнала: ") +
                 QString::number(m_pending.size()));
}

// Held records are written like pending ones, without their tokens: at the next start load queues
// both kinds for the writer. A failed save is only logged, and the records stay in memory.
void JournalSpool::saveLocked()
{
    if (m_pending.isEmpty() && m_held.isEmpty()) {
        QFile::remove(m_spoolFile);
        return;
    }
    QJsonArray records;
    for (const Record& record : std::as_const(m_pending))
        records.append(toJson(record));
    for (const auto& [token, record] : std::as_const(m_held))
        records.append(toJson(record));
    // Whole or not at all: a crash while saving leaves the previous spool.
    QSaveFile file(m_spoolFile);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(records).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        WriteLog(QStringLiteral("Ошибка записи файла ") + m_spoolFile + QStringLiteral(": ") +
                 file.errorString());
    else
        QFile::setPermissions(m_spoolFile,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
}

void JournalSpool::writerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_pending.isEmpty(); });
        if (m_stopping)
            return;
        // writePending locks the mutex itself, and a locked store may keep it waiting; runs can
        // add records meanwhile.
        lock.unlock();
        const bool written = writePending();
        lock.lock();
        // The predicate looks at m_stopping alone, so a new record does not cut the pause short;
        // only the end of the spool does.
        if (!written)
            m_wake.wait_for(lock, std::chrono::milliseconds(m_retryMs), [this] { return m_stopping; });
    }
}

bool JournalSpool::writePending()
{
    QList<Record> batch;
    {
        const std::lock_guard lock(m_mutex);
        batch = m_pending;
    }
    if (batch.isEmpty())
        return true;
    try {
        Store store(m_databaseFile);
        // One transaction for the batch: when an insert fails none of the rows stay, and the retry
        // does not write some of them twice.
        store.transaction([&] {
            for (const Record& record : std::as_const(batch))
                InsertJournalRow(store, record.taskId, record.moment, record.hasErrors, record.message,
                                 record.fullText);
        });
        {
            const std::lock_guard lock(m_mutex);
            // Others only append and this thread alone removes, so the batch is still at the
            // front: with 3 copied and 2 added since, remove(0, 3) leaves those 2.
            m_pending.remove(0, batch.size()); // records added meanwhile stay
            saveLocked();
        }
        SendToClients(store, msgJournalChanged, QString(), false, true, true);
        return true;
    } catch (const StoreError& error) {
        WriteLog(
            QStringLiteral("Ошибка при записи в таблицу журнала (запись сохранена для повторной попытки): ") +
            error.text());
        return false;
    }
}
