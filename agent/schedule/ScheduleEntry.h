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
    // The time of day of the start; for periodicity 4 that of the Agent's start + the delay. Kept
    // as a time of day, not as a date-time: a start in the hour the clock skips in spring has no
    // date-time on that day, and must still give the start of every other day.
    QTime StartTime;
    bool Repeat = false;
    QTime RepeatStop;
    int RepeatVariant = 0; // 0 minutes, 1 hours
    int RepeatValue = 1;
    std::array<bool, 7> Weekdays{}; // Monday .. Sunday
    std::array<bool, 12> Months{};  // January .. December
    int MonthDay = 1;
    QDateTime NextStart;
    QDateTime LastStart;
    bool RowWritten = false; // its next-run row exists: later writes update it
};

// The moment the local clock shows `time` on `date`. Where the clock skips that time (spring
// forward), the first moment after the skip; where it shows it twice (autumn), the first of the
// two. An invalid time counts as midnight; an invalid date gives no moment.
QDateTime LocalMoment(const QDate& date, const QTime& time);

// The next repetition after `now` on the day of `now`, counted in steps on the clock from the
// entry's start time on `day`; no moment when the entry does not repeat, `day` is none, that start
// has not passed yet, or the repetitions of the day are over (a repetition exactly at the stop
// time still counts).
QDateTime NextRepeatTime(const TTimerTask& entry, const QDate& day, const QDateTime& now);

// The entry's next start as seen at `now`; nullopt for a periodicity the schedule does not know
// (the entry is then left as it is). `firstBuild`: the first schedule build since the Agent started.
std::optional<QDateTime> NextStartOf(const TTimerTask& entry, const QDateTime& now, bool firstBuild);
