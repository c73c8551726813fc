#include "shared/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "shared/Cp1251.h"
#include "shared/ProcessInfo.h"

extern char** environ;

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Output pipes of commands that ended while something they started in the background still
// holds the pipe: one thread reads and drops what comes until the last writer closes, so that such
// a process (a daemon a post-command starts) never dies of writing into a closed pipe.
class OrphanedOutputs final
{
public:
    static OrphanedOutputs& instance()
    {
        static OrphanedOutputs outputs;
        return outputs;
    }

    void adopt(int fd)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_fds.push_back(fd);
        }
        [[maybe_unused]] const auto written = ::write(m_wake[1], "x", 1);
    }

private:
    OrphanedOutputs()
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
        std::thread([this] { loop(); }).detach(); // lives as long as the process
    }

    void loop()
    {
        char buffer[65536];
        for (;;) {
            std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}};
            {
                const std::lock_guard lock(m_mutex);
                for (const int fd : m_fds)
                    watched.push_back({fd, POLLIN, 0});
            }
            if (::poll(watched.data(), nfds_t(watched.size()), -1) < 0 && errno != EINTR)
                return;
            while (::read(m_wake[0], buffer, sizeof buffer) > 0) {
            }
            for (size_t i = 1; i < watched.size(); ++i) {
                if (watched[i].revents == 0)
                    continue;
                ssize_t got = 0;
                while ((got = ::read(watched[i].fd, buffer, sizeof buffer)) > 0) {
                }
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    ::close(watched[i].fd);
                    const std::lock_guard lock(m_mutex);
                    m_fds.erase(std::find(m_fds.begin(), m_fds.end(), watched[i].fd));
                }
            }
        }
    }

    std::mutex m_mutex;
    std::vector<int> m_fds;
    int m_wake[2] = {-1, -1};
};

} // namespace

ChildProcess::~ChildProcess()
{
    if (m_pid > 0)
        killAll();
    releaseOutput();
}

void ChildProcess::releaseOutput()
{
    drainOutput(0);
    if (m_output >= 0)
        OrphanedOutputs::instance().adopt(std::exchange(m_output, -1));
}

bool ChildProcess::startShell(const QString& commandLine, const Environment& extra, QString* error)
{
    return spawn({"/bin/sh", "-c", commandLine.toLocal8Bit()}, extra, QString(), error);
}

bool ChildProcess::startProgram(const QString& program, const QStringList& args, const Environment& extra,
                                const QString& stderrFile, QString* error)
{
    QByteArrayList argv{QFile::encodeName(program)};
    for (const QString& arg : args)
        argv << arg.toLocal8Bit();
    return spawn(argv, extra, stderrFile, error);
}

bool ChildProcess::spawn(const QByteArrayList& argv, const Environment& extra, const QString& stderrFile,
                         QString* error)
{
    // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
    QByteArrayList envStrings;
    const bool zonePinned = qEnvironmentVariableIsSet(PinnedZoneMarker);
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('='));
        if (zonePinned && (name == "TZ" || name == PinnedZoneMarker))
            continue;
        const bool replaced = std::any_of(extra.cbegin(), extra.cend(),
                                          [&](const auto& var) { return var.first.toLocal8Bit() == name; });
        if (!replaced)
            envStrings << entry;
    }
    for (const auto& [name, value] : extra)
        envStrings << name.toLocal8Bit() + '=' + value.toLocal8Bit();
    std::vector<char*> envp;
    for (QByteArray& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    QByteArrayList argvCopy = argv;
    std::vector<char*> args;
    for (QByteArray& arg : argvCopy)
        args.push_back(arg.data());
    args.push_back(nullptr);
    const QByteArray stderrPath = QFile::encodeName(stderrFile);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = systemError(errno);
        return false;
    }
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        *error = systemError(errno);
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = systemError(errno);
        for (const int fd : {report[0], report[1], output[0], output[1]})
            ::close(fd);
        return false;
    }
    if (pid == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        if (!stderrPath.isEmpty()) {
            const int log = ::open(stderrPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0)
                ::dup2(log, STDERR_FILENO);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(args[0], args.data(), envp.data());
        const int failure = errno;
        [[maybe_unused]] const auto written = ::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    ::close(output[1]);
    int failure = 0;
    const ssize_t got = ::read(report[0], &failure, sizeof failure);
    ::close(report[0]);
    if (got == sizeof failure) {
        ::waitpid(pid, nullptr, 0);
        ::close(output[0]);
        *error = systemError(failure);
        return false;
    }
    closeOutput();
    m_output = output[0];
    ::fcntl(m_output, F_SETFL, O_NONBLOCK);
    m_tail.clear();
    m_tailCut = false;
    m_pid = pid;
    return true;
}

void ChildProcess::drainOutput(int ms)
{
    if (m_output < 0) {
        if (ms > 0)
            ::usleep(useconds_t(ms) * 1000);
        return;
    }
    pollfd ready{m_output, POLLIN, 0};
    if (::poll(&ready, 1, ms) <= 0)
        return;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(m_output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // End of output: every writer is gone. EAGAIN: nothing more for now.
            if (got == 0)
                closeOutput();
            return;
        }
        m_tail.append(buffer, got);
        if (m_tail.size() > m_keep) {
            m_tail.remove(0, m_tail.size() - m_keep);
            m_tailCut = true;
        }
    }
}

void ChildProcess::closeOutput()
{
    if (m_output >= 0)
        ::close(std::exchange(m_output, -1));
}

QString ChildProcess::outputTail() const
{
    QByteArray tail = m_tail;
    if (m_tailCut) {
        // From a line start; a long last line (or progress written with carriage returns) is
        // kept from a character start instead.
        const qsizetype lineStart = tail.indexOf('\n');
        if (lineStart >= 0 && lineStart + 1 < tail.size())
            tail = tail.mid(lineStart + 1);
        else
            while (!tail.isEmpty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80)
                tail.remove(0, 1);
    }
    while (tail.endsWith('\n') || tail.endsWith('\r'))
        tail.chop(1);
    return DecodeOutsideText(tail);
}

bool ChildProcess::waitFor(int ms)
{
    if (m_pid <= 0)
        return true;
    for (int waited = 0;; waited += 5) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno == ECHILD)) {
            m_exitCode = WIFEXITED(status)     ? WEXITSTATUS(status)
                         : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                               : 0;
            m_pid = -1;
            // What is left in the pipe; a process the command left running in the background
            // may hold it open, so this takes only what is there.
            releaseOutput();
            return true;
        }
        if (waited >= ms)
            return false;
        drainOutput(5);
    }
}

namespace {

// Sends `signal` to every process of the session `session` but its leader, also those that
// made process groups of their own (timeout, shells running jobs); the number of living ones.
int signalSession(pid_t session, int signal)
{
    int living = 0;
    QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || pid == session)
            continue;
        const auto stat = ReadProcessStat(pid);
        if (stat && stat->session == session && stat->state != 'Z') {
            ++living;
            if (signal != 0)
                ::kill(pid, signal);
        }
    }
    return living;
}

} // namespace

void ChildProcess::stopAll(int graceMs)
{
    if (m_pid <= 0)
        return;
    // Asked first, so that what the command started can clean up after itself (a virtual display
    // its lock and socket); whatever is still there after the grace is killed.
    const pid_t session = m_pid;
    ::kill(-session, SIGTERM);
    signalSession(session, SIGTERM);
    ::kill(session, SIGTERM);
    for (int waited = 0; waited < graceMs; waited += 50) {
        if (waitFor(0) && signalSession(session, 0) == 0)
            break;
        ::usleep(50 * 1000);
    }
    ::kill(-session, SIGKILL);
    signalSession(session, SIGKILL);
    killAll();
    m_exitCode = 0;
}

void ChildProcess::killAll()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL); // the session's first process group
    signalSession(m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    m_exitCode = 0;
    releaseOutput();
}
