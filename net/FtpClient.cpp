/*
 * Uploads files to an FTP server, directly or through a proxy, and can check, delete and rename
 * them there. Connect opens the control connection and logs in; after that each command goes out
 * through command(), its answer is parsed by readReply() and judged by expect(), which leaves the
 * reason of a failure in m_lastError. Upload opens a second connection for the data and, once the
 * server has begun to take the file, undoes a broken transfer. Socket does the waiting in short
 * slices, so a stop asked through AbortQuery ends a wait early.
 */
#include "net/FtpClient.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include "shared/Cp1251.h"

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Compares the addresses and leaves the ports out: a data connection comes from another port of
// the server than the control connection does.
bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b)
{
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

// What Upload reports when a stop ends the transfer; the text below is what the waits of Socket
// give for the same stop.
const QString Aborted = QStringLiteral("Передача файла прервана клиентом");
const QString Stopped = QStringLiteral("выполнение задачи прекращено");
// A reply longer than this is no FTP reply: the connection is dropped.
constexpr qsizetype MaxReplyBytes = 64 * 1024;
// What of a reply a message keeps.
constexpr qsizetype MaxReasonChars = 500;

} // namespace

// A TCP connection with deadlines on every wait.
class TFTP::Socket
{
public:
    // Takes ownership of the descriptor, which the destructor closes; -1 means none yet.
    explicit Socket(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return m_fd; }

    // Connects to the host and port; the reason on failure.
    std::optional<QString> connectTo(const QString& host, int port, int timeoutMs)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int resolved =
            ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
        if (resolved != 0)
            return QStringLiteral("Не найден узел ") + host + QStringLiteral(": ") +
                   QString::fromLocal8Bit(::gai_strerror(resolved));
        QString reason;
        // Tries the addresses in the order the resolver gave them until one connects. Each gets
        // the whole timeout, and the reason reported is that of the last one tried.
        for (addrinfo* a = found; a; a = a->ai_next) {
            const std::optional<QString> failure = connectAddress(a->ai_addr, a->ai_addrlen, timeoutMs);
            // The list is freed on both ways out of the loop, here and after the last address.
            if (!failure) {
                ::freeaddrinfo(found);
                return std::nullopt;
            }
            reason = *failure;
        }
        ::freeaddrinfo(found);
        return QStringLiteral("Не удалось соединиться с ") + host + QLatin1Char(':') + QString::number(port) +
               QStringLiteral(": ") + reason;
    }

    std::optional<QString> connectAddress(const sockaddr* address, socklen_t length, int timeoutMs)
    {
        // A descriptor left from the previous address is closed first: the next address may be of
        // another family and needs a socket of its own.
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
        // Non-blocking, so that connect, send and recv return at once and the waiting is left to
        // wait(), which knows the deadline and the stop.
        m_fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return systemError(errno);
        if (::connect(m_fd, address, length) != 0 && errno != EINPROGRESS)
            return systemError(errno);
        if (!wait(POLLOUT, timeoutMs))
            return m_cancelled ? Stopped : QStringLiteral("истекло время ожидания");
        // The socket becomes writable when the connection is made and also when it is refused;
        // SO_ERROR tells the two apart.
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0)
            return systemError(error);
        return std::nullopt;
    }

    // Asked between slices of every wait: true ends the wait at once (a stop of the run).
    std::function<bool()> cancelled;

    // Tells a stop from a timeout after wait() or a method built on it has failed.
    bool wasCancelled() const { return m_cancelled; }

    // True when the socket is ready, false on a stop, a timeout or a failure of poll. The wait is
    // cut into slices of 200 ms at most, with the stop asked before each: a timeout of 500 ms is
    // polled as about 200, 200 and 100.
    bool wait(short events, int timeoutMs)
    {
        pollfd ready{m_fd, events, 0};
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (cancelled && cancelled()) {
                m_cancelled = true;
                return false;
            }
            const int slice = int(std::min<qint64>(200, std::max<qint64>(0, deadline.remainingTime())));
            const int got = ::poll(&ready, 1, slice);
            // A signal does not lengthen the wait, since the deadline runs on.
            if (got < 0 && errno == EINTR)
                continue;
            // An error or a hang-up counts as ready too; the caller's next call on the socket
            // reports it.
            if (got > 0)
                return true;
            if (got < 0 || deadline.hasExpired())
                return false;
        }
    }

    // Sends everything; the reason on failure.
    std::optional<QString> sendAll(const char* data, qsizetype size, int timeoutMs)
    {
        while (size > 0) {
            // With MSG_NOSIGNAL a connection closed by the server gives an error here instead of a
            // SIGPIPE, which would end the process.
            const ssize_t sent = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                // The timeout starts anew at each wait, so it limits a standstill and not the
                // whole sending. A large block may take longer as long as bytes move.
                if (!wait(POLLOUT, timeoutMs))
                    return m_cancelled ? Stopped : QStringLiteral("истекло время ожидания");
                continue;
            }
            if (sent < 0)
                return systemError(errno);
            // send may take a part of the data; the loop goes on with what is left.
            data += sent;
            size -= sent;
        }
        return std::nullopt;
    }

    // Reads what is there (waiting for something); empty at the end of the stream or on failure.
    QByteArray receive(int timeoutMs, QString* error)
    {
        // One call returns up to 4096 bytes as they come: a part of a line, or several replies at
        // once. Cutting them into lines is the work of readReply(). An empty result comes with a
        // reason in *error.
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got > 0)
                return QByteArray(buffer, got);
            if (got == 0) {
                *error = QStringLiteral("сервер закрыл соединение");
                return {};
            }
            if (errno != EAGAIN && errno != EINTR) {
                *error = systemError(errno);
                return {};
            }
            if (!wait(POLLIN, timeoutMs)) {
                *error = m_cancelled ? Stopped : QStringLiteral("истекло время ожидания ответа сервера");
                return {};
            }
        }
    }

    // The far end of the connection. Passive mode aims the data connection at it, and active mode
    // checks the caller against it.
    sockaddr_storage peer() const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        return address;
    }
    // Our end of the connection: the address to offer in active mode and, for a bound listener,
    // the port the system chose.
    sockaddr_storage local() const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        return address;
    }

private:
    int m_fd;
    // Set by wait() when a stop ended it, and not cleared again in the life of this Socket.
    bool m_cancelled = false;
};

TFTP::TFTP(const TFTPrec& settings)
    : m_settings(settings)
{
}

TFTP::~TFTP()
{
    // Says QUIT when still connected, which may take up to a second if the socket does not accept
    // it at once.
    Disconnect();
}

void TFTP::dropConnection()
{
    // Bytes still in m_pending belong to the closed connection; kept, they would be read as the
    // first replies of the next one.
    m_control.reset();
    m_pending.clear();
}

bool TFTP::Connected() const
{
    return m_control != nullptr;
}

// Returns false so that a caller can record the reason and leave in one statement.
bool TFTP::fail(const QString& reason)
{
    m_lastError = reason;
    return false;
}

// Takes lines out of m_pending and refills it from the control connection when no whole line is
// there. Bytes after the end of the reply stay for the next call, as the server may send two
// replies together. On failure the connection is dropped, m_lastError holds the reason and the
// returned code is 0. It needs a live m_control, and a negative timeout stands for m_timeoutMs.
TFTP::Reply TFTP::readReply(int timeoutMs)
{
    if (timeoutMs < 0)
        timeoutMs = m_timeoutMs;
    // A reply is "ddd text" or a block from "ddd-" to the line that starts with "ddd ".
    QStringList lines;
    // The three digits of the first line; a block ends at a line that repeats them.
    QByteArray code;
    qsizetype replyBytes = 0;
    // One deadline for the whole reply: a server that drips it byte by byte gains nothing.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n');
        if (end < 0) {
            QString error;
            // Past the deadline nothing is read and the error stays empty, so the timeout text is
            // filled in below. Lines already in m_pending are still parsed.
            const QByteArray more = deadline.hasExpired()
                                        ? QByteArray()
                                        : m_control->receive(int(deadline.remainingTime()), &error);
            if (more.isEmpty() && error.isEmpty())
                error = QStringLiteral("истекло время ожидания ответа сервера");
            if (more.isEmpty()) {
                // A reply that never came would be taken for the answer to the next command.
                dropConnection();
                fail(error);
                return {};
            }
            m_pending += more;
            // Bounds a line that has no end yet; MaxReplyBytes below counts whole lines.
            if (m_pending.size() > 1024 * 1024) {
                dropConnection();
                fail(QStringLiteral("слишком длинный ответ сервера"));
                return {};
            }
            continue;
        }
        QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        replyBytes += line.size();
        if (replyBytes > MaxReplyBytes) {
            dropConnection();
            fail(QStringLiteral("слишком длинный ответ сервера"));
            return {};
        }
        if (line.endsWith('\r'))
            line.chop(1);
        const bool hasCode = line.size() >= 3 && std::isdigit(uchar(line[0])) &&
                             std::isdigit(uchar(line[1])) && std::isdigit(uchar(line[2]));
        // The first line has to carry a code. Later lines of a block may be any text.
        if (code.isEmpty()) {
            if (!hasCode) {
                dropConnection();
                fail(QStringLiteral("неверный ответ сервера"));
                return {};
            }
            code = line.left(3);
        }
        // "211-Features", " CLNT" and "211 End" make one reply: the first has a dash after the
        // code and the second has no code, so the third ends it. A bare "211" ends one too.
        const bool last = line.startsWith(code) && (line.size() == 3 || line[3] == ' ');
        // Servers of Windows systems may answer in CP1251.
        lines << DecodeOutsideText(line.startsWith(code) ? line.mid(4) : line).trimmed();
        if (last)
            break;
    }
    // The block above becomes code 211 with the text "Features CLNT End"; lines without text are
    // left out.
    lines.removeAll(QString());
    return {code.toInt(), lines.join(QLatin1Char(' '))};
}

// Sends one line and waits for one reply, so the two stay in step. A failure gives code 0 with the
// reason in m_lastError.
TFTP::Reply TFTP::command(const QString& line)
{
    if (!m_control) {
        fail(QStringLiteral("Нет соединения с сервером FTP"));
        return {};
    }
    // A line break in a value would start another command.
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) {
        fail(QStringLiteral("Недопустимый символ перевода строки в команде"));
        return {};
    }
    const QByteArray bytes = line.toUtf8() + "\r\n";
    if (const std::optional<QString> error =
            m_control->sendAll(bytes.constData(), bytes.size(), m_timeoutMs)) {
        dropConnection();
        fail(*error);
        return {};
    }
    return readReply();
}

// Judges a reply by its first digit: 226 passes for {2}, and 550 fails with the server's own text,
// cut to MaxReasonChars, or with the bare code when there is no text.
bool TFTP::expect(const Reply& reply, std::initializer_list<int> firstDigits)
{
    if (reply.code == 0)
        return false; // LastError says why
    for (const int digit : firstDigits)
        if (reply.code / 100 == digit)
            return true;
    return fail(reply.text.isEmpty() ? QString::number(reply.code) : reply.text.left(MaxReasonChars));
}

bool TFTP::login(const QString& user, const QString& password)
{
    const Reply reply = command(QStringLiteral("USER ") + user);
    // A password is sent when the server asks for one. A reply of 230 to USER means the login is
    // already complete, and the last line accepts it.
    if (reply.code == 331 || reply.code == 332)
        return expect(command(QStringLiteral("PASS ") + password), {2});
    return expect(reply, {2});
}

bool TFTP::proxyLogin()
{
    // Without a proxy user there is nobody to log in, which counts as success and sends nothing.
    if (m_settings.proxyUser.isEmpty())
        return true;
    const Reply reply = command(QStringLiteral("USER ") + m_settings.proxyUser);
    if (reply.code == 331)
        return expect(command(QStringLiteral("PASS ") + m_settings.proxyPassword), {2});
    return expect(reply, {2});
}

bool TFTP::Connect()
{
    m_lastError.clear();
    Disconnect();
    // Disconnect may have left the failure of its QUIT here, and that says nothing about the new
    // connection.
    m_lastError.clear();
    // A new session starts in the server's own default folder.
    m_folder.clear();
    // A type outside 1 to 5 means a direct connection.
    const int scheme = m_settings.proxyType >= 1 && m_settings.proxyType <= 5 ? m_settings.proxyType : 0;
    const QString host = scheme == 0 ? m_settings.host : m_settings.proxyHost;
    const int port = scheme == 0 ? m_settings.port : m_settings.proxyPort;
    m_control = std::make_unique<Socket>();
    watchStop(*m_control);
    m_pending.clear();
    // A port of 0 or less stands for 21.
    if (const std::optional<QString> error = m_control->connectTo(host, port > 0 ? port : 21, m_timeoutMs)) {
        m_control.reset();
        return fail(*error);
    }
    Reply greeting = readReply();
    // A failed read has code 0, which ends the loop, and expect() then refuses it.
    while (greeting.code / 100 == 1) // "ready in a minute", then the greeting itself
        greeting = readReply();
    bool ok = expect(greeting, {2});
    const QString user = m_settings.user.isEmpty() ? QStringLiteral("anonymous") : m_settings.user;
    // The server as a gateway is told of it: its port too when it is not the standard one.
    const QString server = m_settings.port > 0 && m_settings.port != 21
                               ? m_settings.host + QLatin1Char(':') + QString::number(m_settings.port)
                               : m_settings.host;
    if (ok) {
        // The schemes differ in how the proxy learns the target. 1 and 2 log in to the proxy, name
        // the server with OPEN or SITE, then log in to it; 3 makes both logins without naming the
        // server. 4 packs everything into one login, user@proxyUser@server with
        // password@proxyPassword, and 5 logs in to the proxy, then as user@server.
        switch (scheme) {
        case 1:
            ok = proxyLogin() && expect(command(QStringLiteral("OPEN ") + server), {2}) &&
                 login(user, m_settings.password);
            break;
        case 2:
            ok = proxyLogin() && expect(command(QStringLiteral("SITE ") + server), {2}) &&
                 login(user, m_settings.password);
            break;
        case 3:
            ok = proxyLogin() && login(user, m_settings.password);
            break;
        case 4:
            ok = login(user + QLatin1Char('@') + m_settings.proxyUser + QLatin1Char('@') + server,
                       m_settings.proxyPassword.isEmpty()
                           ? m_settings.password
                           : m_settings.password + QLatin1Char('@') + m_settings.proxyPassword);
            break;
        case 5:
            ok = proxyLogin() && login(user + QLatin1Char('@') + server, m_settings.password);
            break;
        default:
            ok = login(user, m_settings.password);
        }
    }
    if (!ok) {
        // Copied first, because Disconnect clears m_lastError.
        const QString reason = m_lastError;
        Disconnect();
        return fail(reason);
    }
    // Client identification for servers that ask for it.
    const Reply features = command(QStringLiteral("FEAT"));
    if (features.code == 211 && features.text.contains(QStringLiteral("CLNT"), Qt::CaseInsensitive))
        command(QStringLiteral("CLNT MarvossStowly 3"));
    // A server that refuses FEAT or CLNT is still usable, so that refusal is not left as an error.
    m_lastError.clear();
    return true;
}

bool TFTP::ChangeDir(const QString& folder)
{
    m_lastError.clear();
    if (folder.isEmpty())
        return fail(QStringLiteral("Не указана директория"));
    if (!expect(command(QStringLiteral("CWD ") + folder), {2}))
        return false;
    // Kept after the server has accepted it, so that the cleaning after a broken upload can return
    // here over a new connection.
    m_folder = folder;
    return true;
}

bool TFTP::transferType()
{
    // Binary mode: in text mode a server may convert line ends, which changes the file and can
    // change the answer to SIZE. Upload and both size queries ask for it first.
    return expect(command(QStringLiteral("TYPE I")), {2});
}

// Prepares the data connection before STOR, since the server has to know the port by then. In
// passive mode the result is a connected socket; in active mode it is a listener, *listening is
// true, and the caller accepts the connection after STOR. Null means failure, with the reason in
// m_lastError. It needs a live control connection, which Upload ensures by a successful
// transferType() just before.
std::unique_ptr<TFTP::Socket> TFTP::openDataConnection(bool* listening)
{
    const sockaddr_storage serverAddress = m_control->peer();
    *listening = !m_settings.passive;
    if (m_settings.passive) {
        int port = 0;
        if (serverAddress.ss_family == AF_INET6) {
            const Reply reply = command(QStringLiteral("EPSV"));
            if (!expect(reply, {2}))
                return nullptr;
            // "(|||50000|)" gives port 50000. Without a match the port is 0 and is refused below.
            static const QRegularExpression epsv(QStringLiteral("\\(\\|\\|\\|(\\d+)\\|\\)"));
            port = epsv.match(reply.text).captured(1).toInt();
        } else {
            const Reply reply = command(QStringLiteral("PASV"));
            if (!expect(reply, {2}))
                return nullptr;
            static const QRegularExpression pasv(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
            const QRegularExpressionMatch match = pasv.match(reply.text);
            // The last two numbers are the high and low byte of the port: 195,80 gives 195 * 256 +
            // 80 = 50000. The first four, the address, are not used.
            if (match.hasMatch())
                port = match.captured(5).toInt() * 256 + match.captured(6).toInt();
        }
        // Catches a reply without a port, and numbers too large for one: 300,0 would give 76800.
        if (port <= 0 || port > 65535) {
            fail(QStringLiteral("неверный ответ сервера на запрос пассивного режима"));
            return nullptr;
        }
        // The data connection goes to the server the control connection talks to, whatever
        // address the reply names: a reply cannot send the upload elsewhere.
        sockaddr_storage target = serverAddress;
        if (target.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in&>(target).sin_port = htons(quint16(port));
        else
            reinterpret_cast<sockaddr_in6&>(target).sin6_port = htons(quint16(port));
        auto data = std::make_unique<Socket>();
        watchStop(*data);
        const socklen_t length = target.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (const std::optional<QString> error =
                data->connectAddress(reinterpret_cast<const sockaddr*>(&target), length, m_timeoutMs)) {
            fail(QStringLiteral("Не удалось открыть соединение данных: ") + *error);
            return nullptr;
        }
        return data;
    }

    // Active mode: the server connects back to a port of ours on the address it is talked to from.
    sockaddr_storage local = m_control->local();
    // Port 0 lets the system choose a free one at bind; the bound address is read back below to
    // learn which.
    if (local.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(local).sin_port = 0;
    else
        reinterpret_cast<sockaddr_in6&>(local).sin6_port = 0;
    const socklen_t length = local.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    const int fd = ::socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Owns the descriptor from here on, so each return below closes it.
    auto listener = std::make_unique<Socket>(fd);
    watchStop(*listener);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), length) != 0 ||
        ::listen(fd, 1) != 0) {
        fail(QStringLiteral("Не удалось открыть порт для соединения данных: ") + systemError(errno));
        return nullptr;
    }
    const sockaddr_storage bound = listener->local();
    QString portCommand;
    if (bound.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(bound);
        // In host byte order the shifts below give the four numbers of the address from left to
        // right.
        const quint32 address = ntohl(in.sin_addr.s_addr);
        const quint16 port = ntohs(in.sin_port);
        // The port goes out as two bytes, the reverse of the PASV reply: 50000 becomes 195,80.
        portCommand = QStringLiteral("PORT %1,%2,%3,%4,%5,%6")
                          .arg(address >> 24)
                          .arg((address >> 16) & 0xFF)
                          .arg((address >> 8) & 0xFF)
                          .arg(address & 0xFF)
                          .arg(port >> 8)
                          .arg(port & 0xFF);
    } else {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(bound);
        char text[INET6_ADDRSTRLEN] = {};
        ::getnameinfo(reinterpret_cast<const sockaddr*>(&in6), sizeof in6, text, sizeof text, nullptr, 0,
                      NI_NUMERICHOST);
        portCommand =
            QStringLiteral("EPRT |2|%1|%2|").arg(QString::fromLatin1(text)).arg(ntohs(in6.sin6_port));
    }
    // On a refusal the listener is closed as it goes out of scope.
    if (!expect(command(portCommand), {2}))
        return nullptr;
    return listener;
}

// True once a stop was asked for, but false while cleanUp works: its commands use the same waits
// and would otherwise end at once.
bool TFTP::stopAsked()
{
    // Remembered once seen: the waits and the transfer ask the same question.
    if (!m_aborting && !m_stopSeen && AbortQuery && AbortQuery())
        m_stopSeen = true;
    return !m_aborting && m_stopSeen;
}

void TFTP::watchStop(Socket& socket)
{
    // The callback holds this object's address, so a Socket must not outlive its TFTP. A new
    // Socket has no callback and waits without regard to a stop until it gets one here.
    socket.cancelled = [this] { return stopAsked(); };
}

// Sends a local file under the given name into the current folder of the server. The order is
// fixed: binary type, data connection, STOR, the bytes, the end of the stream, the final reply. A
// failure up to the answer to STOR returns directly; later ones go through cleanUp. True means the
// server confirmed the file with a 2xx reply.
bool TFTP::Upload(const QString& localFile, const QString& remoteName)
{
    m_lastError.clear();
    // Both flags may still be set from an earlier upload that was stopped.
    m_aborting = false;
    m_stopSeen = false;
    // Opened before the first command, so an unreadable file costs no exchange with the server.
    QFile input(localFile);
    if (!input.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Не удалось открыть файл ") + localFile + QStringLiteral(": ") +
                    input.errorString());
    if (!transferType())
        return false;
    bool listening = false;
    std::unique_ptr<Socket> data = openDataConnection(&listening);
    if (!data)
        return false;
    watchStop(*data);
    if (!expect(command(QStringLiteral("STOR ") + remoteName), {1}))
        return false;
    // Whatever ends the transfer before the server confirmed it leaves no partial file behind:
    // the data connection is reset (what is queued is dropped, not delivered), the server's
    // answer to the broken transfer read, and the file deleted, over a new connection if need be.
    const auto cleanUp = [&](const QString& reason) {
        // Set before the first wait of the cleaning, so that the stop that led here does not
        // cancel it too.
        m_aborting = true;
        if (data) {
            const linger reset{1, 0};
            ::setsockopt(data->fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            data.reset();
        }
        // Each wait of the cleaning gets 10 seconds at most; the usual timeout is put back below.
        const int timeout = std::exchange(m_timeoutMs, std::min(m_timeoutMs, 10000));
        if (m_control)
            readReply();
        // A copy, because Connect clears m_folder.
        const QString folder = m_folder;
        // On a live connection the file is deleted directly. Over a new one the folder has to be
        // entered again first; if that fails, no DELE is sent, as the name would mean a file in
        // another folder.
        if (m_control || (Connect() && (folder.isEmpty() || ChangeDir(folder))))
            DeleteOnServer(remoteName);
        m_timeoutMs = timeout;
        // Comes last, since the commands above overwrite m_lastError.
        return fail(reason);
    };
    if (listening) {
        if (!data->wait(POLLIN, m_timeoutMs))
            return cleanUp(data->wasCancelled() ? Aborted
                                                : QStringLiteral("Сервер не открыл соединение данных"));
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int accepted =
            ::accept4(data->fd(), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0)
            return cleanUp(QStringLiteral("Сервер не открыл соединение данных: ") + systemError(errno));
        // Replacing the listener closes its port, so no second connection can come in. The
        // accepted socket starts without a stop callback and gets one on the next line.
        data = std::make_unique<Socket>(accepted);
        watchStop(*data);
        // Only the server we talk to may deliver the upload.
        if (!sameHost(from, m_control->peer()))
            return cleanUp(QStringLiteral("Соединение данных открыто не сервером FTP"));
    }
    // A small send buffer keeps the progress (and so a stop) close to what the server has taken.
    const int sendBuffer = 256 * 1024;
    ::setsockopt(data->fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        // 0 is the end of the file and a negative value a read error; an empty file goes straight
        // to the end of the stream.
        const qint64 got = input.read(block.data(), block.size());
        if (got < 0)
            return cleanUp(QStringLiteral("Ошибка чтения файла ") + localFile + QStringLiteral(": ") +
                           input.errorString());
        if (got == 0)
            break;
        // After a stop sendAll gives the general text of the waits, which is replaced by the one
        // for transfers.
        if (const std::optional<QString> error = data->sendAll(block.constData(), got, m_timeoutMs))
            return cleanUp(data->wasCancelled() ? Aborted : *error);
        // A send that never has to wait does not ask about a stop, so it is asked after each block
        // as well.
        if (stopAsked())
            return cleanUp(Aborted);
    }
    // Everything is sent; until the server has taken it all and answers, a stop still abandons it.
    ::shutdown(data->fd(), SHUT_WR);
    // Looks into m_pending first: the final reply may have come together with the answer to STOR,
    // and then the socket would have nothing more to show. Each round waits up to 100 ms, and the
    // rounds add up to the timeout.
    for (int waited = 0; m_pending.indexOf('\n') < 0 && !m_control->wait(POLLIN, 100); waited += 100) {
        if (stopAsked())
            return cleanUp(Aborted);
        if (waited >= m_timeoutMs)
            return cleanUp(QStringLiteral("истекло время ожидания ответа сервера"));
    }
    // Kept open until the answer is there, so that a stop in the loop above could still reset it.
    data.reset();
    Reply reply = readReply();
    while (reply.code / 100 == 1) // a server may say more before its final answer
        reply = readReply();
    if (expect(reply, {2}))
        return true;
    // cleanUp takes its reason by reference, and m_lastError itself would change under it.
    const QString reason = m_lastError;
    return cleanUp(reason);
}

bool TFTP::FileExistsOnServer(const QString& remoteName)
{
    m_lastError.clear();
    if (!transferType())
        return false;
    const Reply reply = command(QStringLiteral("SIZE ") + remoteName);
    // False whatever the code is; expect() is called for its side effect of recording the server's
    // text when the code is not a 2xx.
    if (reply.code != 213)
        return expect(reply, {2}) && false;
    bool ok = false;
    // Text that is no number converts to 0, which would pass as a size, so ok has to be true as
    // well. The && makes sure it is read after the conversion.
    return reply.text.trimmed().toLongLong(&ok) >= 0 && ok;
}

// The size in bytes, or nullopt when it cannot be learned. A refused SIZE does not go through
// expect(), so its text is not put into m_lastError.
std::optional<qint64> TFTP::RemoteFileSize(const QString& remoteName)
{
    m_lastError.clear();
    if (!transferType())
        return std::nullopt;
    const Reply reply = command(QStringLiteral("SIZE ") + remoteName);
    bool ok = false;
    const qint64 size = reply.text.trimmed().toLongLong(&ok);
    if (reply.code != 213 || !ok || size < 0)
        return std::nullopt;
    return size;
}

bool TFTP::DeleteOnServer(const QString& remoteName)
{
    m_lastError.clear();
    return expect(command(QStringLiteral("DELE ") + remoteName), {2});
}

// Two commands make one rename: RNFR names the file and is answered with a 3xx when the server
// waits for the new name, and RNTO is sent after such an answer alone.
bool TFTP::RenameOnServer(const QString& from, const QString& to)
{
    m_lastError.clear();
    return expect(command(QStringLiteral("RNFR ") + from), {3}) &&
           expect(command(QStringLiteral("RNTO ") + to), {2});
}

// Says QUIT without waiting for the answer and closes the connection. It clears m_lastError even
// when not connected, so a caller that still needs the reason must copy it first.
void TFTP::Disconnect()
{
    m_lastError.clear();
    if (!m_control)
        return;
    const QByteArray quit = "QUIT\r\n";
    if (const std::optional<QString> error = m_control->sendAll(quit.constData(), quit.size(), 1000))
        m_lastError = *error;
    dropConnection();
}
