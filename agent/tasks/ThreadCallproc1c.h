#pragma once

#include "agent/tasks/ThreadOneC.h"

// A call of a procedure of a 1C:Enterprise 8 infobase's configuration (kind 9) through the COM
// connector: an exchange, an exchange with a web site, or a fragment of code. When an exchange
// loaded a changed configuration, the database configuration is updated in the configurator's
// batch mode and the exchange is made once more.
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
    // One call through the connector, where it can be abandoned; false when it failed.
    bool Call();
    bool UpdateConfiguration();

    int m_procedure = 0;
    QString m_parameter;
    bool m_updateConfiguration = false;
    int m_terminationMoment = 0; // 0 before the call, 1 before an update, other never
    bool m_configurationChanged = false;
};
