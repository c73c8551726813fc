#pragma once

#include <atomic>
#include <memory>

#include "agent/onec/LaunchParams.h"
#include "agent/onec/LockRecords.h"
#include "agent/onec/RacAdministration.h"
#include "agent/run/ThreadTask.h"

class StoreRow;

// The run every 1C:Enterprise kind follows: its settings row loaded and checked, the
// pre-commands, the kind's 1C:Enterprise step, for the archiving kinds the bookkeeping of the
// archive the step made, and the post-commands.
class TThreadOneC : public TThreadTask
{
    Q_OBJECT

public:
    using TThreadTask::TThreadTask;

protected:
    void Execute() final;

    // The table of the kind's settings row.
    virtual QString SettingsTable() const = 0;
    // The start of the line that reports an exception while loading (the kinds word it apart).
    virtual QString LoadFailedText() const = 0;
    // Loads and checks the kind's settings from its row; false ends the run (the kind has
    // written why and raised the error flag).
    virtual bool Load(const StoreRow& row) = 0;
    // The kind's 1C:Enterprise step; true when it made an archive for the bookkeeping.
    virtual bool Step() = 0;
    // Whether the kind makes archives: then its step's archive is copied, registered and
    // rotated, and the post-commands run also after a failed step.
    virtual bool MakesArchive() const { return false; }

    // 1C:Enterprise launch settings of the run, from the task's settings row (OneCLaunch.cpp).
    // The loads make the log file (and for 7.7 the parameter file); a failed check writes its
    // line, raises the error flag and answers false.
    void LoadParamsV8(const StoreRow& row);
    bool CheckParamsV8();
    void LoadParamsV7(const StoreRow& row);
    bool CheckParamsV7();
    QString CommandLine1C(int launchMode, bool withPermissionCode) const;
    QString ConnectionString1C() const;
    QString CommandLineV77() const;
    // Registers the 7.7 infobase in the account's registry; false (reported) when it cannot.
    bool PrepareRegistryV77();
    // Writes the 7.7 parameter file: its three first lines, then `lines`, in CP1251 with CR LF.
    void WriteParameterFileV77(const QStringList& lines);
    void DeleteParameterFileV77();
    // Ends the users' work on the infobase as the task asks; failures are written, never fatal.
    // A server infobase reached through rac is locked first (new sessions and scheduled jobs
    // denied but to the run's permission code, which the step's command lines then carry) and
    // stays locked until LiftInfobaseLock, which Execute calls after the step however it ended.
    void TerminateUsers1C();
    bool TerminateUsersBuiltIn();
    void LiftInfobaseLock();
    // Runs an 8.x (or 7.7) command line and collects its log into the journal text; false when
    // it could not run, was stopped or ended with a non-zero exit code.
    bool Run1C(const QString& commandLine);

    // Runs the server administration client and keeps what it answers; a stop request ends it,
    // but while a lock is lifted, which must happen also after a stop.
    RacOutcome RunRac(const QString& rac, const QStringList& args);

    LaunchParamsV8 V8;
    TerminationParams Termination;
    LaunchParamsV7 V7;
    QString ParamTempFile;

private:
    // False when the infobase could not be found through the administration server.
    bool TerminateUsersRac(const QString& rac);

    // The lock a run holds on a server infobase and its record: the state it found, to be put
    // back.
    struct HeldLock
    {
        RacInfobase infobase;
        LockRecord record;
    };
    std::unique_ptr<HeldLock> m_lock;
    std::atomic<bool> m_liftingLock = false;
};
