#include "agent/run/ThreadTask.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include "agent/onec/OneCProcess.h"
#include "agent/onec/WindowsArguments.h"
#include "agent/run/JournalSpool.h"
#include "agent/run/TempFiles.h"
#include "agent/run/ThreadStore.h"
#include "agent/schedule/Clock.h"
#include "shared/Codes.h"
#include "shared/Cp1251.h"
#include "shared/DateTexts.h"
#include "shared/Log.h"
#include "shared/Paths.h"
#include "shared/StoreError.h"
#include "shared/SystemInfo.h"
#include "shared/WinePaths.h"

namespace {

// How long a stopped command has to end by itself before it is killed: enough for a virtual
// display to take away its lock and socket.
constexpr int StopGraceMs = 5000;

const QString Rule = QStringLiteral("===========================================");
const QString UnknownStatus = QStringLiteral("Статус : неизвестно");
const QString OpenEnd = QStringLiteral("Конец  : ");
const QString DefaultTempFolderLine =
    QStringLiteral("Используется каталог временных файлов пользователя по умолчанию.");

} // namespace

TThreadTask::TThreadTask(const Context& context, const QString& kindName, const QString& taskName,
                         const QString& guid, qint64 taskId)
    : m_context(context)
    , m_kindName(kindName)
    , m_taskName(taskName)
    , m_guidTask(guid)
    , m_taskId(taskId)
{
    m_journal.add(Rule);
    try {
        m_store = std::make_unique<TDM_Thread>(context.databaseFile);
        if (m_store->StoreFailed()) {
            m_initFailed = true;
            ReportError(QStringLiteral("Ошибка инициализация модуля данных в потоке"), m_store->StoreError());
            m_journal.add(m_store->StoreError());
            return;
        }
        SetStatus(RunningStatusText());
        QString missing;
        try {
            if (!m_store->LocateTask(m_taskId))
                missing = QStringLiteral("Не найдена задача с ключем ") + QString::number(m_taskId);
        } catch (const StoreError& error) {
            missing = error.text();
        }
        if (!missing.isEmpty()) {
            m_initFailed = true;
            ReportError(QStringLiteral("Ошибка получения записи задачи в потоке"), missing);
            m_journal.add(missing);
            return;
        }
        m_journal.add({QStringLiteral("Задача : ") + m_taskName, QStringLiteral("Вид задачи : ") + m_kindName,
                       QStringLiteral("Компьютер : ") + ComputerNameStr(),
                       QStringLiteral("Начало : ") + DisplayDateTime(clock().now()), OpenEnd, UnknownStatus,
                       Rule});
        ChooseTempFolder();
    } catch (const std::exception& error) {
        m_initFailed = true;
        ReportError(QStringLiteral("Ошибка создания потока задачи"), QString::fromUtf8(error.what()));
    }
}

TThreadTask::~TThreadTask()
{
    // A run that was never started still leaves its record (and clears its status).
    if (m_store)
        Finish();
}

void TThreadTask::run()
{
    if (m_context.niceness != 0)
        ::setpriority(PRIO_PROCESS, ::gettid(), m_context.niceness);
    try {
        if (!HonourStop() && !m_initFailed)
            Execute();
    } catch (const std::exception& error) {
        Fail(QStringLiteral("Ошибка выполения потока"), QString::fromUtf8(error.what()));
    }
    Finish();
}

void TThreadTask::SetStatus(const QString& status)
{
    if (m_store->StoreFailed())
        return;
    try {
        m_store->SetNextTaskStatus(m_guidTask, status, m_context.writes);
    } catch (const StoreError&) {
        // Only what the lists show: the run goes on.
    }
}

void TThreadTask::Finish()
{
    try {
        ReleaseArchiveName();
        DeleteTempFiles();
        WriteJournal();
        SetStatus(QString());
    } catch (const std::exception& error) {
        ReportError(QStringLiteral("Ошибка при удалении потока"), QString::fromUtf8(error.what()));
    }
    m_store.reset();
}

void TThreadTask::RequestStop(const QString& reason)
{
    {
        const std::lock_guard lock(m_stopMutex);
        m_stopReason = reason;
    }
    m_stopRequested = true;
    requestInterruption();
}

void TThreadTask::MarkKilled(const QString& text)
{
    m_hasErrors = true;
    HonourStop();
    m_journal.add(text);
    m_killed = true;
}

void TThreadTask::Fail(const QString& line)
{
    m_hasErrors = true;
    m_journal.add(line);
}

void TThreadTask::Fail(const QString& message, const QString& cause)
{
    m_hasErrors = true;
    ReportError(message, cause);
}

void TThreadTask::ReportError(const QString& message, const QString& detail)
{
    // A message may end in a blank ("Ошибка при закрытии архива ") or in its own colon
    // ("Ошибка при загрузка параметров задачи: "): the journal puts the detail after its text and
    // ". ", or straight after the colon, never after a stray " . "; the log leaves the colon out
    // before its ". Задача: ".
    const QString text = message.trimmed();
    const bool colon = text.endsWith(QLatin1Char(':'));
    const QString stem = colon ? text.chopped(1).trimmed() : text;
    QString logLine =
        stem + QStringLiteral(". Задача: ") + m_taskName + QStringLiteral(". Тип: ") + m_kindName;
    if (!detail.trimmed().isEmpty())
        logLine += QStringLiteral(". Ошибка: ") + detail;
    m_journal.add(text + (colon ? QStringLiteral(" ") : QStringLiteral(". ")) + detail);
    // The log is safe from any thread and keeps each thread's lines in order.
    WriteLog(logLine);
}

bool TThreadTask::HonourStop()
{
    if (m_initFailed) {
        m_hasErrors = true;
        return true;
    }
    if (!m_stopRequested)
        return false;
    m_hasErrors = true;
    if (!m_stopReported.exchange(true)) {
        QString reason;
        {
            const std::lock_guard lock(m_stopMutex);
            reason = m_stopReason;
        }
        ReportError(QStringLiteral("Запрос прекращения выполнение задачи (") + reason + QLatin1Char(')'),
                    QString());
    }
    return true;
}

bool TThreadTask::RunProcess(const std::function<bool(ChildProcess&, QString*)>& start, const QString& shown,
                             bool checkExitCode, bool viaShell, bool showOutput, const QStringList& secrets)
{
    const QString cannotRun = QStringLiteral("Ошибка выполнения команды системы ") + shown;
    try {
        ChildProcess process;
        QString error;
        QString message;
        bool stopped = false;
        bool failed = false;
        if (!start(process, &error)) {
            message = cannotRun + QStringLiteral(": ") + error;
        } else {
            message = WaitForProcess(process, shown);
            stopped = !message.isEmpty();
            const int code = process.exitCode();
            const bool notFound = viaShell && (code == 127 || code == 126);
            failed = !stopped && !notFound && code != 0;
            if (stopped) {
                // the message says so
            } else if (notFound) {
                // The shell reports a command it cannot find or execute with 127 or 126.
                message = cannotRun + QStringLiteral(": ") +
                          QString::fromLocal8Bit(std::strerror(code == 127 ? ENOENT : EACCES));
            } else if (checkExitCode && code != 0) {
                message = QStringLiteral("Команда системы ") +
                          (shown.isEmpty() ? QString() : shown + QLatin1Char(' ')) +
                          QStringLiteral("выполнена, но вернула ошибку ") + QString::number(quint32(code));
            }
        }
        if (!message.isEmpty())
            m_journal.add(message);
        QString tail = failed && showOutput ? process.outputTail() : QString();
        for (const QString& secret : secrets)
            if (!secret.isEmpty())
                tail.replace(secret, QStringLiteral("***"));
        if (!tail.isEmpty()) {
            m_journal.add(QStringLiteral("Вывод команды") +
                          (shown.isEmpty() ? QString() : QLatin1Char(' ') + shown) +
                          QStringLiteral(" (последние строки):"));
            m_journal.add(tail.split(QLatin1Char('\n')));
        }
        if (stopped)
            HonourStop(); // the stop line, once for the run
        return message.isEmpty();
    } catch (const std::exception& error) {
        ReportError(cannotRun, QString::fromUtf8(error.what()));
        return false;
    }
}

QString TThreadTask::WaitForProcess(ChildProcess& process, const QString& shown)
{
    const QString stopped = QStringLiteral("Выполнение команды системы ") +
                            (shown.isEmpty() ? QString() : shown + QLatin1Char(' ')) +
                            QStringLiteral("прервано.");
    // What undoes an earlier step runs also after a stop, but not for ever.
    constexpr int UndoLimitMs = 60 * 1000;
    for (int waited = 0;; waited += 20) {
        if (process.waitFor(20))
            return {};
        const bool stopping = m_stopRequested || m_killed;
        if ((stopping && !m_undoing) || (m_undoing && waited >= UndoLimitMs)) {
            process.stopAll(StopGraceMs);
            return stopped;
        }
    }
}

bool TThreadTask::RunSystemCommand(const QString& commandLine, bool checkExitCode, bool showCommand,
                                   const ChildProcess::Environment& extra)
{
    return RunProcess(
        [&](ChildProcess& process, QString* error) { return process.startShell(commandLine, extra, error); },
        showCommand ? commandLine : QString(), checkExitCode, true);
}

bool TThreadTask::RunProgram(const QString& program, const QStringList& args, const QString& shown,
                             bool checkExitCode, const ChildProcess::Environment& extra,
                             const QString& stderrFile, const QStringList& secrets)
{
    return RunProcess(
        [&](ChildProcess& process, QString* error) {
            return process.startProgram(program, args, extra, stderrFile, error);
        },
        shown, checkExitCode, false, true, secrets);
}

bool TThreadTask::SkipAfterStop(const QString& command)
{
    if (!m_stopRequested && !m_killed)
        return false;
    HonourStop();
    m_journal.add(QStringLiteral("Команда ") + command +
                  QStringLiteral(" не запущена: выполнение задачи прекращено."));
    return true;
}

bool TThreadTask::RunOneC(const QString& commandLine, const QString& logFile, bool needsDisplay,
                          bool failureIsError)
{
    QStringList arguments = SplitWindowsCommandLine(commandLine);
    if (arguments.isEmpty())
        return false;
    const bool displayAvailable = DisplayAvailable();
    const QString xvfbRun = XvfbRunPath();
    const QString wine = WinePath();
    if (const auto obstacle =
            OneCLaunchObstacle(arguments.first(), needsDisplay, displayAvailable, xvfbRun, wine)) {
        if (failureIsError)
            Fail(*obstacle);
        else
            m_journal.add(*obstacle);
        return false;
    }
    if (IsWindowsProgram(arguments.first()))
        arguments.prepend(wine);
    // A program that cannot be started is started as it is, so that the failure is its own and
    // not hidden behind the virtual display's exit code.
    const bool startable = ::access(QFile::encodeName(arguments.first()).constData(), X_OK) == 0;
    ChildProcess::Environment environment;
    if (startable) {
        const QStringList wrapped = OneCLaunchArguments(arguments, needsDisplay, displayAvailable, xvfbRun);
        // xvfb-run keeps its authority file in a folder of its own, which a killed run would
        // leave behind: in the run's folder, it goes with the run.
        if (wrapped.size() != arguments.size())
            environment.append({QStringLiteral("TMPDIR"), PrivateFolder(TempDir())});
        arguments = wrapped;
    }
    const QString program = arguments.takeFirst();
    const bool ok = RunProcess(
        [&](ChildProcess& process, QString* error) {
            return process.startProgram(program, arguments, environment, QString(), error);
        },
        QString(), failureIsError, false, false);
    if (!ok && failureIsError)
        m_hasErrors = true;
    if (QFileInfo::exists(logFile)) {
        AppendFileToJournal(logFile);
        QFile::remove(logFile);
    }
    return ok;
}

void TThreadTask::RunCommandList(const QStringList& lines)
{
    try {
        for (const QString& line : lines)
            if (!line.trimmed().isEmpty() && !SkipAfterStop(line))
                RunSystemCommand(line, false, true);
    } catch (const std::exception& error) {
        ReportError(QStringLiteral("Ошибка при выполнении списка команд "), QString::fromUtf8(error.what()));
    }
}

bool TThreadTask::AppendFileToJournal(const QString& file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    // A runaway log keeps its end, where the outcome is, not gigabytes of journal.
    constexpr qint64 MaxLogBytes = 4 * 1024 * 1024;
    const qint64 skipped = std::max<qint64>(0, input.size() - MaxLogBytes);
    if (skipped > 0)
        input.seek(skipped);
    QByteArray bytes = input.read(MaxLogBytes);
    const bool complete = input.error() == QFileDevice::NoError;
    if (skipped > 0) {
        // From the next line start, and the line saying how much is left out.
        bytes.remove(0, bytes.indexOf('\n') + 1);
        m_journal.add(QStringLiteral("(начало файла ") + QFileInfo(file).fileName() +
                      QStringLiteral(" пропущено: ") + QString::number(skipped) + QStringLiteral(" байт)"));
    }
    // Logs of outside programs: UTF-8 with or without its mark as it is, anything else (the
    // Windows programs' own code page) read as CP1251.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringList lines = DecodeOutsideText(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line break that ends the last line
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        m_journal.add(line);
    }
    return complete;
}

QString TThreadTask::PrivateFolder(const QString& base)
{
    if (const auto made = m_privateFolders.constFind(base); made != m_privateFolders.cend())
        return *made;
    const QString folder = TempFiles::CreateFolder(base, TaskId());
    if (folder.isEmpty())
        throw std::runtime_error((QStringLiteral("Не удалось создать временный каталог в ") + base +
                                  QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
    m_privateFolders.insert(base, folder);
    return folder;
}

QString TThreadTask::MakeTempFileName(const QString& suffix)
{
    return TempFiles::Create(TempDir(), m_taskId, suffix);
}

void TThreadTask::DeleteTempFiles()
{
    for (const QString& file : {AuxTempFile, TempArchiveFile, LogTempFile})
        if (!file.isEmpty() && QFileInfo::exists(file))
            QFile::remove(file);
    for (const QString& folder : std::as_const(m_privateFolders))
        QDir(folder).removeRecursively();
    m_privateFolders.clear();
}

void TThreadTask::ChooseTempFolder()
{
    TempFolder = TempDir();
    if (m_store->ReadBoolParam(Param::UseTempFolder)) {
        const QString folder = m_store->ReadTextParam(Param::TempFolder);
        if (folder.isEmpty()) {
            m_journal.add({QStringLiteral("Не указан каталог временных файлов!"), DefaultTempFolderLine});
        } else if (QFileInfo(WithTrailingSlash(folder)).isDir()) {
            TempFolder = WithTrailingSlash(folder);
        } else {
            m_journal.add({QStringLiteral("Каталог временных файлов ") + WithTrailingSlash(folder) +
                               QStringLiteral(" не найден!"),
                           DefaultTempFolderLine});
        }
    }
    // What a run of this task left behind when its Agent was killed.
    TempFiles::RemoveStale(TempFolder, m_taskId);
    TempFiles::RemoveStale(TempDir(), m_taskId);
}

void TThreadTask::LoadArchiveSettings()
{
    const StoreRow& task = m_store->task();
    // Cleaned ("//", "/./"), so that records list one spelling of each place.
    const QString writtenFolder = task.text(QStringLiteral("Arhive_Path")).trimmed();
    ArchiveFolder = writtenFolder.isEmpty() ? QString() : WithTrailingSlash(QDir::cleanPath(writtenFolder));
    CopyArchives = task.boolean(QStringLiteral("Arhive_CopyArhiv"));
    MaxArchives = int(task.integer(QStringLiteral("Arhive_MaxCount")));
    VerifyRestore = task.boolean(QStringLiteral("VerifyRestore"));
    ArchivePrefix = task.text(QStringLiteral("Arhive_PrefixName")).trimmed();
    ArchivePostfix = int(task.integer(QStringLiteral("Arhive_PostfixName")));
    DuplicateFolders.clear();
    for (const StoreRow& row : m_store->DetailRows(QStringLiteral("arhivepathcopy"), QStringLiteral("idtask"),
                                                   m_taskId, QStringLiteral("id"))) {
        const QString written = row.text(QStringLiteral("name")).trimmed();
        const QString folder = written.isEmpty() ? QString() : QDir::cleanPath(written);
        const bool known =
            std::any_of(DuplicateFolders.cbegin(), DuplicateFolders.cend(),
                        [&](const QString& f) { return f.compare(folder, Qt::CaseInsensitive) == 0; });
        // The archive folder itself holds the archive already.
        const bool archiveFolder = QDir::cleanPath(folder) == QDir::cleanPath(ArchiveFolder);
        if (!folder.isEmpty() && !known && !archiveFolder)
            DuplicateFolders << folder;
    }
    // Partial copies of a run that was killed while copying.
    TempFiles::RemoveStalePartialCopies(ArchiveFolder, m_taskId);
    if (CopyArchives)
        for (const QString& folder : DuplicateFolders)
            TempFiles::RemoveStalePartialCopies(WithTrailingSlash(folder), m_taskId);
}

bool TThreadTask::CheckArchiveFolder()
{
    if (ArchiveFolder.isEmpty()) {
        Fail(QStringLiteral("Ошибка! Не указан каталог архивов"));
        return false;
    }
    if (!ArchiveFolder.startsWith(QLatin1Char('/'))) {
        Fail(QStringLiteral("Ошибка! Каталог архивов ") + ArchiveFolder +
             QStringLiteral(" задан не полным путем"));
        return false;
    }
    return true;
}

void TThreadTask::LoadCommandLists()
{
    const StoreRow& task = m_store->task();
    PreCommands = task.memo(QStringLiteral("CommandPre")).split(QLatin1Char('\n'));
    PostCommands = task.memo(QStringLiteral("CommandPost")).split(QLatin1Char('\n'));
}

void TThreadTask::WriteJournal()
{
    try {
        if (m_store->StoreFailed()) {
            m_journal.add(m_store->StoreError());
        } else {
            try {
                m_store->TruncateJournal(clock().now());
            } catch (const StoreError& error) {
                m_journal.add(QStringLiteral("Ошибка удаления устаревших записей лога: ") + error.text());
            }
        }
        const QString status = m_hasErrors ? QStringLiteral("Ошибки при выполнении задачи")
                                           : QStringLiteral("Успешное выполнение задачи");
        const QDateTime moment = clock().now();
        m_journal.replaceFirst(UnknownStatus, QStringLiteral("Статус : ") + status);
        m_journal.replaceFirst(OpenEnd, QStringLiteral("Конец : ") + DisplayDateTime(moment));
        QString full;
        for (const QString& line : m_journal.lines())
            full += line + QLatin1Char('\n'); // every line ends with a line break (CR LF in the store)
        const QString message = status + QStringLiteral(": ") + m_taskName;
        if (!m_context.spool) {
            m_store->AppendJournal(moment, m_hasErrors, message, full);
            return;
        }
        // In the spool file while the store is asked, so that not even a kill loses the record.
        const qint64 held = m_context.spool->hold({m_taskId, moment, m_hasErrors, message, full});
        try {
            m_store->AppendJournal(moment, m_hasErrors, message, full);
            m_context.spool->release(held, true);
        } catch (const StoreError& error) {
            // The record waits for the store instead of being lost.
            m_context.spool->release(held, false);
            WriteLog(QStringLiteral("Ошибка при записи в таблицу журнала. Задача: ") + m_taskName +
                     QStringLiteral(". Запись будет записана позже. Ошибка: ") + error.text());
        }
    } catch (const StoreError& error) {
        ReportError(QStringLiteral("Ошибка при записи в таблицу журнала"), error.text());
    }
}
