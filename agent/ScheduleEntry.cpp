/*
 * Computes when an entry starts next, from the entry and the current time alone. NextStartOf works
 * out today's start, its repetition and a later fallback day for each periodicity, and choose
 * takes the first of them that lies ahead. An invalid QDateTime stands for "no such moment"
 * throughout and passes through the helpers without special handling.
 */
#include "agent/ScheduleEntry.h"

#include <cmath>

#include "shared/Codes.h"

namespace {

QDateTime atStartTime(const QDate& date, const TTimerTask& entry)
{
    return QDateTime(date, entry.StartTime.time());
}

bool later(const QDateTime& moment, const QDateTime& now)
{
    // Strictly later: a start equal to now counts as used, so an entry that has just come due
    // moves on instead of being chosen again.
    return moment.isValid() && moment > now;
}

// Today's start if it is still ahead, else the repetition, else the fallback.
QDateTime choose(const QDateTime& today, const QDateTime& repeat, const QDateTime& fallback,
                 const QDateTime& now)
{
    if (later(today, now))
        return today;
    if (later(repeat, now))
        return repeat;
    return fallback;
}

QDateTime weeklyFallback(const TTimerTask& entry, const QDateTime& now)
{
    // Goes up to 7 so that the same weekday next week is included: on a Wednesday with only
    // Wednesday selected, the match comes at 7. With no day selected the result is invalid.
    for (int ahead = 1; ahead <= 7; ++ahead) {
        const QDate day = now.date().addDays(ahead);
        if (entry.Weekdays[size_t(day.dayOfWeek() - 1)])
            return atStartTime(day, entry);
    }
    return {};
}

// The first selected month from `month` on (12 checked), at the entry's day or the month's last.
QDateTime monthlyFrom(const TTimerTask& entry, QDate month)
{
    for (int checked = 0; checked < 12; ++checked, month = month.addMonths(1)) {
        if (!entry.Months[size_t(month.month() - 1)])
            continue;
        // Day 31 becomes 30 in April, and a stored 0 becomes 1.
        const int day = std::min(std::max(entry.MonthDay, 1), month.daysInMonth());
        return atStartTime(QDate(month.year(), month.month(), day), entry);
    }
    return {};
}

QDateTime monthlyFallback(const TTimerTask& entry, const QDateTime& now)
{
    const QDate firstOfThisMonth(now.date().year(), now.date().month(), 1);
    // When today is the entry's day, the search starts next month, because the caller handles
    // today's start itself.
    const QDate start = now.date().day() < entry.MonthDay ? firstOfThisMonth : firstOfThisMonth.addMonths(1);
    QDateTime fallback = monthlyFrom(entry, start);
    // Example: day 31, start 10:00, now 30 April 12:00. The search begins in April and gives 30
    // April 10:00, which is past, so it is repeated from May and gives 31 May 10:00.
    if (fallback.isValid() && fallback <= now) {
        // Only when the day is past the month's end, today is its last day and the time has passed.
        const QDate searched(fallback.date().year(), fallback.date().month(), 1);
        fallback = monthlyFrom(entry, searched.addMonths(1));
    }
    return fallback;
}

} // namespace

QDateTime NextRepeatTime(const TTimerTask& entry, const QDateTime& base, const QDateTime& now)
{
    const QDateTime stop(now.date(), entry.RepeatStop);
    // Repetition runs only between today's start and the stop time. An invalid base, meaning that
    // today is not a start day, ends it here too.
    if (!entry.Repeat || !base.isValid() || now <= base || now >= stop)
        return {};
    // A stored interval below 1 is taken as 1: the editor never writes one, and 0 would never advance.
    const qint64 step = std::max(entry.RepeatValue, 1) * (entry.RepeatVariant == 0 ? 1 : 60);
    const qint64 minutes = base.secsTo(now) / 60;
    // Rounding gives a count near the right one, and the loop moves it past now. From 08:00 with a
    // step of 15 minutes, 08:20 gives 20/15, rounded to 1, so 08:15; that is past, so the result
    // is 08:30.
    auto k = qint64(std::nearbyint(double(minutes) / double(step)));
    QDateTime candidate = base.addSecs(k * step * 60);
    while (candidate <= now) {
        ++k;
        candidate = base.addSecs(k * step * 60);
    }
    // A repetition exactly at the stop time is still allowed; one beyond it is dropped, and the
    // caller uses its fallback.
    return candidate > stop ? QDateTime() : candidate;
}

std::optional<QDateTime> NextStartOf(const TTimerTask& entry, const QDateTime& now, bool firstBuild)
{
    switch (entry.Periodicity) {
    case PeriodicityDaily: {
        const QDateTime today = atStartTime(now.date(), entry);
        return choose(today, NextRepeatTime(entry, today, now), atStartTime(now.date().addDays(1), entry),
                      now);
    }
    case PeriodicityWeekly: {
        // On an unselected weekday `today` is invalid, which rules out both the start and the
        // repetition and leaves the fallback.
        const QDateTime today =
            entry.Weekdays[size_t(now.date().dayOfWeek() - 1)] ? atStartTime(now.date(), entry) : QDateTime();
        return choose(today, NextRepeatTime(entry, today, now), weeklyFallback(entry, now), now);
    }
    case PeriodicityMonthly: {
        const bool todaySelected =
            entry.Months[size_t(now.date().month() - 1)] && now.date().day() == entry.MonthDay;
        const QDateTime today = todaySelected ? atStartTime(now.date(), entry) : QDateTime();
        return choose(today, NextRepeatTime(entry, today, now), monthlyFallback(entry, now), now);
    }
    case PeriodicityAfterBoot: {
        const QDateTime today = atStartTime(now.date(), entry);
        // Returned even if the moment has already passed, so that the next check finds the entry
        // due. In later calls only a repetition can follow, and without one the entry has no next
        // start.
        if (firstBuild)
            return today;
        const QDateTime repeat = NextRepeatTime(entry, today, now);
        return later(repeat, now) ? repeat : QDateTime();
    }
    default:
        return std::nullopt;
    }
}
