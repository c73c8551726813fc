#pragma once

#include "agent/tasks/ThreadOneC.h"

// The keys after "/IBCheckAndRepair " for the test options of an 8.x check, each followed by a
// blank but a time limit, which ends the text.
struct RepairOptionsV8
{
    bool reindex = false;
    bool logicalIntegrity = false;
    bool logicalAndReferenceIntegrity = false;
    bool recalculateTotals = false;
    bool compressTables = false;
    bool restructureTables = false;
    int action = 1;         // 0 test only, 1 test and repair
    int badReferences = 0;  // 0 create objects, 1 clear references, other leave unchanged
    int partlyLostData = 2; // 0 create objects, 1 delete objects, other leave unchanged
    bool timeLimit = false;
    int hours = 0;
    int minutes = 0;
};
QString RepairKeysV8(const RepairOptionsV8& options);

// The section of a 7.7 parameter file for a check, after the three first lines.
struct RepairOptionsV7
{
    int action = 1; // 0 test only, other test and repair
    bool physicalIntegrity = false;
    bool reindex = false;
    bool logicalIntegrity = false;
    bool recalculateSecondaries = false;
    bool recalculateTotals = false;
    bool pack = false;
    int unresolvedReferences = 0; // 0 create objects, 1 clear, other leave unchanged
    int partlyLostData = 0;       // 0 delete objects, other create objects
};
QStringList RepairSectionV7(const RepairOptionsV7& options);

// Test and repair of a 1C:Enterprise 8 infobase (kind 6): the configurator's infobase check in
// batch mode with the checks and repairs the task chose; the findings are 1C:Enterprise's log,
// which goes into the journal.
class TThreadRepairv8 final : public TThreadOneC
{
    Q_OBJECT

public:
    using TThreadOneC::TThreadOneC;

protected:
    QString SettingsTable() const override { return QStringLiteral("taskrepair1c"); }
    QString LoadFailedText() const override;
    bool Load(const StoreRow& row) override;
    bool Step() override;

private:
    RepairOptionsV8 m_options;
};

// Test and repair of a 1C:Enterprise 7.7 infobase (kind 7): the 7.7 configurator's check in
// batch mode, driven by a parameter file that lists the chosen checks and repairs.
class TThreadRepairv77 final : public TThreadOneC
{
    Q_OBJECT

public:
    using TThreadOneC::TThreadOneC;

protected:
    QString SettingsTable() const override { return QStringLiteral("taskrepair1c"); }
    QString LoadFailedText() const override;
    bool Load(const StoreRow& row) override;
    bool Step() override;

private:
    RepairOptionsV7 m_options;
};
