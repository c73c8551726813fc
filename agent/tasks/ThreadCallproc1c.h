#pragma once

#include <optional>

#include "agent/onec/ProcedureCall.h"
#include "agent/tasks/ThreadOneC.h"

// A call of a procedure of a 1C:Enterprise 8 infobase's configuration (kind 9): an exchange, an
// exchange with a web site, or a fragment of code; through the external data processor the task
// names (1cv8 ENTERPRISE /Execute, the only way on Linux), else through the COM connector where
// one exists. When an exchange loaded a changed configuration, the database configuration is
// updated in the configurator's batch mode and the exchange is made once more.
class TThreadCallproc1c final : public TThreadOneC
{
    Q_OBJECT

public:
    using TThreadOneC::TThreadOneC;

protected:
    QString SettingsTable() const override { return QStringLiteral("taskcallproc1c"); }
    QString LoadFailedText() const override;
    bool Load(const StoreRow& row) override;
    bool Step() override;

private:
    // One call through the processor, or through the connector where it can be abandoned; false
    // when it failed.
    bool Call();
    std::optional<ProcedureCallOutcome> CallThroughProcessor();
    std::optional<ProcedureCallOutcome> CallThroughConnector();
    bool UpdateConfiguration();

    int m_procedure = 0;
    QString m_parameter;
    QString m_processor; // the external data processor (.epf); empty to use the connector
    bool m_updateConfiguration = false;
    int m_terminationMoment = 0; // 0 before the call, 1 before an update, other never
    bool m_configurationChanged = false;
};
