/*
 * Finds SQL Server instances by UDP and reads one instance's database names over ODBC. For the
 * search, the loopback address and each IPv4 broadcast address become targets, one datagram goes
 * to each, and the replies are gathered on the same socket until the wait is over. Replies are
 * parsed as untrusted input: whatever does not fit the format is dropped without an error. Both
 * searches block the calling thread while they wait.
 */
#include "manager/data/SqlDiscovery.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>

namespace {

// The Browser's requests: every instance of the computer asked (a broadcast or a single one),
// and the answer's first byte.
constexpr char AllInstancesBroadcast = 0x02;
constexpr char AllInstancesUnicast = 0x03;
constexpr unsigned char ServerResponse = 0x05;
constexpr int MaxDatagram = 65535;

// A name fit to show and to put into a connection: printable, no separators of the reply.
bool plainName(const QString& name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    for (const QChar c : name)
        if (!c.isPrint() || c == u';' || c == u'\\' || (c.isSpace() && c != u' '))
            return false;
    return true;
}

// The loopback address is put in by hand because only interfaces with a broadcast address are
// taken from the system. It also remains as the one target when the interfaces can't be read.
QList<BrowserTarget> localTargets()
{
    QList<BrowserTarget> targets{{QStringLiteral("127.0.0.1"), 1434}};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return targets;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            !(entry->ifa_flags & IFF_BROADCAST) || !entry->ifa_broadaddr)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* broadcast = reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr);
        if (inet_ntop(AF_INET, &broadcast->sin_addr, text, sizeof text))
            targets << BrowserTarget{QString::fromLatin1(text), 1434};
    }
    freeifaddrs(list);
    return targets;
}

} // namespace

QStringList ParseBrowserReply(const QByteArray& datagram)
{
    if (datagram.size() < 3 || static_cast<unsigned char>(datagram[0]) != ServerResponse)
        return {};
    // The length is little-endian: the bytes 2C 01 give 44 + 256 = 300. A length beyond the bytes
    // received rejects the datagram, while bytes after the stated length are ignored.
    const int size = static_cast<unsigned char>(datagram[1]) | static_cast<unsigned char>(datagram[2]) << 8;
    if (size <= 0 || size > datagram.size() - 3)
        return {};
    const QString text = QString::fromLatin1(datagram.constData() + 3, size);
    QStringList names;
    // Each instance is a list of "key;value;" pairs, the instances separated by an empty pair.
    for (const QString& record : text.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        const QStringList parts = record.split(QLatin1Char(';'));
        QString server;
        QString instance;
        // Keys sit at even positions with their values after them; a last key without a value is
        // skipped.
        for (int i = 0; i + 1 < parts.size(); i += 2) {
            if (parts[i].compare(QStringLiteral("ServerName"), Qt::CaseInsensitive) == 0)
                server = parts[i + 1];
            else if (parts[i].compare(QStringLiteral("InstanceName"), Qt::CaseInsensitive) == 0)
                instance = parts[i + 1];
        }
        if (!plainName(server) || !plainName(instance))
            continue;
        // MSSQLSERVER is the name of the default instance, which is addressed by the host alone:
        // HOST1 with MSSQLSERVER gives "HOST1", with SALES it gives "HOST1\SALES".
        const QString name = instance.compare(QStringLiteral("MSSQLSERVER"), Qt::CaseInsensitive) == 0
                                 ? server
                                 : server + QLatin1Char('\\') + instance;
        if (!names.contains(name))
            names << name;
    }
    return names;
}

QStringList AskSqlBrowsers(const QList<BrowserTarget>& targets, int waitMs, QString* error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    const int on = 1;
    // Without this option the system refuses to send to a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Room for the replies of a large network arriving at once.
    const int room = 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    QList<quint16> ports; // a reply comes from the port it was asked on
    int asked = 0;
    QString lastFailure;
    for (const BrowserTarget& target : targets) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(target.port);
        if (inet_pton(AF_INET, target.address.toLatin1().constData(), &to.sin_addr) != 1)
            continue;
        const bool single = target.address == QLatin1String("127.0.0.1");
        const char request = single ? AllInstancesUnicast : AllInstancesBroadcast;
        if (sendto(fd, &request, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 1) {
            ++asked;
            ports << target.port;
        } else
            lastFailure = QString::fromLocal8Bit(std::strerror(errno));
    }
    QStringList names;
    // One successful send is enough to go on. When nobody replies, the list is empty and the error
    // stays untouched.
    if (asked == 0) {
        *error = lastFailure.isEmpty() ? QStringLiteral("нет сетей для поиска") : lastFailure;
        close(fd);
        return names;
    }
    QElapsedTimer waited;
    waited.start();
    QByteArray buffer(MaxDatagram, Qt::Uninitialized);
    // The wait covers all replies together, not each one: with 1000 ms, a reply after 400 ms
    // leaves 600 for the rest.
    for (qint64 left = waitMs; left > 0; left = waitMs - waited.elapsed()) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, int(left)) <= 0)
            break;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got =
            recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        // Only the port is compared, since replies to a broadcast come from the hosts' own
        // addresses, which are not among the targets.
        if (got <= 0 || !ports.contains(ntohs(from.sin_port)))
            continue; // not a Browser's answer
        // The buffer is cut to the bytes received, so that the parser checks the length against
        // this datagram and not the whole buffer.
        for (const QString& name : ParseBrowserReply(buffer.left(int(got))))
            if (!names.contains(name))
                names << name;
    }
    close(fd);
    return names;
}

QStringList ListSqlServers(QString* error)
{
    return AskSqlBrowsers(localTargets(), 1000, error);
}

QStringList ListSqlDatabases(const OdbcLogin& login, QString* error)
{
    if (login.server.trimmed().isEmpty())
        return {};
    // The list is read through master, which every instance has, so the database named in the
    // login need not exist; the other login fields are kept.
    OdbcLogin master = login;
    master.database = QStringLiteral("master");
    QStringList names;
    const OdbcOutcome outcome =
        RunOdbcQuery(OdbcConnectionString(master),
                     QStringLiteral("SELECT name FROM sys.databases ORDER BY name"), 10, 30, &names);
    if (!outcome.ok)
        *error = outcome.error;
    return names;
}
