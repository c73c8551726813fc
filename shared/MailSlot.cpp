#include "shared/MailSlot.h"

#include <QPointer>

#include "shared/MailSlotEndpoint.h"
#include "shared/MailSlotWaitThread.h"
#include "shared/SystemInfo.h"

TmdMailSlot::TmdMailSlot(QObject* parent)
    : QObject(parent)
{
    // Until a name is set, the slot takes the component's name.
    connect(this, &QObject::objectNameChanged, this, [this](const QString& name) {
        if (!m_slotSet && !name.isEmpty()) {
            m_slot = name;
            reopenIfActive();
        }
    });
}

TmdMailSlot::~TmdMailSlot()
{
    // No wait thread outlives the component; the OnClose of a dying object reaches nobody useful.
    const QSignalBlocker blocker(this);
    CloseSlot();
}

void TmdMailSlot::setActive(bool active)
{
    if (active == m_active)
        return;
    if (active)
        OpenSlot();
    else
        CloseSlot();
}

void TmdMailSlot::setServer(const QString& server)
{
    if (server.compare(m_server, Qt::CaseInsensitive) == 0)
        return;
    m_server = server;
    reopenIfActive();
}

void TmdMailSlot::setSlot(const QString& slot)
{
    if (slot.compare(m_slot, Qt::CaseInsensitive) == 0)
        return;
    m_slotSet = true;
    m_slot = slot;
    reopenIfActive();
}

void TmdMailSlot::setMaxSize(quint32 maxSize)
{
    if (maxSize == m_maxSize)
        return;
    m_maxSize = maxSize;
    reopenIfActive();
}

void TmdMailSlot::reopenIfActive()
{
    if (m_active)
        OpenSlot();
}

void TmdMailSlot::OpenSlot()
{
    if (m_active)
        CloseSlot();
    if (!IsLocalMailSlotServer(m_server))
        throw EmdMailSlot(QStringLiteral("Bad mailslot name"));

    auto endpoint = std::make_unique<MailSlotServerEndpoint>();
    switch (endpoint->open(m_slot)) {
    case MailSlotServerEndpoint::OpenResult::Opened:
        break;
    case MailSlotServerEndpoint::OpenResult::BadName:
        throw EmdMailSlot(QStringLiteral("Bad mailslot name"));
    case MailSlotServerEndpoint::OpenResult::AlreadyExists:
        throw EmdMailSlot(QStringLiteral("Mailslot already exists"));
    case MailSlotServerEndpoint::OpenResult::Failed:
        throw EmdMailSlot(QStringLiteral("Cannot open mailslot"));
    }
    m_endpoint = std::move(endpoint);
    m_active = true;
    emit OnOpen();
    if (!m_waitThread && m_endpoint) {
        const qsizetype limit =
            m_maxSize > 0 ? std::min<qsizetype>(qsizetype(m_maxSize), MaxDatagramSize) : MaxDatagramSize;
        m_waitThread = std::make_unique<TmdMailSlotWaitThread>(this, m_endpoint.get(), limit);
        m_waitThread->start();
    }
}

void TmdMailSlot::CloseSlot()
{
    if (!m_active)
        return;
    m_waitThread.reset(); // stops and joins the wait thread before its socket goes
    m_endpoint.reset();
    // What was received before a close (also one a handler makes) is not delivered.
    m_delivery.clear();
    m_active = false;
    emit OnClose();
}

void TmdMailSlot::dispatchPending() noexcept
{
    if (!m_waitThread)
        return;
    for (QByteArray& datagram : m_waitThread->takePending())
        m_delivery.push_back(std::move(datagram));
    // A handler that runs a nested event loop (a modal box) lets the next hand-over in: its
    // datagrams wait in the queue for the delivery in progress, so that handlers never nest and
    // see the messages in arrival order.
    if (m_delivering)
        return;
    m_delivering = true;
    const QPointer<TmdMailSlot> alive(this);
    while (!m_delivery.empty()) {
        const QByteArray datagram = std::move(m_delivery.front());
        m_delivery.pop_front();
        try {
            const qsizetype zero = datagram.indexOf('\0');
            emit OnMessageAvail(QString::fromUtf8(zero < 0 ? datagram : datagram.left(zero)));
            if (alive)
                emit OnBinMessageAvail(datagram);
        } catch (...) {
            // A failing handler must not stop the slot from receiving.
        }
        if (!alive)
            return; // a handler destroyed the slot
    }
    m_delivering = false;
}

bool IsLocalMailSlotServer(const QString& server)
{
    const QString name = server.trimmed();
    return name.isEmpty() || name == QLatin1String(".") ||
           name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           name.compare(ComputerNameStr(), Qt::CaseInsensitive) == 0;
}

bool WriteMailSlot(const QString& server, const QString& slot, const QByteArray& data)
{
    return IsLocalMailSlotServer(server) && SendMailSlotDatagram(slot, data);
}

bool WriteMailSlotText(const QString& server, const QString& slot, const QString& text)
{
    return WriteMailSlot(server, slot, text.toUtf8());
}
