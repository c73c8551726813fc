/*
 * Runs one configured procedure of a 1C:Enterprise 8 infobase and, after an exchange that reports
 * a changed configuration, updates the database configuration and calls the procedure once more.
 * Load checks the settings and fixes the route: a processor file, if one is set, is launched with
 * the platform, otherwise the COM connector is used. Both routes yield a ProcedureCallOutcome,
 * which Call turns into journal lines, a failure and m_configurationChanged; Step decides from
 * that flag whether to go on. Load must have succeeded before Step runs.
 */
#include "agent/tasks/ThreadCallproc1c.h"

#include <QFile>
#include <QFileInfo>

#include "agent/onec/LateBinding.h"
#include "agent/onec/ProcessorCall.h"
#include "agent/onec/WindowsArguments.h"
#include "shared/Paths.h"
#include "shared/StoreRow.h"

namespace {

const QString UpdateFailed = QStringLiteral("Ошибка обновления конфигурации 1С: ");

} // namespace

QString TThreadCallproc1c::LoadFailedText() const
{
    return QStringLiteral("Ошибка при загрузка параметров задачи: ");
}

bool TThreadCallproc1c::Load(const StoreRow& row)
{
    LoadParamsV8(row);
    LoadCommandLists();
    if (!CheckParamsV8())
        return false;
    m_procedure = int(row.integer(QStringLiteral("v8VariantProc")));
    m_parameter = row.text(QStringLiteral("v8Parameter"));
    m_updateConfiguration = row.boolean(QStringLiteral("v8UpdateDBCfg"));
    m_terminationMoment = int(row.integer(QStringLiteral("v8TerminateMoment")));
    // Relies on the procedure constants being contiguous: a value outside the first and last is
    // refused, and so cannot reach either call route.
    if (m_procedure < ProcedureExchange || m_procedure > ProcedureEvaluateCode) {
        Fail(QStringLiteral("Ошибка! Не указана вызываемая процедура 1С Предприятия 8"));
        return false;
    }
    // Not trimmed, unlike the processor path: a parameter of spaces alone passes and is handed on
    // as typed.
    if (m_parameter.isEmpty()) {
        Fail(QStringLiteral("Ошибка! Не указан параметр вызываемой процедура 1С Предприятия 8"));
        return false;
    }
    // Whatever cannot work is found here, before any session is ended or command run.
    m_processor = row.text(QStringLiteral("v8ProcessorFile")).trimmed();
    if (m_processor.isEmpty() && !ConnectorRegistry::Has(QStringLiteral("v81.COMConnector"))) {
        Fail(QStringLiteral("Ошибка! Не указан файл внешней обработки (.epf) для вызова процедуры: "
                            "COM-соединения с 1С:Предприятием в этой системе нет, процедура вызывается "
                            "через обработку"));
        return false;
    }
    if (!m_processor.isEmpty() && !QFileInfo(m_processor).isFile()) {
        Fail(QStringLiteral("Ошибка! Файл внешней обработки ") + m_processor + QStringLiteral(" не найден"));
        return false;
    }
    return true;
}

// Returns false on every path, success included, so the result says nothing about the outcome;
// failures are reported through Fail.
bool TThreadCallproc1c::Step()
{
    try {
        // Moment 0 ends the sessions before the first call, even if no update follows; moment 1
        // ends them only once an update is certain. Any other value ends none here.
        if (m_terminationMoment == 0)
            TerminateUsers1C();
        m_configurationChanged = false;
        if (!Call())
            return false;
        const bool exchange = m_procedure == ProcedureExchange || m_procedure == ProcedureExchangeObsolete;
        if (!exchange || !m_updateConfiguration || !m_configurationChanged)
            return false;
        if (m_terminationMoment == 1)
            TerminateUsers1C();
        if (!UpdateConfiguration())
            return false;
        // Once only: a configuration still reported changed is not updated a second time.
        Call();
    } catch (const std::exception& error) {
        Fail(UpdateFailed, QString::fromUtf8(error.what()));
    }
    return false;
}

bool TThreadCallproc1c::Call()
{
    const std::optional<ProcedureCallOutcome> outcome =
        m_processor.isEmpty() ? CallThroughConnector() : CallThroughProcessor();
    if (!outcome)
        return false; // given up on, or stopped: said already
    // Journalled before the failure is looked at, so what a failed call had to say is kept too.
    for (const QString& line : outcome->lines)
        AddJournalLine(line);
    m_configurationChanged = outcome->configurationChanged;
    if (outcome->failure) {
        Fail(QStringLiteral("Ошибка вызова процедуры конфигурации 1С: "), *outcome->failure);
        return false;
    }
    return true;
}

std::optional<ProcedureCallOutcome> TThreadCallproc1c::CallThroughProcessor()
{
    const QString result = PrivateFolder(TempDir()) + QStringLiteral("result.txt");
    // A result left at this path by an earlier call would otherwise be read as the answer of this
    // one.
    QFile::remove(result);
    const QString commandLine =
        CommandLine1C(0, true) + QStringLiteral("/Execute ") + QuoteWindowsArgument(m_processor) +
        QStringLiteral(" /C ") +
        QuoteWindowsArgument(ProcessorLaunchParameter(m_procedure, result, m_parameter));
    const bool ran = Run1C(commandLine);
    if (HonourStop())
        return std::nullopt;
    // Only a plain file is read: a pipe or a device in its place would hold the run for ever.
    const QFileInfo info(result);
    QFile file(result);
    // isFile() follows links, hence the separate link test. At most 65536 bytes are read, so an
    // oversized result is cut rather than loaded whole; without a readable file
    // ReadProcessorResult gets false and no bytes.
    const bool exists = info.isFile() && !info.isSymLink() && file.open(QIODevice::ReadOnly);
    ProcedureCallOutcome outcome = ReadProcessorResult(exists, exists ? file.read(64 * 1024) : QByteArray(),
                                                       m_procedure, m_updateConfiguration);
    file.close();
    QFile::remove(result);
    // A processor that wrote its result and then failed to end cleanly still failed the run.
    if (!ran && !outcome.failure)
        outcome.failure = QStringLiteral("1С:Предприятие завершилось с ошибкой");
    return outcome;
}

std::optional<ProcedureCallOutcome> TThreadCallproc1c::CallThroughConnector()
{
    // Copied into locals and captured by value, without `this`: the blocking call may still be
    // running after the work list has given up on it, and must not touch the task's members.
    const QString connection = ConnectionString1C();
    const int procedure = m_procedure;
    const QString parameter = m_parameter;
    const bool ask = m_updateConfiguration;
    const std::optional<ProcedureCallOutcome> outcome =
        RunBlockingCall<ProcedureCallOutcome>([connection, procedure, parameter, ask] {
            return CallConfigurationProcedure(connection, procedure, parameter, ask);
        });
    return outcome; // nullopt: given up on by the work list, which has written why
}

bool TThreadCallproc1c::UpdateConfiguration()
{
    try {
        const QString commandLine = CommandLine1C(1, true) + QStringLiteral("/UpdateDBCfg");
        AddJournalLine(QStringLiteral("Запуск обновления конфигурации ..."));
        Run1C(commandLine);
        return true;
    } catch (const std::exception& error) {
        Fail(UpdateFailed, QString::fromUtf8(error.what()));
        return false;
    }
}
