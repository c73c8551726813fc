/*
 * Checks when a scheduled task runs next, above all on days when the local clock jumps. Each table
 * row pairs a POSIX zone rule with a Row, which entryOf() turns into a TTimerTask, and with clock
 * readings that become moments inside the test body. The zone is process-wide state held in the TZ
 * variable, so a body has to call useZone() before it turns a Reading into a moment; cleanup()
 * then puts back the value saved at the start. runsOfADay() feeds each result back in as the new
 * present, and the last test checks LocalZonePin against a zone file that changes.
 */
#include <ctime>
#include <optional>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "agent/schedule/LocalZone.h"
#include "agent/schedule/ScheduleEntry.h"

using namespace Qt::StringLiterals;

namespace {

// A reading of the local clock. It becomes a moment only once the row's zone is in force, so the
// same table holds in every zone. `offset` (seconds east of UTC) picks one of the two moments of
// a reading the clock shows twice in autumn.
struct Reading
{
    // A null date stands for "no moment at all"; never() relies on it.
    QDate date;
    QTime time;
    std::optional<int> offset;

    QDateTime moment() const
    {
        // The null QDateTime returned here equals any other invalid one, so an expected never()
        // can be compared like an ordinary moment.
        if (!date.isValid())
            return {};
        // Without an offset the reading is resolved in the zone in force at this call, so calling
        // moment() before useZone() would give a moment of the previous zone.
        return offset ? QDateTime(date, time, Qt::OffsetFromUTC, *offset) : QDateTime(date, time);
    }
};

// Leaves the offset unset, which is enough wherever the clock shows the reading once.
Reading at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return {QDate(y, mo, d), QTime(h, mi, s), std::nullopt};
}

Reading never()
{
    return {};
}

// The same reading, at the moment it has when the clock is `hours` ahead of UTC.
Reading utcPlus(Reading reading, int hours)
{
    // Only the offset changes, not the reading: 02:30 with 2 hours is 00:30 UTC, and 02:30 with 1
    // hour is 01:30 UTC, the second time the clock shows it.
    reading.offset = hours * 3600;
    return reading;
}

// Zones as POSIX rules, which the C library applies without any zone database installed.
const char* const Berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// The sign in a POSIX rule counts westwards, the reverse of utcPlus(): EST5 is five hours behind
// UTC and is written as -4 in summer and -5 in winter in the tables below.
const char* const NewYork = "EST5EDT,M3.2.0,M11.1.0";
const char* const Moscow = "MSK-3"; // no change of the clock

struct Zone
{
    const char* label;
    const char* rule;
};
// The label ends up only in the name of a table row; the rule is what goes into TZ.
const Zone Zones[] = {{"Moscow", Moscow}, {"Berlin", Berlin}, {"New York", NewYork}};

// Local time of this process from now on follows `rule`.
void useZone(const QByteArray& rule)
{
    // The variable has to be set first, because tzset() is what makes the C library read it again.
    qputenv("TZ", rule);
    ::tzset();
}

// "1001000": Monday and Thursday; "" leaves every day off.
template<size_t N>
std::array<bool, N> mask(const char* flags)
{
    std::array<bool, N> result{};
    // The bound is tested before the character is read, and a short string ends the loop at its
    // terminator, so the flags it doesn't mention stay false.
    for (size_t i = 0; i < N && flags[i]; ++i)
        result[i] = flags[i] == '1';
    return result;
}

// The defaults describe a plain daily task at 10:00 without repetition, so each test changes only
// the fields it is about.
struct Row
{
    // 1 is daily, 2 weekly, 3 monthly and 4 after boot; NextStartOf() is expected to give no
    // answer for 0 and 5.
    int periodicity = 1;
    QTime start = QTime(10, 0);
    bool repeat = false;
    // The last time of day at which a repetition may still fall, itself included.
    QTime stop = QTime(23, 59, 59);
    // Unit of `value`: 0 for minutes, 1 for hours.
    int variant = 0;
    int value = 1;
    // Monday comes first here, and January comes first in `months`.
    const char* weekdays = "";
    const char* months = "111111111111";
    // A day the month doesn't have is expected to mean the month's last day.
    int monthDay = 1;
};

// LastStart is not filled in from the row; runsOfADay() is the one test that sets it, after each
// run.
TTimerTask entryOf(const Row& row)
{
    TTimerTask entry;
    entry.Periodicity = row.periodicity;
    entry.StartTime = row.start;
    entry.Repeat = row.repeat;
    entry.RepeatStop = row.stop;
    entry.RepeatVariant = row.variant;
    entry.RepeatValue = row.value;
    entry.Weekdays = mask<7>(row.weekdays);
    entry.Months = mask<12>(row.months);
    entry.MonthDay = row.monthDay;
    return entry;
}

} // namespace

// Lets the type travel through the test tables. The macro specialises a Qt template, so it must
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Row)
Q_DECLARE_METATYPE(Reading)

class TestScheduleEntry final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test, while TZ still has the value the process was started with.
    void initTestCase() { m_zone = qgetenv("TZ"); }
    // Qt Test calls this after each table row, also when a check failed and left the test body
    // early, so no zone leaks into the next row.
    void cleanup() { useZone(m_zone); }
    void nextStart_data();
    void nextStart();
    void clockChanges_data();
    void clockChanges();
    void runsOfADay_data();
    void runsOfADay();
    void unknownPeriodicityLeavesTheEntry();
    void nextRepeatTime_data();
    void nextRepeatTime();
    void pinnedZoneFollowsTheZoneFile();

private:
    QByteArray m_zone;
};

void TestScheduleEntry::nextStart_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<Row>("row");
    QTest::addColumn<Reading>("now");
    QTest::addColumn<bool>("firstBuild");
    QTest::addColumn<Reading>("expected");
    // None of these days is near a change of the clock: every zone gives the same readings.
    const auto add = [](const char* name, const Row& row, const Reading& now, bool firstBuild,
                        const Reading& expected) {
        // One call makes three table rows, one for each zone, all with the same readings.
        for (const Zone& zone : Zones)
            QTest::addRow("%s, %s", name, zone.label)
                << QByteArray(zone.rule) << row << now << firstBuild << expected;
    };

    Row daily;
    add("daily, before the start", daily, at(2026, 5, 4, 9, 0), false, at(2026, 5, 4, 10, 0));
    add("daily, just taken", daily, at(2026, 5, 4, 10, 0, 30), false, at(2026, 5, 5, 10, 0));
    // The next start has to be strictly later than now; otherwise a task started exactly on time
    // would be given the same start again.
    add("daily, start equal to now is not today", daily, at(2026, 5, 4, 10, 0), false, at(2026, 5, 5, 10, 0));
    add("daily, last day of the year", daily, at(2026, 12, 31, 11, 0), false, at(2027, 1, 1, 10, 0));

    Row every30 = daily;
    every30.repeat = true;
    every30.value = 30;
    every30.stop = QTime(12, 0);
    // Steps are counted from the start time and not from now: 10:00, 10:30, 11:00, so at 10:40 the
    // answer is 11:00 and not 11:10.
    add("repeat every 30 min until 12:00, at 10:40", every30, at(2026, 5, 4, 10, 40), false,
        at(2026, 5, 4, 11, 0));
    add("repetition exactly at the stop time", every30, at(2026, 5, 4, 11, 45), false, at(2026, 5, 4, 12, 0));
    add("repetitions over after the stop", every30, at(2026, 5, 4, 12, 0, 1), false, at(2026, 5, 5, 10, 0));
    // With the stop at 11:59 the step at 12:00 is one minute too late, so the answer moves to the
    // next day's 10:00.
    Row stopOneMinuteEarlier = every30;
    stopOneMinuteEarlier.stop = QTime(11, 59);
    add("repetition a minute after the stop", stopOneMinuteEarlier, at(2026, 5, 4, 11, 45), false,
        at(2026, 5, 5, 10, 0));
    // With a stop at 09:00 even the first repetition, 10:30, lies beyond it, so the task behaves
    // like a plain daily one.
    Row stopBeforeStart = every30;
    stopBeforeStart.stop = QTime(9, 0);
    add("stop earlier than the start", stopBeforeStart, at(2026, 5, 4, 10, 10), false, at(2026, 5, 5, 10, 0));

    Row hourly;
    hourly.start = QTime(22, 0);
    hourly.repeat = true;
    hourly.variant = 1;
    hourly.value = 1;
    hourly.stop = QTime(23, 30);
    // The next hourly step would be midnight, past the stop at 23:30, so the next day's first
    // start is expected.
    add("hourly from 22:00 until 23:30, at 23:00:01", hourly, at(2026, 5, 4, 23, 0, 1), false,
        at(2026, 5, 5, 22, 0));
    Row zeroInterval = every30;
    zeroInterval.value = 0;
    add("a stored interval of 0 counts as 1 minute", zeroInterval, at(2026, 5, 4, 10, 40, 30), false,
        at(2026, 5, 4, 10, 41));

    Row weekly;
    weekly.periodicity = 2;
    weekly.weekdays = "1001000";
    // 14 December 2026 is a Monday.
    add("weekly Mon+Thu, Monday after the start", weekly, at(2026, 12, 14, 10, 0, 1), false,
        at(2026, 12, 17, 10, 0));
    add("weekly Mon+Thu, Monday before the start", weekly, at(2026, 12, 14, 9, 0), false,
        at(2026, 12, 14, 10, 0));
    add("weekly Mon+Thu, Friday", weekly, at(2026, 12, 18, 8, 0), false, at(2026, 12, 21, 10, 0));
    // With a single day set and today's start gone, the search has to reach a full week ahead,
    // from the 20th to the 27th.
    Row sundayOnly = weekly;
    sundayOnly.weekdays = "0000001";
    add("weekly on Sunday, on Sunday after the start", sundayOnly, at(2026, 12, 20, 11, 0), false,
        at(2026, 12, 27, 10, 0));
    Row noDay = weekly;
    noDay.weekdays = "0000000";
    add("weekly with no day: never", noDay, at(2026, 12, 14, 9, 0), false, never());

    // Day 31 is shortened for each month anew: 30 in April, then 31 again in May, and 29 in
    // February 2028.
    Row monthly31;
    monthly31.periodicity = 3;
    monthly31.monthDay = 31;
    add("day 31 in April gives its last day", monthly31, at(2026, 4, 15, 12, 0), false,
        at(2026, 4, 30, 10, 0));
    add("day 31, 30 April after the start", monthly31, at(2026, 4, 30, 10, 0, 1), false,
        at(2026, 5, 31, 10, 0));
    add("day 31 in a leap February", monthly31, at(2028, 1, 31, 10, 0, 1), false, at(2028, 2, 29, 10, 0));
    add("day 31 on the day before the start", monthly31, at(2026, 3, 31, 9, 0), false,
        at(2026, 3, 31, 10, 0));
    // With one month allowed, the search may have to go almost a full year ahead, from 5 March
    // 2026 to 5 March 2027.
    Row marchFifth;
    marchFifth.periodicity = 3;
    marchFifth.monthDay = 5;
    marchFifth.months = "001000000000";
    add("day 5 of March, on 5 March before the start", marchFifth, at(2026, 3, 5, 9, 0), false,
        at(2026, 3, 5, 10, 0));
    add("day 5 of March, after it: next year", marchFifth, at(2026, 3, 5, 10, 0, 1), false,
        at(2027, 3, 5, 10, 0));
    Row noMonth = marchFifth;
    noMonth.months = "000000000000";
    add("monthly with no month: never", noMonth, at(2026, 3, 5, 9, 0), false, never());

    // For this kind the start time already includes the delay: 08:12:40 plus five minutes is
    // 08:17:40. It is a start for this run of the system only, so once it has passed without
    // repetition nothing follows.
    Row afterBoot;
    afterBoot.periodicity = 4;
    afterBoot.start = QTime(8, 17, 40); // started 08:12:40, delay 00:05
    add("after boot, first build", afterBoot, at(2026, 5, 4, 8, 12, 40), true, at(2026, 5, 4, 8, 17, 40));
    add("after boot, after its run: never", afterBoot, at(2026, 5, 4, 8, 17, 41), false, never());
    // 23:50 plus 20 minutes is 00:10, but the row holds a time without a date. On the first build
    // it is read as 00:10 of the current day, which is already past, and so the task is due
    // immediately.
    Row pastMidnight = afterBoot;
    pastMidnight.start = QTime(0, 10); // started 23:50 with 00:20 delay
    add("after boot past midnight is due at once", pastMidnight, at(2026, 5, 4, 23, 50), true,
        at(2026, 5, 4, 0, 10));
    // Repetitions count from the delayed start, seconds included: 08:17:40 plus 15 minutes is
    // 08:32:40.
    Row afterBootRepeating = afterBoot;
    afterBootRepeating.repeat = true;
    afterBootRepeating.value = 15;
    add("after boot, repeating", afterBootRepeating, at(2026, 5, 4, 8, 20), false, at(2026, 5, 4, 8, 32, 40));
}

void TestScheduleEntry::nextStart()
{
    QFETCH(QByteArray, zone);
    QFETCH(Row, row);
    QFETCH(Reading, now);
    QFETCH(bool, firstBuild);
    QFETCH(Reading, expected);
    // Must come before the moment() calls below, which read the clock in this zone.
    useZone(zone);
    const std::optional<QDateTime> next = NextStartOf(entryOf(row), now.moment(), firstBuild);
    // A task that never runs still gives a filled optional, holding an invalid QDateTime. An empty
    // optional is kept for an unknown periodicity.
    QVERIFY(next.has_value());
    QCOMPARE(*next, expected.moment());
}

// The days the clock changes in 2026: Berlin skips 02:00-03:00 on 29 March and shows 02:00-03:00
// twice on 25 October; New York skips 02:00-03:00 on 8 March and shows 01:00-02:00 twice on 1 November.
void TestScheduleEntry::clockChanges_data()
{
    // The columns need the names and types of nextStart_data(), because clockChanges() runs the
    // body of nextStart(), which fetches them by name.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<Row>("row");
    QTest::addColumn<Reading>("now");
    QTest::addColumn<bool>("firstBuild");
    QTest::addColumn<Reading>("expected");

    Row daily0230;
    // 02:30 doesn't exist on the spring day. The expected start is 03:00, the first moment after
    // the gap, and not 03:30.
    daily0230.start = QTime(2, 30);
    QTest::newRow("Berlin, daily 02:30, the day before spring forward")
        << QByteArray(Berlin) << daily0230 << at(2026, 3, 28, 3, 0) << false << at(2026, 3, 29, 3, 0);
    QTest::newRow("Berlin, daily 02:30, spring forward day before the gap")
        << QByteArray(Berlin) << daily0230 << at(2026, 3, 29, 1, 0) << false << at(2026, 3, 29, 3, 0);
    QTest::newRow("Berlin, daily 02:30, after the run at 03:00")
        << QByteArray(Berlin) << daily0230 << at(2026, 3, 29, 3, 0, 1) << false << at(2026, 3, 30, 2, 30);
    QTest::newRow("New York, daily 02:30, the day before spring forward")
        << QByteArray(NewYork) << daily0230 << at(2026, 3, 7, 2, 30, 1) << false << at(2026, 3, 8, 3, 0);
    QTest::newRow("Moscow, daily 02:30 on Berlin's spring forward day")
        << QByteArray(Moscow) << daily0230 << at(2026, 3, 28, 3, 0) << false << at(2026, 3, 29, 2, 30);

    QTest::newRow("Berlin, daily 02:30, the day before fall back: the first 02:30")
        << QByteArray(Berlin) << daily0230 << at(2026, 10, 24, 12, 0) << false
        << utcPlus(at(2026, 10, 25, 2, 30), 2);
    QTest::newRow("Berlin, daily 02:30, after the first 02:30: tomorrow")
        << QByteArray(Berlin) << daily0230 << utcPlus(at(2026, 10, 25, 2, 30, 1), 2) << false
        << at(2026, 10, 26, 2, 30);
    // 02:10 in winter time is 01:10 UTC, after the first 02:30 at 00:30 UTC. The clock will show
    // 02:30 once more, but the day's run has already been given.
    QTest::newRow("Berlin, daily 02:30, computed again in the repeated hour: not twice")
        << QByteArray(Berlin) << daily0230 << utcPlus(at(2026, 10, 25, 2, 10), 1) << false
        << at(2026, 10, 26, 2, 30);
    Row daily0130;
    daily0130.start = QTime(1, 30);
    QTest::newRow("New York, daily 01:30, the day before fall back: the first 01:30")
        << QByteArray(NewYork) << daily0130 << at(2026, 10, 31, 12, 0) << false
        << utcPlus(at(2026, 11, 1, 1, 30), -4);

    // Weekly and monthly tasks find their day in another way, yet have to treat a start inside the
    // gap just as daily ones do.
    Row sunday = daily0230;
    sunday.periodicity = 2;
    sunday.weekdays = "0000001";
    QTest::newRow("Berlin, weekly on Sunday 02:30")
        << QByteArray(Berlin) << sunday << at(2026, 3, 27, 12, 0) << false << at(2026, 3, 29, 3, 0);
    QTest::newRow("New York, weekly on Sunday 02:30")
        << QByteArray(NewYork) << sunday << at(2026, 3, 4, 12, 0) << false << at(2026, 3, 8, 3, 0);
    Row monthly = daily0230;
    monthly.periodicity = 3;
    monthly.monthDay = 29;
    QTest::newRow("Berlin, monthly on day 29 at 02:30")
        << QByteArray(Berlin) << monthly << at(2026, 3, 15, 12, 0) << false << at(2026, 3, 29, 3, 0);
    QTest::newRow("Berlin, monthly on day 29, today in the gap")
        << QByteArray(Berlin) << monthly << at(2026, 3, 29, 1, 0) << false << at(2026, 3, 29, 3, 0);

    Row every30 = daily0230;
    every30.start = QTime(1, 0);
    every30.repeat = true;
    every30.value = 30;
    every30.stop = QTime(4, 0);
    // The step at 02:00 falls into the gap and moves to 03:00. The one at 02:30 moves there too
    // and meets the regular 03:00 step, so the three make one run.
    QTest::newRow("Berlin, repetition in the gap comes after it")
        << QByteArray(Berlin) << every30 << at(2026, 3, 29, 1, 30, 1) << false << at(2026, 3, 29, 3, 0);
    QTest::newRow("Berlin, repetitions after the gap keep to the clock")
        << QByteArray(Berlin) << every30 << at(2026, 3, 29, 3, 0, 1) << false << at(2026, 3, 29, 3, 30);
    // A stop at 02:30 moves to 03:00 as well, and since a step on the stop still counts, the run
    // at 03:00 is kept.
    Row stopInTheGap = every30;
    stopInTheGap.stop = QTime(2, 30);
    QTest::newRow("Berlin, a stop time in the gap is the end of the gap")
        << QByteArray(Berlin) << stopInTheGap << at(2026, 3, 29, 1, 30, 1) << false << at(2026, 3, 29, 3, 0);
    QTest::newRow("Berlin, no repetition after a stop time in the gap")
        << QByteArray(Berlin) << stopInTheGap << at(2026, 3, 29, 3, 0, 1) << false << at(2026, 3, 30, 1, 0);

    Row afterBoot;
    afterBoot.periodicity = 4;
    afterBoot.start = QTime(1, 50); // started 01:40 with 00:10 delay
    afterBoot.repeat = true;
    afterBoot.variant = 1;
    afterBoot.value = 1;
    afterBoot.stop = QTime(5, 0);
    // 01:50 plus an hour reads 02:50, which is in the gap, so 03:00 is expected. The move doesn't
    // shift later steps: the next is 03:50, not 04:00.
    QTest::newRow("Berlin, after boot, repetition in the gap comes after it")
        << QByteArray(Berlin) << afterBoot << at(2026, 3, 29, 1, 50, 1) << false << at(2026, 3, 29, 3, 0);
    QTest::newRow("Berlin, after boot, then on the clock's hour steps")
        << QByteArray(Berlin) << afterBoot << at(2026, 3, 29, 3, 0, 1) << false << at(2026, 3, 29, 3, 50);
}

// QFETCH reads from the table of the running test, so the body of nextStart() works here on the
// rows of clockChanges_data().
void TestScheduleEntry::clockChanges()
{
    nextStart();
}

// Every start of one day, as the schedule takes them one after another: each start is taken at
// the second after it. No start may come twice, none may be lost.
void TestScheduleEntry::runsOfADay_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<Row>("row");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QList<Reading>>("expected");

    const QDate berlinSpring(2026, 3, 29);
    const QDate berlinAutumn(2026, 10, 25);
    const QDate newYorkSpring(2026, 3, 8);
    const QDate newYorkAutumn(2026, 11, 1);
    // An offset is needed only for readings the clock shows twice. Moments compare as points in
    // time, so 03:00 with offset 1 and a plain 03:00 are equal on Berlin's autumn day.
    const auto on = [](const QDate& day, int h, int mi, std::optional<int> offsetHours = std::nullopt) {
        Reading reading{day, QTime(h, mi), std::nullopt};
        return offsetHours ? utcPlus(reading, *offsetHours) : reading;
    };

    Row every30;
    every30.start = QTime(1, 0);
    every30.repeat = true;
    every30.value = 30;
    every30.stop = QTime(4, 0);
    QTest::newRow("Berlin spring, every 30 min 01:00-04:00")
        << QByteArray(Berlin) << every30 << berlinSpring
        << QList<Reading>{on(berlinSpring, 1, 0), on(berlinSpring, 1, 30), on(berlinSpring, 3, 0),
                          on(berlinSpring, 3, 30), on(berlinSpring, 4, 0)};
    // From 01:00 to 04:00 four real hours pass, so there are nine runs instead of seven, with
    // 02:00 and 02:30 each appearing once per offset.
    QTest::newRow("Berlin autumn, every 30 min 01:00-04:00")
        << QByteArray(Berlin) << every30 << berlinAutumn
        << QList<Reading>{on(berlinAutumn, 1, 0),     on(berlinAutumn, 1, 30),   on(berlinAutumn, 2, 0, 2),
                          on(berlinAutumn, 2, 30, 2), on(berlinAutumn, 2, 0, 1), on(berlinAutumn, 2, 30, 1),
                          on(berlinAutumn, 3, 0, 1),  on(berlinAutumn, 3, 30),   on(berlinAutumn, 4, 0)};
    // Every 20 minutes in real time through the repeated hour: no gap of 80 minutes.
    Row every20 = every30;
    every20.value = 20;
    QList<Reading> every20Runs; // 01:00 to 02:40 in summer time, then 02:00 to 04:00 in winter time
    // Six runs in summer time and seven in winter time: 13 runs, 20 minutes apart, over four real
    // hours.
    for (int minutes = 60; minutes < 180; minutes += 20)
        every20Runs.append(on(berlinAutumn, minutes / 60, minutes % 60, 2));
    for (int minutes = 120; minutes <= 240; minutes += 20)
        every20Runs.append(on(berlinAutumn, minutes / 60, minutes % 60, 1));
    QTest::newRow("Berlin autumn, every 20 min 01:00-04:00")
        << QByteArray(Berlin) << every20 << berlinAutumn << every20Runs;
    // An interval that does not divide the hour keeps it in real time through the repeated hour,
    // and comes back to the clock's steps once (a shorter interval, never a longer one).
    Row every25 = every30;
    // Clock steps are 01:00, 01:25 up to 02:40, then 03:05, 03:30, 03:55. After the first 02:40,
    // real time gives 02:05, 02:30 and 02:55 in winter time; the clock's own 03:05 then comes
    // before 03:20 would, an interval of 10 minutes.
    every25.value = 25;
    QTest::newRow("Berlin autumn, every 25 min 01:00-04:00")
        << QByteArray(Berlin) << every25 << berlinAutumn
        << QList<Reading>{on(berlinAutumn, 1, 0),     on(berlinAutumn, 1, 25),    on(berlinAutumn, 1, 50),
                          on(berlinAutumn, 2, 15, 2), on(berlinAutumn, 2, 40, 2), on(berlinAutumn, 2, 5, 1),
                          on(berlinAutumn, 2, 30, 1), on(berlinAutumn, 2, 55, 1), on(berlinAutumn, 3, 5, 1),
                          on(berlinAutumn, 3, 30, 1), on(berlinAutumn, 3, 55, 1)};
    Row every2h;
    every2h.start = QTime(0, 30);
    every2h.repeat = true;
    every2h.variant = 1;
    every2h.value = 2;
    every2h.stop = QTime(7, 0);
    // Two real hours after the first 02:30 the clock reads 03:30. The clock's own step at 04:30
    // follows one hour later, and from there the interval is two hours again.
    QTest::newRow("Berlin autumn, every 2 hours from 00:30")
        << QByteArray(Berlin) << every2h << berlinAutumn
        << QList<Reading>{on(berlinAutumn, 0, 30), on(berlinAutumn, 2, 30, 2), on(berlinAutumn, 3, 30, 1),
                          on(berlinAutumn, 4, 30, 1), on(berlinAutumn, 6, 30, 1)};
    QTest::newRow("New York spring, every 30 min 01:00-04:00")
        << QByteArray(NewYork) << every30 << newYorkSpring
        << QList<Reading>{on(newYorkSpring, 1, 0), on(newYorkSpring, 1, 30), on(newYorkSpring, 3, 0),
                          on(newYorkSpring, 3, 30), on(newYorkSpring, 4, 0)};
    QTest::newRow("New York autumn, every 30 min 01:00-04:00")
        << QByteArray(NewYork) << every30 << newYorkAutumn
        << QList<Reading>{
               on(newYorkAutumn, 1, 0, -4),  on(newYorkAutumn, 1, 30, -4), on(newYorkAutumn, 1, 0, -5),
               on(newYorkAutumn, 1, 30, -5), on(newYorkAutumn, 2, 0, -5),  on(newYorkAutumn, 2, 30),
               on(newYorkAutumn, 3, 0),      on(newYorkAutumn, 3, 30),     on(newYorkAutumn, 4, 0)};
    QTest::newRow("Moscow, every 30 min 01:00-04:00 on Berlin's spring day")
        << QByteArray(Moscow) << every30 << berlinSpring
        << QList<Reading>{on(berlinSpring, 1, 0),  on(berlinSpring, 1, 30), on(berlinSpring, 2, 0),
                          on(berlinSpring, 2, 30), on(berlinSpring, 3, 0),  on(berlinSpring, 3, 30),
                          on(berlinSpring, 4, 0)};

    Row hourly;
    hourly.start = QTime(0, 30);
    hourly.repeat = true;
    hourly.variant = 1;
    hourly.value = 1;
    hourly.stop = QTime(5, 0);
    QTest::newRow("Berlin spring, hourly from 00:30")
        << QByteArray(Berlin) << hourly << berlinSpring
        << QList<Reading>{on(berlinSpring, 0, 30), on(berlinSpring, 1, 30), on(berlinSpring, 3, 0),
                          on(berlinSpring, 3, 30), on(berlinSpring, 4, 30)};
    QTest::newRow("Berlin autumn, hourly from 00:30")
        << QByteArray(Berlin) << hourly << berlinAutumn
        << QList<Reading>{on(berlinAutumn, 0, 30),    on(berlinAutumn, 1, 30), on(berlinAutumn, 2, 30, 2),
                          on(berlinAutumn, 2, 30, 1), on(berlinAutumn, 3, 30), on(berlinAutumn, 4, 30)};

    Row daily0230;
    daily0230.start = QTime(2, 30);
    QTest::newRow("Berlin spring, daily 02:30")
        << QByteArray(Berlin) << daily0230 << berlinSpring << QList<Reading>{on(berlinSpring, 3, 0)};
    // A start without repetition runs once, at the first of the two 02:30 readings.
    QTest::newRow("Berlin autumn, daily 02:30")
        << QByteArray(Berlin) << daily0230 << berlinAutumn << QList<Reading>{on(berlinAutumn, 2, 30, 2)};

    // Takes the hourly repetition and the 05:00 stop from the row above, so the step exactly at
    // 05:00 is still expected.
    Row afterBoot = hourly;
    afterBoot.periodicity = 4;
    afterBoot.start = QTime(1, 0);
    QTest::newRow("Berlin spring, after boot at 01:00, hourly")
        << QByteArray(Berlin) << afterBoot << berlinSpring
        << QList<Reading>{on(berlinSpring, 1, 0), on(berlinSpring, 3, 0), on(berlinSpring, 4, 0),
                          on(berlinSpring, 5, 0)};
    QTest::newRow("New York autumn, after boot at 01:00, hourly")
        << QByteArray(NewYork) << afterBoot << newYorkAutumn
        << QList<Reading>{on(newYorkAutumn, 1, 0, -4), on(newYorkAutumn, 1, 0, -5), on(newYorkAutumn, 2, 0),
                          on(newYorkAutumn, 3, 0),     on(newYorkAutumn, 4, 0),     on(newYorkAutumn, 5, 0)};
}

void TestScheduleEntry::runsOfADay()
{
    QFETCH(QByteArray, zone);
    QFETCH(Row, row);
    QFETCH(QDate, day);
    QFETCH(QList<Reading>, expected);
    useZone(zone);
    TTimerTask entry = entryOf(row);
    QList<QDateTime> runs;
    // The Agent's first build happens at the start of the day; an after-boot start then stands.
    QDateTime now = QDateTime(day, QTime(0, 0));
    std::optional<QDateTime> next = NextStartOf(entry, now, true);
    // Ends at the first start of another day, or when there is none left. The size check lets one
    // run too many through, enough to make the comparison fail without looping forever.
    while (next && next->isValid() && next->date() == day && runs.size() <= expected.size()) {
        // A later start must lie after `now`, which is already one second past the previous run,
        // so a repeated start fails here. The first one is exempt, as a first build may return a
        // start that isn't later than now.
        QVERIFY2(*next > now || runs.isEmpty(), qPrintable(next->toString(Qt::ISODate)));
        runs.append(*next);
        entry.LastStart = *next; // as the schedule keeps it
        now = next->addSecs(1);
        next = NextStartOf(entry, now, false);
    }
    QList<QDateTime> moments;
    for (const Reading& reading : expected)
        moments.append(reading.moment());
    // Compares length and order as well, so a lost run fails just as an extra one does.
    QCOMPARE(runs, moments);
}

// Tries the values on both sides of the known range 1 to 4, one with the first build and one
// without.
void TestScheduleEntry::unknownPeriodicityLeavesTheEntry()
{
    Row row;
    row.periodicity = 0;
    QVERIFY(!NextStartOf(entryOf(row), at(2026, 1, 1, 0, 0).moment(), true).has_value());
    row.periodicity = 5;
    QVERIFY(!NextStartOf(entryOf(row), at(2026, 1, 1, 0, 0).moment(), false).has_value());
}

void TestScheduleEntry::nextRepeatTime_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<Reading>("now");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<Reading>("expected");
    // The base is this day at the row's default start of 10:00; steps of 30 minutes run until
    // 12:00.
    const QDate base(2026, 5, 4); // at the start time 10:00
    QTest::newRow("no repetition") << base << at(2026, 5, 4, 10, 40) << false << never();
    QTest::newRow("no base") << QDate() << at(2026, 5, 4, 10, 40) << true << never();
    QTest::newRow("base not passed") << base << at(2026, 5, 4, 10, 0) << true << never();
    // 40 minutes are 1.33 steps, and the nearest step, 10:30, is already past, so one more is
    // needed. In the next row 50 minutes are 1.67 steps, and the nearest, 11:00, is itself the
    // answer.
    QTest::newRow("rounded down then advanced")
        << base << at(2026, 5, 4, 10, 40) << true << at(2026, 5, 4, 11, 0);
    QTest::newRow("rounded up") << base << at(2026, 5, 4, 10, 50) << true << at(2026, 5, 4, 11, 0);
    QTest::newRow("exactly on a step is not later")
        << base << at(2026, 5, 4, 10, 30) << true << at(2026, 5, 4, 11, 0);
    // The next step would be 12:30, past the stop. Unlike NextStartOf(), this function is not
    // expected to move on to another day.
    QTest::newRow("at the stop time") << base << at(2026, 5, 4, 12, 0) << true << never();
}

void TestScheduleEntry::nextRepeatTime()
{
    QFETCH(QDate, day);
    QFETCH(Reading, now);
    QFETCH(bool, repeat);
    QFETCH(Reading, expected);
    Row row;
    row.repeat = repeat;
    row.value = 30;
    row.stop = QTime(12, 0);
    // The result is compared directly, without an optional: "no repetition" is an invalid
    // QDateTime here.
    QCOMPARE(NextRepeatTime(entryOf(row), day, now.moment()), expected.moment());
}

void TestScheduleEntry::pinnedZoneFollowsTheZoneFile()
{
    const QString zones = u"/usr/share/zoneinfo/"_s;
    // The POSIX rules used above need no zone files, but this test links to real ones, so it stops
    // early with a clear message.
    QVERIFY2(QFile::exists(zones + u"Asia/Tokyo"_s), "the zone files are missing (package tzdata)");
    QTemporaryDir dir;
    const QString file = dir.filePath(u"localtime"_s);
    QVERIFY(QFile::link(zones + u"Europe/Moscow"_s, file));
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

    // TZ must be gone before the pin is made, since a pin leaves a zone that is already set alone,
    // as the end of this test shows.
    qunsetenv("TZ");
    LocalZonePin pin(QFile::encodeName(file));
    QVERIFY(pin.pinned());
    QCOMPARE(moment.toLocalTime().offsetFromUtc(), 3 * 3600);
    // Nothing has changed since the pin was made, so refresh() has to report false.
    QVERIFY(!pin.refresh());

    // The zone is changed the way zone tools do it: the link points elsewhere.
    QVERIFY(QFile::remove(file));
    // QFile::link() doesn't replace an existing file, which is why the old link is removed first.
    QVERIFY(QFile::link(zones + u"Asia/Tokyo"_s, file));
    QVERIFY(pin.refresh());
    // No useZone() call comes in between: refresh() alone has to make the process convert with the
    // new zone, nine hours ahead instead of three.
    QCOMPARE(moment.toLocalTime().offsetFromUtc(), 9 * 3600);
    // And back, which takes the first spelling of the path again.
    QVERIFY(QFile::remove(file));
    // This time the path becomes a regular file instead of a link, and refresh() must notice that
    // kind of change too.
    QVERIFY(QFile::copy(zones + u"Europe/Moscow"_s, file));
    QVERIFY(pin.refresh());
    QCOMPARE(moment.toLocalTime().offsetFromUtc(), 3 * 3600);

    // A zone the program was started with stays.
    useZone("JST-9");
    // Pointing at a valid zone file is not enough to take over: with TZ set, the pin stays
    // inactive and the variable keeps its value.
    const LocalZonePin given(QFile::encodeName(file));
    QVERIFY(!given.pinned());
    QCOMPARE(qgetenv("TZ"), QByteArray("JST-9"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestScheduleEntry)
#include "tst_scheduleentry.moc"
