#include "agent/service/DeferredWrites.h"

#include <algorithm>
#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "shared/ClientRegistry.h"
#include "shared/Log.h"
#include "shared/Store.h"

DeferredWrites::DeferredWrites(const QString& databaseFile, int retryMs)
    : m_databaseFile(databaseFile)
    , m_retryMs(retryMs)
{
    m_writer = std::thread([this] { writerLoop(); });
}

DeferredWrites::~DeferredWrites()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writer.join();
    // The kept writes left stand in their file for the next Agent; the others are made anew by it.
    const auto dropped = std::count_if(m_queue.cbegin(), m_queue.cend(),
                                       [](const Write& write) { return write.keep.isEmpty(); });
    if (dropped > 0)
        WriteLog(QStringLiteral("Записей в базу данных не выполнено из-за блокировки: ") +
                 QString::number(dropped));
}

QString DeferredWrites::KeptFileFor(const QString& databaseFile)
{
    return QFileInfo(databaseFile).absolutePath() + QStringLiteral("/writes.spool");
}

QStringList DeferredWrites::TakeKept(const QString& databaseFile)
{
    QFile file(KeptFileFor(databaseFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    file.close();
    file.remove();
    return lines;
}

bool DeferredWrites::idle() const
{
    const std::lock_guard lock(m_mutex);
    return m_queue.empty();
}

void DeferredWrites::add(Write write)
{
    {
        const std::lock_guard lock(m_mutex);
        const bool kept = !write.keep.isEmpty();
        m_queue.push_back(std::move(write));
        if (kept)
            saveKeptLocked();
    }
    m_wake.notify_all();
}

void DeferredWrites::make(Store& store, Write write)
{
    if (idle()) {
        const Store::BriefWait brief(store, DirectWaitMs);
        try {
            announce(store, write, write.work(store));
            return;
        } catch (const StoreError& error) {
            if (!error.locked()) {
                WriteLog(write.failureText + error.text());
                return;
            }
        } catch (const std::exception& error) {
            WriteLog(write.failureText + QString::fromUtf8(error.what()));
            return;
        }
    }
    add(std::move(write));
}

void DeferredWrites::announce(Store& store, const Write& write, int changes)
{
    for (int i = 0; write.notice != 0 && i < changes; ++i)
        SendToClients(store, write.notice, QString(), false, true, false);
}

void DeferredWrites::writerLoop()
{
    std::unique_ptr<Store> store;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return;                     // stopping, and nothing is left
        Write& write = m_queue.front(); // stays in place: only this thread removes it
        lock.unlock();
        bool locked = false;
        try {
            if (!store) {
                store = std::make_unique<Store>(m_databaseFile);
                store->setBusyTimeout(m_retryMs);
            }
            announce(*store, write, write.work(*store));
        } catch (const StoreError& error) {
            // A lock (or a store that would not open) passes: the write is tried again. Anything
            // else would fail every time, and hold up every write behind it.
            const bool unopened =
                error.kind() == StoreError::Kind::OpenFailed || error.kind() == StoreError::Kind::MissingFile;
            locked = error.locked() || unopened;
            if (!locked)
                WriteLog(write.failureText + error.text());
            if (unopened)
                store.reset();
        } catch (const std::exception& error) {
            WriteLog(write.failureText + QString::fromUtf8(error.what()));
        }
        lock.lock();
        if (!locked) {
            const bool kept = !m_queue.front().keep.isEmpty();
            m_queue.pop_front();
            if (kept)
                saveKeptLocked();
            continue;
        }
        // Ending: what could not be made is left to the next Agent (kept writes) or to its start,
        // which writes the next-run list anew.
        if (m_stopping)
            return;
        m_wake.wait_for(lock, std::chrono::milliseconds(m_retryMs), [this] { return m_stopping; });
    }
}

void DeferredWrites::saveKeptLocked()
{
    // The file mirrors the kept writes still waiting from the moment one waits, so that an Agent
    // killed meanwhile loses none of them.
    QStringList kept;
    for (const Write& write : m_queue)
        if (!write.keep.isEmpty())
            kept << write.keep;
    const QString path = KeptFileFor(m_databaseFile);
    if (kept.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write((kept.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0 || !file.commit())
        WriteLog(QStringLiteral("Ошибка записи файла ") + path + QStringLiteral(": ") + file.errorString());
}
