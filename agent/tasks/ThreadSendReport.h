#pragma once

#include <QDateTime>

#include "agent/run/ThreadTask.h"

// Report sending (kind 5): the journal records of the chosen tasks over the last days, mailed as
// one plain-text message; the subject is marked when any of those runs had errors.
class TThreadSendReport final : public TThreadTask
{
    Q_OBJECT

public:
    using TThreadTask::TThreadTask;

protected:
    void Execute() override;

private:
    struct Report
    {
        QString text; // a line break, then each record's journal text
        int records = 0;
        int errors = 0;
        int successes = 0;
        bool cut = false; // records beyond the bound are counted, not copied
        QDateTime from;
        QDateTime to;
    };

    Report BuildReport(const StoreRow& settings);
    void SendReport(const StoreRow& settings, const Report& report);
};
