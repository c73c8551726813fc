#pragma once

#include <deque>
#include <memory>
#include <stdexcept>

#include <QObject>
#include <QString>

class MailSlotServerEndpoint;
class TmdMailSlotWaitThread;

// A failure to open a slot, with one of the texts "Bad mailslot name", "Mailslot already exists",
// "Cannot open mailslot".
class EmdMailSlot final : public std::runtime_error
{
public:
    explicit EmdMailSlot(const QString& text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// One server slot of this process: a named endpoint (MailSlotEndpoint.h) watched by a wait thread
// that hands every datagram, in arrival order, to the thread that owns this object (the program's
// main thread), where the events are emitted one at a time, so handlers may use the main thread's
// objects freely.
class TmdMailSlot final : public QObject
{
    Q_OBJECT

public:
    // The largest datagram that is read; a larger one is dropped unread.
    static constexpr qsizetype MaxDatagramSize = 65532;

    explicit TmdMailSlot(QObject* parent = nullptr);
    ~TmdMailSlot() override;
    Q_DISABLE_COPY_MOVE(TmdMailSlot)

    bool Active() const { return m_active; }
    // True opens the slot (throws EmdMailSlot when that fails; the slot stays closed), false closes it.
    void setActive(bool active);

    // "." (this computer) by default; any other computer cannot be served from here.
    QString Server() const { return m_server; }
    void setServer(const QString& server);

    // "mdMailSlot1", then the object's name, until a name is set.
    QString Slot() const { return m_slot; }
    void setSlot(const QString& slot);

    // The largest datagram accepted, 0 for any size (up to MaxDatagramSize).
    quint32 MaxSize() const { return m_maxSize; }
    void setMaxSize(quint32 maxSize);

signals:
    void OnOpen();
    void OnClose();
    // The datagram's text, up to its first zero byte.
    void OnMessageAvail(const QString& message);
    // All bytes of the datagram, emitted right after OnMessageAvail.
    void OnBinMessageAvail(const QByteArray& data);

private:
    friend class TmdMailSlotWaitThread;

    void OpenSlot();
    void CloseSlot();
    void reopenIfActive();
    // Runs on the owning thread for every hand-over: emits the events of the datagrams received.
    void dispatchPending() noexcept;

    bool m_active = false;
    QString m_server = QStringLiteral(".");
    QString m_slot = QStringLiteral("mdMailSlot1");
    bool m_slotSet = false;
    quint32 m_maxSize = 0;
    std::deque<QByteArray> m_delivery; // received, not yet handed to the handlers
    bool m_delivering = false;
    std::unique_ptr<MailSlotServerEndpoint> m_endpoint;
    std::unique_ptr<TmdMailSlotWaitThread> m_waitThread;
};

// True when the server name stands for this computer: ".", empty, "localhost" or its own name.
bool IsLocalMailSlotServer(const QString& server);

// Writes one datagram to a slot of a computer; false when nobody serves the slot or the computer
// is not this one.
bool WriteMailSlot(const QString& server, const QString& slot, const QByteArray& data);
bool WriteMailSlotText(const QString& server, const QString& slot, const QString& text);
