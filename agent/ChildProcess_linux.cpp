/*
 * Starts a child process with fork and execve, polls for its end and can kill it together with its
 * descendants. Both start methods build an argument list and hand it to spawn, which returns true
 * only once the new program has replaced the forked copy. From then on m_pid above 0 marks a
 * running child; waitFor and killAll reap it and set m_pid to -1, after which the exit code can be
 * read.
 */
#include "agent/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

extern char** environ;

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ChildProcess::~ChildProcess()
{
    // A child still running does not outlive its object.
    if (m_pid > 0)
        killAll();
}

bool ChildProcess::startShell(const QString& commandLine, const Environment& extra, QString* error)
{
    // Success means only that the shell itself started. A mistyped command still returns true here
    // and shows up later as the shell's exit code, usually 127.
    return spawn({"/bin/sh", "-c", commandLine.toLocal8Bit()}, extra, QString(), error);
}

bool ChildProcess::startProgram(const QString& program, const QStringList& args, const Environment& extra,
                                const QString& stderrFile, QString* error)
{
    // No shell is involved, so spaces and quotes in arguments reach the program unchanged. execve
    // does not search PATH, so the program needs its path.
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
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('='));
        const bool replaced = std::any_of(extra.cbegin(), extra.cend(),
                                          [&](const auto& var) { return var.first.toLocal8Bit() == name; });
        // An inherited variable that `extra` also sets is left out, otherwise the child would get
        // two entries of that name and might read the old one.
        if (!replaced)
            envStrings << entry;
    }
    for (const auto& [name, value] : extra)
        envStrings << name.toLocal8Bit() + '=' + value.toLocal8Bit();
    // The pointers refer to the buffers inside envStrings, and those below to argvCopy, so neither
    // list may change before execve. Both arrays need the closing null pointer.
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
    // The pipe carries the child's errno if execve fails. O_CLOEXEC closes the write end on a
    // successful execve, so the parent then reads end of file instead of a number.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = systemError(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = systemError(errno);
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    // setsid makes the child leader of its own process group, whose id equals its pid; killAll
    // depends on that to reach the grandchildren.
    if (pid == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        if (!stderrPath.isEmpty()) {
            // If the log cannot be opened, the program still starts, with the inherited stderr.
            const int log = ::open(stderrPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0)
                ::dup2(log, STDERR_FILENO);
        }
        // The signal mask survives both fork and execve, so signals blocked in the agent's thread
        // would stay blocked in the program unless cleared.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(args[0], args.data(), envp.data());
        const int failure = errno;
        [[maybe_unused]] const auto written = ::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    int failure = 0;
    // This blocks until the child has either executed the program or failed. The parent's own
    // write end had to be closed before, or end of file would not come.
    const ssize_t got = ::read(report[0], &failure, sizeof failure);
    ::close(report[0]);
    if (got == sizeof failure) {
        ::waitpid(pid, nullptr, 0);
        *error = systemError(failure);
        return false;
    }
    m_pid = pid;
    return true;
}

// Checks every 5 ms and returns true when no child is left. waitFor(0) checks once without
// sleeping; waitFor(12) checks at 0, 5, 10 and 15 ms before giving up.
bool ChildProcess::waitFor(int ms)
{
    if (m_pid <= 0)
        return true;
    for (int waited = 0;; waited += 5) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno == ECHILD)) {
            // An exit with 3 gives 3, and death by SIGKILL (9) gives 137, as shells report it. If
            // the child was already reaped elsewhere, status is still 0 and so is the code.
            m_exitCode = WIFEXITED(status)     ? WEXITSTATUS(status)
                         : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                               : 0;
            // Once reaped, the pid may be reused by the system, so it must not be signalled again.
            m_pid = -1;
            return true;
        }
        if (waited >= ms)
            return false;
        ::usleep(5000);
    }
}

void ChildProcess::killAll()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL); // the whole session's process group
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    m_exitCode = 0;
}
