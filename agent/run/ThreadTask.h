#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QHash>
#include <QStringList>
#include <QThread>

#include "agent/run/JournalText.h"
#include "shared/ChildProcess.h"

class Clock;
class DeferredWrites;
class StagedCopy;
class JournalSpool;
class StoreRow;
class TDM_Thread;

// One run of a task in a thread of its own (TThreadTask), the base of every task kind. It owns the
// run's store module, journal text, error flag and temporary files; the kinds add their work in
// Execute(). When the thread ends, the run's journal record is written and its next-run status
// cleared; then `finished` reaches the work list on the main thread.
//
// A kind that makes a call which cannot notice a stop request (a database or connector call) makes
// it through RunBlockingCall: if the work list gives up on the run, the call is abandoned where it
// hangs and the run ends at once with its journal record; the abandoned call never touches the
// run's objects again.
class TThreadTask : public QThread
{
    Q_OBJECT

public:
    struct Context
    {
        QString databaseFile;
        const Clock* clock = nullptr;
        int niceness = 0;                 // the run's scheduling priority, 0 normal
        JournalSpool* spool = nullptr;    // keeps the journal record when the store stays locked
        DeferredWrites* writes = nullptr; // makes the run's status writes past a lock
    };

    TThreadTask(const Context& context, const QString& kindName, const QString& taskName, const QString& guid,
                qint64 taskId);
    ~TThreadTask() override;
    Q_DISABLE_COPY_MOVE(TThreadTask)

    const QString& GuidTask() const { return m_guidTask; }
    qint64 TaskId() const { return m_taskId; }
    bool HasErrors() const { return m_hasErrors; }
    bool InBlockingCall() const { return m_inBlockingCall; }

    // Work list (main thread): asks the run to stop for the reason.
    void RequestStop(const QString& reason);
    // Work list (main thread): gives up on a run stuck in a blocking call. Adds the stop line and
    // `text` to the journal text and makes the run end as failed without waiting for the call.
    void MarkKilled(const QString& text);

protected:
    void run() final;
    // The kind's work; the base does nothing.
    virtual void Execute() {}

    // The operations every kind uses.
    // Records a failure of the run: the error flag and the journal line. A failure of the system
    // rather than of the task's settings (the store, a disk, a library) gives its cause too; the
    // journal line then carries the message and the cause, and the log both with the task's name.
    void Fail(const QString& line);
    void Fail(const QString& message, const QString& cause);
    // Writes a problem that does not decide the run's verdict (or whose verdict is set elsewhere)
    // to the journal and the log, as Fail with a cause does, leaving the error flag alone.
    void ReportError(const QString& message, const QString& detail);
    // True when the run was asked to stop (or could not begin); the first time, it records the
    // stop with its reason as the run's failure. Kinds call it between their steps.
    bool HonourStop();
    bool RunSystemCommand(const QString& commandLine, bool checkExitCode, bool showCommand,
                          const ChildProcess::Environment& extra = {});
    void RunCommandList(const QStringList& lines);
    // After a stop request no further user command starts: true, with a journal line naming the
    // command, once the run was asked to stop.
    bool SkipAfterStop(const QString& command);
    // Adds the lines of a text file (an outside program's log) to the journal text: UTF-8, with
    // or without its mark, as it is; any other text read as CP1251.
    bool AppendFileToJournal(const QString& file);
    QString MakeTempFileName(const QString& suffix = {});
    void ChooseTempFolder();
    void LoadArchiveSettings();
    // False, with the journal line and the error flag, when the archive folder is not set or is
    // not a full path (a relative one would be taken from wherever the Agent happens to run).
    bool CheckArchiveFolder();
    void LoadCommandLists();
    void AddJournalLine(const QString& line) { m_journal.add(line); }
    // Fails the run whose failing step already wrote its journal lines.
    void SetHasErrors() { m_hasErrors = true; }

    // Archive bookkeeping of the archiving kinds, in this order.
    // False (with a journal line) when no free name could be found.
    bool MakeArchiveName(const QString& extension);
    // Whether copies are read back and compared with their source (the VerifyArchives parameter).
    bool VerifyCopies();
    // The restore drill of the archive just registered; false (with the run failed) when it did
    // not pass, and then no older archive is rotated away.
    bool DrillNewArchive();
    // Copies the archive beside its places under partial names (journal lines for failures).
    bool StageInArchiveFolder(const QString& source, std::vector<StagedCopy>& staged);
    bool StageInDuplicateFolders(const QString& source, std::vector<StagedCopy>& staged);
    // Records CreatedFiles as the archive's places; the record's rowid, 0 when it was not written.
    qint64 RegisterArchive();
    // Gives the staged copies their names, leaves in CreatedFiles and in the record those that
    // took them, and journals each.
    void PublishCopies(std::vector<StagedCopy>& staged, qint64 record);
    void RotateArchives();
    // The steps above for the archive at `source`, with a stop check after each; false once the
    // run was asked to stop. Nothing is rotated when the archive folder got no new archive.
    bool KeepArchive(const QString& source);
    // The archive folder and, when copies are made, the duplicate folders.
    QStringList ArchiveFolders() const;

    // The run's own folder (0700) in `base`, made once; throws when it cannot be made. Files that
    // another program creates by their name (1C:Enterprise's logs and dumps) go there, where no
    // other account can read them or put anything in their place.
    QString PrivateFolder(const QString& base);

    // Runs a 1C:Enterprise command line (written the Windows way) as its program with its
    // arguments, never through a shell, under a virtual display where an 8.x one needs it; the
    // command is named in no message (it holds passwords). A run that could not start, or was
    // stopped, has errors; 1C:Enterprise's own result is its log, which goes into the journal text
    // and is then deleted.
    // A program ending in ".exe" (7.7) is started through Wine where it is installed. A non-zero
    // exit code is a failure too: a dump cut short must not pass for an archive. `failureIsError`
    // false leaves the exit code unread and the error flag alone (the built-in session
    // termination, whose result is the infobase application's own).
    bool RunOneC(const QString& commandLine, const QString& logFile, bool needsDisplay,
                 bool failureIsError = true);

    // Starts a program with its arguments (never through a shell) and waits for it, like
    // RunSystemCommand; `shown` names it in messages, standard error goes to `stderrFile`.
    bool RunProgram(const QString& program, const QStringList& args, const QString& shown, bool checkExitCode,
                    const ChildProcess::Environment& extra, const QString& stderrFile,
                    const QStringList& secrets = {});

    // Runs `call` where it can be abandoned; nullopt when the run was given up on meanwhile.
    // `call` must work on its own copies only.
    template<class R>
    std::optional<R> RunBlockingCall(std::function<R()> call);

    // Starts a process with `start`, waits for it, and writes what went wrong into the journal text.
    // `showOutput` false keeps what the process wrote out of the journal (1C:Enterprise may echo
    // its command line, passwords and all).
    // `secrets` (passwords on its command line) are masked in what is shown.
    bool RunProcess(const std::function<bool(ChildProcess&, QString*)>& start, const QString& shown,
                    bool checkExitCode, bool viaShell, bool showOutput = true,
                    const QStringList& secrets = {});

    // Waits for a started process in 20 ms slices, ending it on a stop request; the message for
    // the journal when it was stopped, else empty. While `undoing` is set (a step that undoes an
    // earlier one), a stop does not end the process, but a minute does.
    QString WaitForProcess(ChildProcess& process, const QString& shown);
    void SetUndoing(bool undoing) { m_undoing = undoing; }

    TDM_Thread& Store() { return *m_store; }
    const Clock& clock() const { return *m_context.clock; }

    QString TempFolder;
    QString AuxTempFile;
    QString TempArchiveFile;
    QString LogTempFile;
    QStringList PreCommands;
    QStringList PostCommands;

    QString ArchiveFolder;
    bool CopyArchives = false;
    int MaxArchives = 0;
    bool VerifyRestore = false; // each new archive is restored into a scratch place before rotation
    QString ArchivePrefix;
    int ArchivePostfix = 0;
    QStringList DuplicateFolders;
    QString ArchiveName;
    QString ArchiveFile;
    QStringList CreatedFiles;

private:
    void Finish();
    // The run's status in the next-run list (empty: none); a store that refuses it is no failure.
    void SetStatus(const QString& status);
    void DeleteTempFiles();
    // Takes the name when no run holds it and no place of the archive has it; false otherwise.
    bool TakeArchiveName(const QString& name);
    void ReleaseArchiveName();
    void WriteJournal();

    Context m_context;
    QString m_kindName;
    QString m_taskName;
    QString m_guidTask;
    qint64 m_taskId;
    std::unique_ptr<TDM_Thread> m_store;
    JournalText m_journal;
    QStringList m_reservedArchivePaths;
    QHash<QString, QString> m_privateFolders; // base folder -> the run's folder in it
    std::atomic<bool> m_hasErrors = false;
    std::atomic<bool> m_initFailed = false;
    std::atomic<bool> m_inBlockingCall = false;
    std::atomic<bool> m_stopReported = false;

    // Set by the main thread, read by the run.
    mutable std::mutex m_stopMutex;
    QString m_stopReason;
    std::atomic<bool> m_stopRequested = false;
    std::atomic<bool> m_killed = false;
    std::atomic<bool> m_undoing = false;
};

// Shared between a blocking call and the run that waits for it, so that an abandoned call can still
// finish safely after the run is gone.
template<class R>
struct BlockingCallState
{
    std::mutex mutex;
    std::condition_variable done;
    std::optional<R> result;
    bool finished = false;
};

template<class R>
std::optional<R> TThreadTask::RunBlockingCall(std::function<R()> call)
{
    auto state = std::make_shared<BlockingCallState<R>>();
    // Set before the call starts: a stop that comes while it starts must find it abandonable.
    m_inBlockingCall = true;
    std::thread([state, call = std::move(call)] {
        std::optional<R> result = call();
        const std::lock_guard lock(state->mutex);
        state->result = std::move(result);
        state->finished = true;
        state->done.notify_all();
    }).detach();

    std::unique_lock lock(state->mutex);
    while (!state->finished && !m_killed)
        state->done.wait_for(lock, std::chrono::milliseconds(50));
    m_inBlockingCall = false;
    if (!state->finished)
        return std::nullopt;
    return std::move(state->result);
}
