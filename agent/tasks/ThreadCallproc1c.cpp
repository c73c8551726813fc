#include "agent/tasks/ThreadCallproc1c.h"

#include "agent/onec/ProcedureCall.h"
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
    if (m_procedure < ProcedureExchange || m_procedure > ProcedureEvaluateCode) {
        Fail(QStringLiteral("Ошибка! Не указана вызываемая процедура 1С Предприятия 8"));
        return false;
    }
    if (m_parameter.isEmpty()) {
        Fail(QStringLiteral("Ошибка! Не указан параметр вызываемой процедура 1С Предприятия 8"));
        return false;
    }
    return true;
}

bool TThreadCallproc1c::Step()
{
    try {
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
    const QString connection = ConnectionString1C();
    const int procedure = m_procedure;
    const QString parameter = m_parameter;
    const bool ask = m_updateConfiguration;
    const std::optional<ProcedureCallOutcome> outcome =
        RunBlockingCall<ProcedureCallOutcome>([connection, procedure, parameter, ask] {
            return CallConfigurationProcedure(connection, procedure, parameter, ask);
        });
    if (!outcome)
        return false; // given up on by the work list, which has written why
    for (const QString& line : outcome->lines)
        AddJournalLine(line);
    m_configurationChanged = outcome->configurationChanged;
    if (outcome->failure) {
        Fail(QStringLiteral("Ошибка вызова процедуры конфигурации 1С: "), *outcome->failure);
        return false;
    }
    return true;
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
