#pragma once

#include <sys/types.h>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Set beside a TZ a program pinned for its own speed (the Agent does): a child gets neither, and so
// the zone of the system.
inline constexpr const char* PinnedZoneMarker = "MSTOWLY_TZ_PINNED";

// A child process a program of the system starts and waits for: a user's command line through /bin/sh -c, or
// a program with its arguments (never through a shell). The child leads a new session, so that killing it
// ends everything it started.
class ChildProcess final
{
public:
    using Environment = QList<QPair<QString, QString>>;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False with the system's reason when the process cannot be started. `extra` is added to the
    // Agent's environment for this process only; standard error goes to `stderrFile` when given.
    // Whatever else the process writes is read and dropped but for its end (OutputTail): a command
    // can write gigabytes, and none of it belongs in the Agent's own output.
    bool startShell(const QString& commandLine, const Environment& extra, QString* error);
    bool startProgram(const QString& program, const QStringList& args, const Environment& extra,
                      const QString& stderrFile, QString* error);

    // Waits at most `ms` for the process to end; true once it has ended.
    bool waitFor(int ms);
    // The exit code, or 128 + the signal's number when a signal ended it.
    int exitCode() const { return m_exitCode; }
    // Kills the process and everything in its session, and reaps it.
    void killAll();
    // Asks the process and everything in its session to end (SIGTERM), waits at most `graceMs`
    // for all of them, then kills what is left and reaps it.
    void stopAll(int graceMs);
    // The last lines of what the process wrote to its output (at most OutputTailBytes, cut at a
    // line start when longer).
    QString outputTail() const;
    // Keeps up to `bytes` of the output instead of the last OutputTailBytes (for a program whose
    // answer is its output); set before the start. output() is then what was kept.
    void keepOutput(qsizetype bytes) { m_keep = bytes; }
    QByteArray output() const { return m_tail; }

    static constexpr qsizetype OutputTailBytes = 4096;

private:
    // Reads what is waiting in the output pipe, keeping the last OutputTailBytes; waits at most
    // `ms` for something to come.
    void drainOutput(int ms);
    void closeOutput();
    // Takes what is left in the pipe, then hands the pipe to the background reader when a process
    // the command started still holds it.
    void releaseOutput();

    bool spawn(const QByteArrayList& argv, const Environment& extra, const QString& stderrFile,
               QString* error);

    pid_t m_pid = -1;
    int m_exitCode = 0;
    int m_output = -1; // read end of the child's output pipe
    QByteArray m_tail;
    qsizetype m_keep = OutputTailBytes;
    bool m_tailCut = false;
};
