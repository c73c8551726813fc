/*
 * Drives one service through a ServiceBackend and keeps the reason of the last failure for the
 * calling thread. A TServiceManager is used in order: ConnectManager, then OpenNamedService, which
 * stores the name that stopping, starting, querying and deleting act on; until then these refuse
 * without asking the backend. The free functions build a manager for a single question or call the
 * backend directly.
 */
#include "shared/ServiceManager.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <QThread>
#include <QVector>

#include "shared/InstanceRegistry.h"
#include "shared/Paths.h"

namespace {

// Each thread has its own text, so a failure in one thread cannot replace the reason another is
// about to show.
thread_local QString lastError;

void setLastError(const QString& text)
{
    // Cuts every trailing character up to the blank, line breaks included: "denied\r\n" becomes
    // "denied".
    QString trimmed = text;
    while (!trimmed.isEmpty() && trimmed.back().unicode() <= ' ')
        trimmed.chop(1);
    lastError = trimmed;
}

QString bareAccount(const QString& account)
{
    if (account.startsWith(QLatin1String(".\\")) || account.startsWith(QLatin1String("./")))
        return account.mid(2);
    return account;
}

} // namespace

TServiceManager::TServiceManager(ServiceBackend& backend)
    : sleep([](int ms) { QThread::msleep(ulong(ms)); })
    , m_backend(backend)
{
}

// Success clears the text, so a reason left by an earlier operation is not taken for this one's.
bool TServiceManager::record(bool ok)
{
    setLastError(ok ? QString() : m_backend.error());
    return ok;
}

bool TServiceManager::ConnectManager()
{
    m_connected = m_backend.isAvailable();
    if (!m_connected)
        setLastError(m_backend.error().isEmpty() ? QStringLiteral("Диспетчер служб недоступен")
                                                 : m_backend.error());
    return m_connected;
}

bool TServiceManager::OpenNamedService(const QString& name)
{
    // Without a connection the backend is not asked at all. On failure m_service keeps its
    // previous value.
    if (!m_connected || m_backend.state(name) == ServiceBackend::NotInstalled) {
        setLastError(QStringLiteral("Указанная служба не установлена."));
        return false;
    }
    m_service = name;
    return true;
}

bool TServiceManager::StopService()
{
    return !m_service.isEmpty() && record(m_backend.stop(m_service));
}

bool TServiceManager::Start()
{
    return !m_service.isEmpty() && record(m_backend.start(m_service));
}

int TServiceManager::CurrentState()
{
    return m_service.isEmpty() ? ServiceBackend::NotInstalled : m_backend.state(m_service);
}

bool TServiceManager::StopAndDelete()
{
    if (m_service.isEmpty())
        return false;
    // A refused stop does not end the attempt, since the service may still stop by itself. The
    // reason is only kept for the final message.
    QString refused; // why the stop request failed, when it did
    if (CurrentState() != ServiceBackend::Stopped && !StopService())
        refused = LastErrorText();
    for (int poll = 0; poll < 30 && CurrentState() != ServiceBackend::Stopped; ++poll)
        sleep(100);
    // The state is read once more because the loop ends after its 30th sleep, about 3 seconds in,
    // without looking again. A service that stopped during that last wait is still removed.
    if (CurrentState() != ServiceBackend::Stopped) {
        setLastError(refused.isEmpty() ? QStringLiteral("Служба не остановилась")
                                       : QStringLiteral("Служба не остановилась: ") + refused);
        return false;
    }
    return record(m_backend.remove(m_service));
}

int QueryServiceState(ServiceBackend& backend, const QString& serviceName)
{
    TServiceManager manager(backend);
    if (!manager.ConnectManager() || !manager.OpenNamedService(serviceName))
        return ServiceBackend::NotInstalled;
    return manager.CurrentState();
}

bool ServiceInstalledFull(ServiceBackend& backend, const QString& serviceName)
{
    TServiceManager manager(backend);
    return manager.ConnectManager() && manager.OpenNamedService(serviceName);
}

bool InstallService(ServiceBackend& backend, const QString& programPath, const QString& serviceName,
                    const QString& displayName, const QString& account, const QString& password)
{
    Q_UNUSED(password) // systemd starts a service as its user without the user's password
    const bool ok = backend.install({programPath, serviceName, displayName, bareAccount(account)});
    setLastError(ok ? QString() : backend.error());
    return ok;
}

QString LastErrorText()
{
    return lastError;
}

void GrantAccountRight(const QString& account, const QString& right)
{
    const QByteArray name = bareAccount(account).toLocal8Bit();
    passwd entry{};
    passwd* found = nullptr;
    QVector<char> buffer(16384);
    const int rc = ::getpwnam_r(name.constData(), &entry, buffer.data(), size_t(buffer.size()), &found);
    // The listed codes are ways in which systems report an unknown name, so they fall through to
    // the check of `found`. Others, such as ERANGE for an entry larger than the buffer, mean that
    // the lookup itself failed.
    if (rc != 0 && rc != ENOENT && rc != ESRCH && rc != EBADF && rc != EPERM)
        throw std::runtime_error("could not open policy");
    if (!found)
        throw std::runtime_error("could not username anaccount");
    // Running a service needs no further right here than an existing account.
    if (right != QLatin1String(ServiceLogonRight))
        throw std::runtime_error("could not set privilege " + right.toStdString());
}

bool IsAgentRunning(ServiceBackend& backend)
{
    const int state = QueryServiceState(backend, QString::fromLatin1(AgentServiceName));
    // An installed service decides alone: in StartPending (2) the answer is false, and no instance
    // is looked for.
    if (state != ServiceBackend::NotInstalled)
        return state == ServiceBackend::Running;
    return FindInstanceWindow(QString::fromLatin1(AgentExecutableName)) != 0;
}
