#pragma once

#include <array>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QTime>

// One entry of the Agent's schedule (TTimerTask): an active task and its next start.
// No moment at all (an invalid QDateTime) means "never" for NextStart and "not yet" for LastStart.
struct TTimerTask
{
    QString GuidTask;
    qint64 TaskId = 0;
    QString TaskName;
    int Periodicity = 0; // 1 daily, 2 weekly, 3 monthly, 4 daily after the Agent started
    bool OnceAtDay = false;
    QDateTime StartTime; // its time of day counts; for periodicity 4 the Agent's start + the delay
    bool Repeat = false;
    QTime RepeatStop;
    int RepeatVariant = 0; // 0 minutes, 1 hours
    int RepeatValue = 1;
    std::array<bool, 7> Weekdays{}; // Monday .. Sunday
    std::array<bool, 12> Months{};  // January .. December
    int MonthDay = 1;
    QDateTime NextStart;
    QDateTime LastStart;
};

// The next repetition after `now` on the day of `now`, counted in steps from `base`; no moment
// when the entry does not repeat, `base` is none or not passed yet, or the repetitions of the day
// are over (a repetition exactly at the stop time still counts).
QDateTime NextRepeatTime(const TTimerTask& entry, const QDateTime& base, const QDateTime& now);

// The entry's next start as seen at `now`; nullopt for a periodicity the schedule does not know
// (the entry is then left as it is). `firstBuild`: the first schedule build since the Agent started.
std::optional<QDateTime> NextStartOf(const TTimerTask& entry, const QDateTime& now, bool firstBuild);
