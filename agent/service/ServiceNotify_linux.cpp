/*
 * Sends the state as one datagram to the Unix socket named in the environment, and reports no
 * failure to the caller.
 */
#include "agent/service/ServiceNotify.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

void NotifyServiceManager(const QByteArray& state)
{
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    // A path that would fill sun_path completely is refused too, so a zero byte always follows the
    // copied name.
    if (path.isEmpty() || path.size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // The length given to sendto stops at the name's last byte, because trailing zeros would count
    // as part of an abstract name.
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0'; // an abstract socket
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ::sendto(fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&address),
             socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size())));
    ::close(fd);
}

bool StartedBySystemd()
{
    return !qgetenv("INVOCATION_ID").isEmpty() || !qgetenv("NOTIFY_SOCKET").isEmpty();
}
