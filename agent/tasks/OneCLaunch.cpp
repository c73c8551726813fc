// The operations the 1C:Enterprise kinds share: their launch settings, the
// 7.7 registry and parameter file, the runs of 1C:Enterprise and the ending of users' sessions.

#include <cstring>
#include <mutex>
#include <stdexcept>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "agent/onec/ComSessionTermination.h"
#include "agent/onec/LaunchCommandLines.h"
#include "agent/onec/LockRecords.h"
#include "agent/onec/PlatformTools.h"
#include "agent/onec/RegistryV77.h"
#include "agent/run/TempFiles.h"
#include "agent/tasks/ThreadOneC.h"
#include "shared/Cp1251.h"
#include "shared/OneCPlatforms.h"
#include "shared/Paths.h"
#include "shared/WineAccountRegistry.h"

namespace {

const QString BuiltInEnd = QStringLiteral("/CЗавершитьРаботуПользователей ");

// Serialises the runs' decisions on the locks of server infobases (lock, share, hand over, put back).
std::mutex lockDecisions;
const QString BuiltInAllow = QStringLiteral("/CРазрешитьРаботуПользователей ");

} // namespace

void TThreadOneC::LoadParamsV8(const StoreRow& row)
{
    V8 = ReadLaunchParamsV8(row);
    Termination = ReadTerminationParams(row);
    LogTempFile = PrivateFolder(TempDir()) + QStringLiteral("1cv8.log");
    V8.logFile = LogTempFile;
}

bool TThreadOneC::CheckParamsV8()
{
    const std::optional<QString> failure = CheckLaunchParamsV8(V8);
    if (!failure)
        return true;
    Fail(*failure);
    return false;
}

void TThreadOneC::LoadParamsV7(const StoreRow& row)
{
    V7 = ReadLaunchParamsV7(row);
    ParamTempFile = PrivateFolder(TempDir()) + QStringLiteral("1cv7.prm");
    V7.parameterFile = ParamTempFile;
    LogTempFile = PrivateFolder(TempDir()) + QStringLiteral("1cv7.log");
    V7.logFile = LogTempFile;
}

bool TThreadOneC::CheckParamsV7()
{
    const std::optional<QString> failure = CheckLaunchParamsV7(V7);
    if (!failure)
        return true;
    Fail(*failure);
    return false;
}

QString TThreadOneC::CommandLine1C(int launchMode, bool withPermissionCode) const
{
    return ::CommandLine1C(V8, launchMode, withPermissionCode);
}

QString TThreadOneC::ConnectionString1C() const
{
    return ::ConnectionString1C(V8);
}

QString TThreadOneC::CommandLineV77() const
{
    return ::CommandLineV77(V7);
}

bool TThreadOneC::PrepareRegistryV77()
{
    // The registry of the Wine prefix the program runs in, which the Agent's `wine` finds as the
    // account's own does.
    WineAccountRegistry registry;
    return ::PrepareRegistryV77(registry, PathForV77(V7, V7.infobaseFolder),
                                [this](const QString& message) { Fail(message, QString()); });
}

void TThreadOneC::WriteParameterFileV77(const QStringList& lines)
{
    QByteArray content = ParameterFileHeaderV77(PathForV77(V7, V7.logFile));
    for (const QString& line : lines)
        content += EncodeCp1251(line) + "\r\n";
    QFile file(V7.parameterFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size() ||
        !file.flush())
        throw std::runtime_error((QStringLiteral("Не удалось записать файл параметров ") + V7.parameterFile +
                                  QStringLiteral(": ") + file.errorString())
                                     .toStdString());
}

void TThreadOneC::DeleteParameterFileV77()
{
    if (!V7.parameterFile.isEmpty() && QFileInfo::exists(V7.parameterFile))
        QFile::remove(V7.parameterFile);
}

bool TThreadOneC::Run1C(const QString& commandLine)
{
    return RunOneC(commandLine, LogTempFile, true);
}

void TThreadOneC::TerminateUsers1C()
{
    if (!Termination.terminateUsers)
        return;
    if (Termination.variant == 0 && V8.infobaseKind == 0) {
        AddJournalLine(QStringLiteral(
            "Ошибка! Выбранный вариант завершения работы пользователей не подходит для файловых баз!"));
        return;
    }
    // The version is what the executable's install folder names.
    const QString version = OneCPlatformVersion(PlatformExecutable(V8.executable)).left(3);
    const bool connectorVersion =
        version == QLatin1String("8.0") || version == QLatin1String("8.1") || version == QLatin1String("8.2");
    if (V8.isServerInfobase() && version.startsWith(QLatin1String("8.")) && !connectorVersion) {
        // Later platforms have no connector here; their administration client locks the
        // infobase and ends its sessions, also where the built-in variant was chosen: that one
        // lifts its lock before the step begins.
        // Where the administration server cannot be reached, the built-in variant, when chosen,
        // still ends the sessions.
        if (const QString rac = ToolBeside(V8.executable, QStringLiteral("rac")); !rac.isEmpty()) {
            if (!TerminateUsersRac(rac) && Termination.variant != 0)
                TerminateUsersBuiltIn();
            return;
        }
        if (Termination.variant == 0) {
            AddJournalLine(QStringLiteral("Ошибка отключения пользователей! Не найден rac в каталоге ") +
                           PlatformFolder(V8.executable) +
                           QStringLiteral(": он устанавливается с сервером 1С:Предприятия (пакет "
                                          "1c-enterprise-") +
                           OneCPlatformVersion(PlatformExecutable(V8.executable)) +
                           QStringLiteral("-server)"));
            return;
        }
    }
    if (Termination.variant != 0) {
        TerminateUsersBuiltIn();
        return;
    }
    const SessionTarget target = SessionTargetOf(V8, Termination);
    const auto line = [this](const QString& text) { AddJournalLine(text); };
    try {
        if (version == QLatin1String("8.0")) {
            TerminateSessionsV80(target, line);
        } else if (version == QLatin1String("8.1")) {
            TerminateSessionsV81(target, line);
        } else if (version == QLatin1String("8.2")) {
            TerminateSessionsV82(target, line);
        } else {
            AddJournalLine(
                QStringLiteral("Ошибка отключения пользователей! Не известная версия исполняемого файла "
                               "1С:Предприятия ") +
                V8.executable);
        }
    } catch (const std::exception& error) {
        ReportError(QStringLiteral("Ошибка отключения пользователей базы 1С: "),
                    QString::fromUtf8(error.what()));
    }
}

bool TThreadOneC::TerminateUsersRac(const QString& rac)
{
    auto held = std::make_unique<HeldLock>(
        HeldLock{RacInfobase(SessionTargetOf(V8, Termination),
                             [this, rac](const QStringList& args) { return RunRac(rac, args); }),
                 {}});
    const QString failed = QStringLiteral("Ошибка отключения пользователей базы 1С: ");
    try {
        held->infobase.locate();
    } catch (const std::exception& error) {
        ReportError(failed, QString::fromUtf8(error.what()));
        return false;
    }
    LockRecord& record = held->record;
    record.taskId = TaskId();
    record.settingsTable = SettingsTable();
    record.server = V8.server;
    record.infobaseName = V8.infobaseName;
    record.rasAddress = Termination.rasAddress;
    // Runs on one infobase decide who locks and who shares one at a time.
    std::unique_lock decisions(lockDecisions);
    const std::optional<LockRecord> own = LoadLockRecord(record.taskId, record.server, record.infobaseName);
    try {
        QString code;
        bool shared = false;
        if (own) {
            // A run of this task that ended without putting its lock back (an Agent killed
            // meanwhile) left the state to return to; the lock found now is its own.
            record.before = own->before;
        } else {
            const RacLockState now = held->infobase.lockState();
            const bool ours = now.sessionsDenied && now.deniedMessage == OwnLockMessage();
            std::optional<LockRecord> holder;
            if (ours)
                for (const LockRecord& other : LockRecords())
                    if (other.sameInfobase(V8.server, V8.infobaseName) && (!holder || holder->stale))
                        holder = other;
            // The lock of another run of this system is not the state to return to: that run's
            // record knows it, and while that run holds the lock, its code is the way in.
            record.before = holder ? holder->before : ours ? RacLockState{} : now;
            if (holder && !holder->stale && !holder->code.isEmpty()) {
                code = holder->code;
                shared = true;
            }
        }
        if (code.isEmpty())
            code = !V8.permissionCode.isEmpty() ? V8.permissionCode : Termination.permissionCode;
        if (code.isEmpty())
            code = QStringLiteral("mstowly-") + QString::number(QRandomGenerator::system()->generate64(), 36);
        record.code = code;
        if (!SaveLockRecord(record))
            throw std::runtime_error("не удалось записать состояние блокировки в папку данных");
        // Held before it is asked for: a stop may end rac after the server has locked.
        m_lock = std::move(held);
        if (!shared)
            m_lock->infobase.lock(code, OwnLockMessage());
        V8.permissionCode = code;
        AddJournalLine(
            shared ? QStringLiteral("Информационная база ") + V8.infobaseName +
                         QStringLiteral(" уже заблокирована другой задачей; ее блокировка сохраняется")
                   : QStringLiteral("Установлена блокировка начала сеансов и регламентных заданий "
                                    "информационной базы ") +
                         V8.infobaseName);
    } catch (const std::exception& error) {
        // Refused (not stopped): nothing is locked, and nothing is to be put back.
        if (m_lock && !isInterruptionRequested()) {
            held = std::move(m_lock);
            if (!own)
                DropLockRecord(held->record);
        }
        ReportError(QStringLiteral("Ошибка установки блокировки информационной базы ") + V8.infobaseName +
                        QStringLiteral(": "),
                    QString::fromUtf8(error.what()));
    }
    decisions.unlock();
    try {
        (m_lock ? m_lock->infobase : held->infobase).terminateSessions([this](const QString& text) {
            AddJournalLine(text);
        });
    } catch (const std::exception& error) {
        ReportError(failed, QString::fromUtf8(error.what()));
    }
    return true;
}

void TThreadOneC::LiftInfobaseLock()
{
    if (!m_lock)
        return;
    const std::unique_ptr<HeldLock> held = std::move(m_lock);
    const QString name = V8.infobaseName;
    const std::lock_guard decisions(lockDecisions);
    // Another run of this system that locked the infobase meanwhile still needs it closed: the
    // last one out puts the state back.
    for (const LockRecord& other : LockRecords()) {
        if (other.taskId != TaskId() && !other.stale && other.sameInfobase(V8.server, V8.infobaseName)) {
            DropLockRecord(held->record);
            AddJournalLine(QStringLiteral("Блокировка информационной базы ") + name +
                           QStringLiteral(" оставлена: с базой работает задача ") +
                           QString::number(other.taskId));
            return;
        }
    }
    m_liftingLock = true;
    try {
        held->infobase.restore(held->record.before);
        DropLockRecord(held->record);
        // Records of locks that could not be put back earlier are done with too.
        for (const LockRecord& other : LockRecords())
            if (other.stale && other.sameInfobase(V8.server, V8.infobaseName))
                DropLockRecord(other);
        AddJournalLine(held->record.before.sessionsDenied || held->record.before.scheduledJobsDenied
                           ? QStringLiteral("Блокировка информационной базы ") + name +
                                 QStringLiteral(" возвращена к прежним настройкам")
                           : QStringLiteral("Блокировка информационной базы ") + name +
                                 QStringLiteral(" снята"));
    } catch (const std::exception& error) {
        held->record.stale = true;
        SaveLockRecord(held->record);
        Fail(QStringLiteral("Ошибка! Не удалось снять блокировку информационной базы ") + name +
                 QStringLiteral(" (код разрешения ") + held->record.code + QStringLiteral("): "),
             QString::fromUtf8(error.what()));
    }
    m_liftingLock = false;
}

bool TThreadOneC::TerminateUsersBuiltIn()
{
    try {
        const QString head = CommandLine1C(2, false);
        const QString code = Termination.permissionCode.isEmpty()
                                 ? QString()
                                 : PermissionCodeElement(Termination.permissionCode);
        AddJournalLine(QStringLiteral("Запуск встроенного механизма \"Завершить работу пользователей\""));
        const bool ended = RunOneC(head + BuiltInEnd + code, LogTempFile, true, false);
        // A stop may come while the sessions are being ended and new ones denied: the work is
        // allowed again all the same, or the infobase would stay closed.
        if (!ended && !isInterruptionRequested())
            return false;
        AddJournalLine(QStringLiteral("Запуск встроенного механизма \"Разрешить работу пользователей\""));
        SetUndoing(true);
        const bool allowed = RunOneC(head + BuiltInAllow + code, LogTempFile, true, false);
        SetUndoing(false);
        return ended && allowed;
    } catch (const std::exception& error) {
        SetUndoing(false);
        Fail(QStringLiteral("Ошибка процедуры завершения работы пользователей 1С: "),
             QString::fromUtf8(error.what()));
        return false;
    }
}

RacOutcome TThreadOneC::RunRac(const QString& rac, const QStringList& args)
{
    // Putting a lock back comes also after a stop, but not for ever: a server that does not
    // answer leaves the lock to the error line that names the infobase.
    if (m_liftingLock)
        return RacProgram(rac, 60 * 1000)(args);
    if (isInterruptionRequested())
        throw std::runtime_error("Выполнение задачи прекращено");
    RacOutcome outcome;
    ChildProcess process;
    process.keepOutput(16 * 1024 * 1024);
    if (!process.startProgram(rac, args, {}, QString(), &outcome.error))
        return outcome;
    // A server that stops answering holds the run no longer than this, with the infobase locked.
    constexpr int RacLimitMs = 2 * 60 * 1000;
    for (int waited = 0; !process.waitFor(20); waited += 20) {
        if (isInterruptionRequested()) {
            process.stopAll(1000);
            // A stopped run ends the whole walk, once, rather than failing every session left.
            throw std::runtime_error("Выполнение команды системы rac прервано.");
        }
        if (waited >= RacLimitMs) {
            process.stopAll(1000);
            outcome.error = QStringLiteral("сервер администрирования не ответил за 120 с");
            return outcome;
        }
    }
    outcome.ran = true;
    outcome.exitCode = process.exitCode();
    outcome.output = DecodeOutsideText(process.output());
    return outcome;
}
