#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include <QByteArray>
#include <QThread>

class MailSlotServerEndpoint;
class TmdMailSlot;

// Waits for datagrams on a slot's endpoint, takes each off the socket as soon as it arrives, and
// hands them to the slot's owning thread in arrival order. The socket's own queue holds only a few
// datagrams; taking them at once means a sender never waits on a program that is busy elsewhere.
// Stopped by stop(), which wakes it at once; the owner then joins it.
class TmdMailSlotWaitThread final : public QThread
{
    Q_OBJECT

public:
    // Datagrams waiting for the owner beyond this many are dropped, like writes to a full slot.
    static constexpr size_t MaxPending = 10000;

    TmdMailSlotWaitThread(TmdMailSlot* slot, MailSlotServerEndpoint* endpoint, qsizetype sizeLimit);
    ~TmdMailSlotWaitThread() override;
    Q_DISABLE_COPY_MOVE(TmdMailSlotWaitThread)

    void stop();

    // The datagrams received since the last call, oldest first (owner's thread).
    std::deque<QByteArray> takePending();

protected:
    void run() override;

private:
    bool waitForDatagram();
    void receiveWaiting();

    TmdMailSlot* m_slot;
    MailSlotServerEndpoint* m_endpoint;
    qsizetype m_sizeLimit;
    int m_wake = -1; // eventfd written by stop()
    std::atomic<bool> m_stopped = false;

    std::mutex m_mutex;
    std::deque<QByteArray> m_pending;
    bool m_handOverQueued = false;
};
