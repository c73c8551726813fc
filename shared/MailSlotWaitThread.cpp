/*
 * Runs a loop that sleeps in poll() until the endpoint's socket has data, then empties it into a
 * mutex-guarded queue that the slot's owner collects with takePending(). One queued
 * dispatchPending() call announces a whole batch: m_handOverQueued is set when it is posted and
 * cleared when the queue is taken. An eventfd polled beside the socket lets stop() end the
 * otherwise endless wait.
 */
#include "shared/MailSlotWaitThread.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "shared/MailSlot.h"
#include "shared/MailSlotEndpoint.h"

TmdMailSlotWaitThread::TmdMailSlotWaitThread(TmdMailSlot* slot, MailSlotServerEndpoint* endpoint,
                                             qsizetype sizeLimit)
    : m_slot(slot)
    , m_endpoint(endpoint)
    , m_sizeLimit(sizeLimit)
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    setObjectName(QStringLiteral("mailslot-wait"));
}

TmdMailSlotWaitThread::~TmdMailSlotWaitThread()
{
    // The thread must have ended before its eventfd is closed, since poll() still uses it.
    stop();
    wait();
    if (m_wake >= 0)
        ::close(m_wake);
}

void TmdMailSlotWaitThread::stop()
{
    // Set before the write, so a woken thread already sees it. The eventfd is not read back and
    // stays readable, so a stop() that comes before poll() also ends the wait.
    m_stopped = true;
    const uint64_t one = 1;
    if (m_wake >= 0) [[maybe_unused]]
        const auto written = ::write(m_wake, &one, sizeof one);
}

std::deque<QByteArray> TmdMailSlotWaitThread::takePending()
{
    const std::lock_guard lock(m_mutex);
    // Cleared under the lock that empties the queue, so a datagram added afterwards posts a new
    // hand-over.
    m_handOverQueued = false;
    return std::exchange(m_pending, {});
}

bool TmdMailSlotWaitThread::waitForDatagram()
{
    pollfd fds[2] = {{m_endpoint->socket(), POLLIN, 0}, {m_wake, POLLIN, 0}};
    while (!m_stopped) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR)
            return false;
        if (m_stopped || fds[1].revents)
            return false;
        if (fds[0].revents & POLLIN)
            return true;
        // Tested after POLLIN, so datagrams still waiting are read before an error ends the loop.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
    }
    return false;
}

void TmdMailSlotWaitThread::receiveWaiting()
{
    // Every datagram is taken off the socket, also one too large or empty, so none can keep the
    // socket readable and the loop spinning.
    bool added = false;
    while (auto datagram = m_endpoint->take(m_sizeLimit)) {
        if (!datagram->complete || datagram->bytes.isEmpty())
            continue;
        const std::lock_guard lock(m_mutex);
        if (m_pending.size() < MaxPending) {
            m_pending.push_back(std::move(datagram->bytes));
            added = true;
        }
    }
    if (!added)
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (m_handOverQueued)
            return;
        m_handOverQueued = true;
    }
    // Queued to the slot object: when it is destroyed first, the hand-over is dropped with it.
    TmdMailSlot* slot = m_slot;
    QMetaObject::invokeMethod(
        slot, [slot] { slot->dispatchPending(); }, Qt::QueuedConnection);
}

void TmdMailSlotWaitThread::run()
{
    setPriority(QThread::LowestPriority);
    while (waitForDatagram())
        receiveWaiting();
}
