#pragma once

#include "agent/tasks/ThreadOneC.h"

// Archiving of a 1C:Enterprise 8 infobase (kind 2): the platform dumps the infobase (its .dt
// file), a file infobase through ibcmd where the platform has it, else in the configurator's batch
// mode, optionally after the users' sessions are ended (a server infobase locked meanwhile); a
// dump that holds one is the task's archive, copied, registered and rotated as it is.
class TThreadArchiving8 final : public TThreadOneC
{
    Q_OBJECT

public:
    using TThreadOneC::TThreadOneC;

protected:
    QString SettingsTable() const override { return QStringLiteral("taskbackup1c"); }
    QString LoadFailedText() const override;
    bool Load(const StoreRow& row) override;
    bool Step() override;
    bool MakesArchive() const override { return true; }

private:
    // Makes the dump at TempArchiveFile; false when the program failed (said in the journal).
    bool Dump();
};

// Archiving of a 1C:Enterprise 7.7 infobase (kind 3): the 7.7 configurator unloads the
// infobase's data into a ZIP file of its own, driven by a parameter file, and that file is the
// task's archive.
class TThreadArchiving77 final : public TThreadOneC
{
    Q_OBJECT

public:
    using TThreadOneC::TThreadOneC;

protected:
    QString SettingsTable() const override { return QStringLiteral("taskbackup1c"); }
    QString LoadFailedText() const override;
    bool Load(const StoreRow& row) override;
    bool Step() override;
    bool MakesArchive() const override { return true; }
};
