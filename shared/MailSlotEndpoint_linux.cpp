#include "shared/MailSlotEndpoint.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "shared/Log.h"
#include "shared/NameLock.h"
#include "shared/Paths.h"

namespace {

constexpr int MaxNameLength = 200;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file names of a slot: lower-case, so that names differing only in case meet.
QByteArray slotFile(const QString& name, const char* suffix)
{
    return QFile::encodeName(MailSlotDirectory() + name.toLower() + QLatin1String(suffix));
}

// The socket address of a path. A path too long for sockaddr_un is reached through the folder's
// descriptor (/proc/self/fd/N/name), which `folder` keeps open for the call.
struct SocketAddress
{
    sockaddr_un address{};
    socklen_t length = 0;
    int folder = -1;

    explicit SocketAddress(const QByteArray& path)
    {
        address.sun_family = AF_UNIX;
        QByteArray target = path;
        if (target.size() >= qsizetype(sizeof address.sun_path)) {
            const qsizetype slash = path.lastIndexOf('/');
            folder = ::open(path.left(slash).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            target = "/proc/self/fd/" + QByteArray::number(folder) + path.mid(slash);
        }
        std::memcpy(address.sun_path, target.constData(),
                    size_t(std::min<qsizetype>(target.size(), sizeof address.sun_path - 1)));
        length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(target.size()) + 1);
    }
    ~SocketAddress()
    {
        if (folder >= 0)
            ::close(folder);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

} // namespace

QString MailSlotDirectory()
{
    return MakePrivateFolder(DataDir() + QStringLiteral("slots/"));
}

bool IsValidMailSlotName(const QString& name)
{
    if (name.isEmpty() || name.size() > MaxNameLength || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32 || c.unicode() == 127)
            return false;
    return true;
}

MailSlotServerEndpoint::~MailSlotServerEndpoint()
{
    close();
}

MailSlotServerEndpoint::OpenResult MailSlotServerEndpoint::open(const QString& name, QString* failure)
{
    close();
    if (!IsValidMailSlotName(name))
        return OpenResult::BadName;
    const auto fail = [&](int error) {
        if (failure)
            *failure = systemError(error);
        close();
        return OpenResult::Failed;
    };

    m_lockPath = slotFile(name, ".lock");
    m_socketPath = slotFile(name, ".sock");

    // Whoever holds the lock file serves the name (NameLock.h).
    int error = 0;
    m_lock = HoldNameLock(m_lockPath, false, &error);
    if (m_lock < 0)
        return error == EWOULDBLOCK ? OpenResult::AlreadyExists : fail(error);

    ::unlink(m_socketPath.constData()); // left behind by a process that ended without closing
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0)
        return fail(errno);
    const SocketAddress address(m_socketPath);
    if (::bind(m_socket, address.get(), address.length) != 0)
        return fail(errno);
    // Writing to a socket takes write access to its file: the group's programs must have it,
    // whatever the umask made of it.
    if (::chmod(m_socketPath.constData(), SharedFileMode) != 0)
        return fail(errno);
    return OpenResult::Opened;
}

void MailSlotServerEndpoint::close()
{
    if (m_socket >= 0) {
        ::unlink(m_socketPath.constData());
        ::close(m_socket);
        m_socket = -1;
    }
    if (m_lock >= 0) {
        ::unlink(m_lockPath.constData());
        ::close(m_lock); // frees the name
        m_lock = -1;
    }
}

std::optional<MailSlotServerEndpoint::Datagram> MailSlotServerEndpoint::take(qsizetype limit)
{
    if (m_socket < 0)
        return std::nullopt;
    char probe = 0;
    const ssize_t size = ::recv(m_socket, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0)
        return std::nullopt;
    Datagram datagram;
    datagram.size = size;
    if (size > limit) {
        ::recv(m_socket, &probe, 1, MSG_DONTWAIT); // drops the whole datagram
        return datagram;
    }
    datagram.bytes.resize(size);
    const ssize_t read = ::recv(m_socket, datagram.bytes.data(), size_t(size), MSG_DONTWAIT);
    datagram.complete = read == size;
    if (!datagram.complete)
        datagram.bytes.clear();
    return datagram;
}

bool SendMailSlotDatagram(const QString& name, const QByteArray& bytes)
{
    if (!IsValidMailSlotName(name))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const SocketAddress address(slotFile(name, ".sock"));
    // Never waits: the senders are the programs' main threads, and a receiver that is stopped or
    // hangs must not hold them up. Its datagram is lost, as with a slot nobody serves.
    const ssize_t sent = ::sendto(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
                                  address.get(), address.length);
    const int error = errno;
    ::close(fd);
    if (sent < 0 && (error == EAGAIN || error == ENOBUFS))
        WriteLog(QStringLiteral("Слот ") + name +
                 QStringLiteral(" не принимает сообщения, сообщение пропущено: ") + systemError(error));
    return sent == bytes.size();
}
