#include "agent/schedule/ScheduleEntry.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "shared/Codes.h"

namespace {

constexpr qint64 DayMs = 24 * 3600 * 1000;

// A clock reading as milliseconds on a scale without any change of the clock.
qint64 readingMs(const QDate& date, const QTime& time)
{
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}

int offsetMsAt(qint64 momentMs)
{
    return QDateTime::fromMSecsSinceEpoch(momentMs).offsetFromUtc() * 1000;
}

QDateTime atStartTime(const QDate& date, const TTimerTask& entry)
{
    return LocalMoment(date, entry.StartTime);
}

bool later(const QDateTime& moment, const QDateTime& now)
{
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
        const int day = std::min(std::max(entry.MonthDay, 1), month.daysInMonth());
        return atStartTime(QDate(month.year(), month.month(), day), entry);
    }
    return {};
}

QDateTime monthlyFallback(const TTimerTask& entry, const QDateTime& now)
{
    const QDate firstOfThisMonth(now.date().year(), now.date().month(), 1);
    const QDate start = now.date().day() < entry.MonthDay ? firstOfThisMonth : firstOfThisMonth.addMonths(1);
    QDateTime fallback = monthlyFrom(entry, start);
    if (fallback.isValid() && fallback <= now) {
        // Only when the day is past the month's end, today is its last day and the time has passed.
        const QDate searched(fallback.date().year(), fallback.date().month(), 1);
        fallback = monthlyFrom(entry, searched.addMonths(1));
    }
    return fallback;
}

} // namespace

namespace {

// The first moment the local clock shows `reading`: where it shows it twice (autumn), the first of
// the two; where it skips it (spring), the first moment after the skip.
qint64 firstMomentShowing(qint64 reading)
{
    // Offsets a day either side: the same on all but the few days the clock changes.
    const int before = offsetMsAt(reading - DayMs);
    const int after = offsetMsAt(reading + DayMs);
    if (before == after)
        return reading - before;

    std::optional<qint64> first;
    for (const int offset : {before, after}) {
        const qint64 moment = reading - offset;
        if (moment + offsetMsAt(moment) == reading && (!first || moment < *first))
            first = moment;
    }
    if (first)
        return *first;

    // The clock skips the reading: the change lies after `reading - after` and at or before
    // `reading - before`; find its moment.
    qint64 low = reading - after;
    qint64 high = reading - before;
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        (offsetMsAt(middle) == before ? low : high) = middle;
    }
    return high;
}

// Far more than any change of the clock: how far back the readings of a repeated hour can lie.
constexpr qint64 LongestStepBackMs = 3 * 3600 * 1000;

} // namespace

QDateTime LocalMoment(const QDate& date, const QTime& time)
{
    if (!date.isValid())
        return {};
    const QTime clockTime = time.isValid() ? time : QTime(0, 0);
    const qint64 reading = readingMs(date, clockTime);
    // The plain constructor on the days the clock does not change: a schedule of thousands of
    // tasks computes a moment for each, and it is far cheaper than one from the epoch.
    if (offsetMsAt(reading - DayMs) == offsetMsAt(reading + DayMs))
        return QDateTime(date, clockTime);
    return QDateTime::fromMSecsSinceEpoch(firstMomentShowing(reading));
}

QDateTime NextRepeatTime(const TTimerTask& entry, const QDate& day, const QDateTime& now)
{
    if (!entry.Repeat || !day.isValid())
        return {};
    const QDateTime base = atStartTime(day, entry);
    const QDateTime stop = LocalMoment(now.date(), entry.RepeatStop);
    if (now <= base || now >= stop)
        return {};
    // A stored interval below 1 is taken as 1: the editor never writes one, and 0 would never advance.
    const qint64 stepMs =
        qint64(std::max(entry.RepeatValue, 1)) * (entry.RepeatVariant == 0 ? 1 : 60) * 60000;
    // Steps are counted on the clock: on the day the clock skips an hour in spring, a run every
    // hour from 01:00 still comes at 04:00, and a step the clock skips comes right after the skip.
    const qint64 baseReading = readingMs(day, entry.StartTime.isValid() ? entry.StartTime : QTime(0, 0));
    const qint64 nowReading = readingMs(now.date(), now.time());
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const auto stepAt = [&](qint64 n) { return firstMomentShowing(baseReading + n * stepMs); };
    const qint64 minutes = (nowReading - baseReading) / 60000;
    auto k = qint64(std::nearbyint(double(minutes) / double(stepMs / 60000)));
    // Readings grow with k and so do their moments: the loop ends.
    qint64 next = stepAt(k);
    while (next <= nowMs)
        next = stepAt(++k);
    // Where the clock steps back near now (the hour it repeats in autumn), the next step on the
    // clock lies an hour and more after the last run: the runs keep their interval in real time
    // instead, one step after the last run, until the clock's steps come sooner again.
    if (offsetMsAt(nowMs - LongestStepBackMs) > offsetMsAt(nowMs + stepMs) && entry.LastStart.isValid()) {
        const qint64 lastMs = entry.LastStart.toMSecsSinceEpoch();
        if (lastMs <= nowMs && lastMs + stepMs > nowMs)
            next = std::min(next, lastMs + stepMs);
    }
    const QDateTime candidate = QDateTime::fromMSecsSinceEpoch(next);
    return candidate > stop ? QDateTime() : candidate;
}

std::optional<QDateTime> NextStartOf(const TTimerTask& entry, const QDateTime& now, bool firstBuild)
{
    switch (entry.Periodicity) {
    case PeriodicityDaily: {
        const QDateTime today = atStartTime(now.date(), entry);
        return choose(today, NextRepeatTime(entry, now.date(), now),
                      atStartTime(now.date().addDays(1), entry), now);
    }
    case PeriodicityWeekly: {
        const QDate day = entry.Weekdays[size_t(now.date().dayOfWeek() - 1)] ? now.date() : QDate();
        return choose(atStartTime(day, entry), NextRepeatTime(entry, day, now), weeklyFallback(entry, now),
                      now);
    }
    case PeriodicityMonthly: {
        const bool todaySelected =
            entry.Months[size_t(now.date().month() - 1)] && now.date().day() == entry.MonthDay;
        const QDate day = todaySelected ? now.date() : QDate();
        return choose(atStartTime(day, entry), NextRepeatTime(entry, day, now), monthlyFallback(entry, now),
                      now);
    }
    case PeriodicityAfterBoot: {
        const QDateTime today = atStartTime(now.date(), entry);
        if (firstBuild)
            return today;
        const QDateTime repeat = NextRepeatTime(entry, now.date(), now);
        return later(repeat, now) ? repeat : QDateTime();
    }
    default:
        return std::nullopt;
    }
}
