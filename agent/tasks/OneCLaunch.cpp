// The operations the 1C:Enterprise kinds share: their launch settings, the
// 7.7 registry and parameter file, the runs of 1C:Enterprise and the ending of users' sessions.

#include <cstring>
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
#include "shared/ServiceManager.h"
#include "shared/WineAccountRegistry.h"

namespace {

const QString BuiltInEnd = QStringLiteral("/CЗавершитьРаботуПользователей ");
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
        if (const QString rac = ToolBeside(V8.executable, QStringLiteral("rac")); !rac.isEmpty()) {
            TerminateUsersRac(rac);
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

void TThreadOneC::TerminateUsersRac(const QString& rac)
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
        return;
    }
    bool recorded = false; // by this run, for a lock it may not get
    try {
        // A run of this task that ended without putting its lock back (an Agent killed meanwhile)
        // left the state to return to; the lock found now is its own.
        if (const std::optional<LockRecord> left = LoadLockRecord(TaskId())) {
            held->before = left->before;
        } else {
            held->before = held->infobase.lockState();
            if (!SaveLockRecord(TaskId(), {SettingsTable(), V8.infobaseName, held->before}))
                throw std::runtime_error("не удалось записать состояние блокировки в папку данных");
            recorded = true;
        }
        // The step's own connection comes in with the code; without one of the task's, the run
        // makes one of its own.
        QString code = !V8.permissionCode.isEmpty() ? V8.permissionCode : Termination.permissionCode;
        if (code.isEmpty())
            code = QStringLiteral("mstowly-") + QString::number(QRandomGenerator::system()->generate64(), 36);
        held->infobase.lock(code, QStringLiteral("Информационная база закрыта на обслуживание (") +
                                      QString::fromLatin1(AgentServiceDisplayName) + QLatin1Char(')'));
        V8.permissionCode = code;
        m_lock = std::move(held);
        AddJournalLine(QStringLiteral("Установлена блокировка начала сеансов и регламентных заданий "
                                      "информационной базы ") +
                       V8.infobaseName);
    } catch (const std::exception& error) {
        if (recorded && !m_lock)
            DropLockRecord(TaskId());
        ReportError(QStringLiteral("Ошибка установки блокировки информационной базы ") + V8.infobaseName +
                        QStringLiteral(": "),
                    QString::fromUtf8(error.what()));
    }
    try {
        (m_lock ? m_lock->infobase : held->infobase).terminateSessions([this](const QString& text) {
            AddJournalLine(text);
        });
    } catch (const std::exception& error) {
        ReportError(failed, QString::fromUtf8(error.what()));
    }
}

void TThreadOneC::LiftInfobaseLock()
{
    if (!m_lock)
        return;
    const std::unique_ptr<HeldLock> held = std::move(m_lock);
    const QString name = V8.infobaseName;
    m_liftingLock = true;
    try {
        held->infobase.restore(held->before);
        DropLockRecord(TaskId());
        AddJournalLine(held->before.sessionsDenied || held->before.scheduledJobsDenied
                           ? QStringLiteral("Блокировка информационной базы ") + name +
                                 QStringLiteral(" возвращена к прежним настройкам")
                           : QStringLiteral("Блокировка информационной базы ") + name +
                                 QStringLiteral(" снята"));
    } catch (const std::exception& error) {
        Fail(QStringLiteral("Ошибка! Не удалось снять блокировку информационной базы ") + name +
                 QStringLiteral(": "),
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
        if (!RunOneC(head + BuiltInEnd + code, LogTempFile, true, false))
            return false;
        AddJournalLine(QStringLiteral("Запуск встроенного механизма \"Разрешить работу пользователей\""));
        return RunOneC(head + BuiltInAllow + code, LogTempFile, true, false);
    } catch (const std::exception& error) {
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
    const QString stopped = WaitForProcess(process, QStringLiteral("rac"));
    // A stopped run ends the whole walk, once, rather than failing every session left.
    if (!stopped.isEmpty())
        throw std::runtime_error(stopped.toStdString());
    outcome.ran = true;
    outcome.exitCode = process.exitCode();
    outcome.output = DecodeOutsideText(process.output());
    return outcome;
}
