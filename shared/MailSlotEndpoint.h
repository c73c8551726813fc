#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// Local named datagram endpoints: the platform half of the mail slot transport.
//
// A name is served by one process at a time. Names compare without regard to letter case.
// Creating a served name fails; writing to a name nobody serves fails at once. A name left behind
// by a crashed process can be served again by the next one.
//
// On Linux an endpoint is a Unix datagram socket in DataDir + "slots/", guarded by a lock file
// held with flock for as long as the name is served. The folder, its lock files and its sockets
// have the access of the store (owner and group, the folder setgid), so the system's users, and
// only they, can serve and write to endpoints whoever made the folder.

// The folder of the endpoints, with a trailing "/"; created when missing.
QString MailSlotDirectory();

// A name is valid when it is not empty, at most 200 characters, and holds no "/", "\" or control
// character.
bool IsValidMailSlotName(const QString& name);

class MailSlotServerEndpoint final
{
public:
    enum class OpenResult
    {
        Opened,
        BadName,
        AlreadyExists,
        Failed
    };

    MailSlotServerEndpoint() = default;
    ~MailSlotServerEndpoint();
    MailSlotServerEndpoint(const MailSlotServerEndpoint&) = delete;
    MailSlotServerEndpoint& operator=(const MailSlotServerEndpoint&) = delete;

    // `failure` receives the system's reason when the result is Failed.
    OpenResult open(const QString& name, QString* failure = nullptr);
    void close();
    bool isOpen() const { return m_socket >= 0; }

    // The socket to wait on: readable while a datagram waits.
    int socket() const { return m_socket; }

    struct Datagram
    {
        QByteArray bytes;
        qsizetype size = 0;    // the datagram's real size
        bool complete = false; // false when it was larger than the limit and dropped unread
    };

    // Removes the next waiting datagram, if any. One larger than `limit` bytes is removed without
    // being read (its bytes stay empty).
    std::optional<Datagram> take(qsizetype limit);

private:
    int m_socket = -1;
    int m_lock = -1;
    QByteArray m_socketPath;
    QByteArray m_lockPath;
};

// Sends one datagram to the named endpoint without ever waiting. False at once when nobody serves
// the name, or when the receiver's queue is full (a receiver that takes nothing): that one is
// logged.
bool SendMailSlotDatagram(const QString& name, const QByteArray& bytes);
