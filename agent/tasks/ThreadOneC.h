#pragma once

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
};
