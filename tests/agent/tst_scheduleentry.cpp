/*
 * Checks two schedule functions, NextStartOf and NextRepeatTime, against tables of dates. A Row
 * holds a schedule in short literals with defaults, entryOf turns it into the TTimerTask those
 * functions take, and the data rows pair it with a moment and the start expected from that moment.
 * The moment is passed in as a value, so no case depends on the machine's clock. Three outcomes
 * are kept apart: a date, an invalid QDateTime when no start will come, and an empty optional when
 * the periodicity is unknown.
 */
#include <QTest>

#include "agent/ScheduleEntry.h"

using namespace Qt::StringLiterals;

namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// "1001000": Monday and Thursday; "" leaves every day off.
template<size_t N>
std::array<bool, N> mask(const char* flags)
{
    std::array<bool, N> result{};
    // Stops at the terminator or after N flags, whichever comes first: a short string leaves the
    // rest off, a longer one is cut.
    for (size_t i = 0; i < N && flags[i]; ++i)
        result[i] = flags[i] == '1';
    return result;
}

// A schedule whose defaults suit a daily start at 10:00, so a case sets only what it is about. The
// cases use periodicity 1 for daily, 2 for weekly, 3 for monthly and 4 for after boot.
struct Row
{
    int periodicity = 1;
    QDateTime start = at(2026, 1, 1, 10, 0);
    bool repeat = false;
    QTime stop = QTime(23, 59, 59);
    // With variant 0 the value counts minutes, with 1 hours.
    int variant = 0;
    int value = 1;
    // Monday comes first here, and January first in the months.
    const char* weekdays = "";
    const char* months = "111111111111";
    int monthDay = 1;
};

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

// Lets a Row travel as a test data column. It has to stand at global scope, outside the namespace
// above.
Q_DECLARE_METATYPE(Row)

class TestScheduleEntry final : public QObject
{
    Q_OBJECT

private slots:
    void nextStart_data();
    void nextStart();
    void unknownPeriodicityLeavesTheEntry();
    void nextRepeatTime_data();
    void nextRepeatTime();
};

void TestScheduleEntry::nextStart_data()
{
    QTest::addColumn<Row>("row");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("firstBuild");
    QTest::addColumn<QDateTime>("expected");

    Row daily;
    QTest::newRow("daily, before the start")
        << daily << at(2026, 5, 4, 9, 0) << false << at(2026, 5, 4, 10, 0);
    QTest::newRow("daily, just taken")
        << daily << at(2026, 5, 4, 10, 0, 30) << false << at(2026, 5, 5, 10, 0);
    // The comparison is strict: a start at this very moment counts as taken, so it is not given
    // out twice.
    QTest::newRow("daily, start equal to now is not today")
        << daily << at(2026, 5, 4, 10, 0) << false << at(2026, 5, 5, 10, 0);
    QTest::newRow("daily, last day of the year")
        << daily << at(2026, 12, 31, 11, 0) << false << at(2027, 1, 1, 10, 0);

    // Steps are counted from the start, not from now: 10:00, 10:30, 11:00, so at 10:40 the next is
    // 11:00.
    Row every30 = daily;
    every30.repeat = true;
    every30.value = 30;
    every30.stop = QTime(12, 0);
    QTest::newRow("repeat every 30 min until 12:00, at 10:40")
        << every30 << at(2026, 5, 4, 10, 40) << false << at(2026, 5, 4, 11, 0);
    QTest::newRow("repetition exactly at the stop time")
        << every30 << at(2026, 5, 4, 11, 45) << false << at(2026, 5, 4, 12, 0);
    // The next step would be 12:30, past the stop, so the answer falls to the next day's start.
    QTest::newRow("repetitions over after the stop")
        << every30 << at(2026, 5, 4, 12, 0, 1) << false << at(2026, 5, 5, 10, 0);
    Row stopOneMinuteEarlier = every30;
    stopOneMinuteEarlier.stop = QTime(11, 59);
    QTest::newRow("repetition a minute after the stop")
        << stopOneMinuteEarlier << at(2026, 5, 4, 11, 45) << false << at(2026, 5, 5, 10, 0);
    Row stopBeforeStart = every30;
    stopBeforeStart.stop = QTime(9, 0);
    QTest::newRow("stop earlier than the start")
        << stopBeforeStart << at(2026, 5, 4, 10, 10) << false << at(2026, 5, 5, 10, 0);

    // After 23:00:01 the next hourly step is midnight, past 23:30, so the next evening's start is
    // due. Were the value read as minutes, the answer would be 23:01.
    Row hourly;
    hourly.start = at(2026, 1, 1, 22, 0);
    hourly.repeat = true;
    hourly.variant = 1;
    hourly.value = 1;
    hourly.stop = QTime(23, 30);
    QTest::newRow("hourly from 22:00 until 23:30, at 23:00:01")
        << hourly << at(2026, 5, 4, 23, 0, 1) << false << at(2026, 5, 5, 22, 0);
    Row zeroInterval = every30;
    zeroInterval.value = 0;
    QTest::newRow("a stored interval of 0 counts as 1 minute")
        << zeroInterval << at(2026, 5, 4, 10, 40, 30) << false << at(2026, 5, 4, 10, 41);

    Row weekly;
    weekly.periodicity = 2;
    weekly.weekdays = "1001000";
    // 14 December 2026 is a Monday.
    QTest::newRow("weekly Mon+Thu, Monday after the start")
        << weekly << at(2026, 12, 14, 10, 0, 1) << false << at(2026, 12, 17, 10, 0);
    QTest::newRow("weekly Mon+Thu, Monday before the start")
        << weekly << at(2026, 12, 14, 9, 0) << false << at(2026, 12, 14, 10, 0);
    QTest::newRow("weekly Mon+Thu, Friday")
        << weekly << at(2026, 12, 18, 8, 0) << false << at(2026, 12, 21, 10, 0);
    // With a single weekday the search has to reach a full seven days ahead, back to the same
    // weekday.
    Row sundayOnly = weekly;
    sundayOnly.weekdays = "0000001";
    QTest::newRow("weekly on Sunday, on Sunday after the start")
        << sundayOnly << at(2026, 12, 20, 11, 0) << false << at(2026, 12, 27, 10, 0);
    // An invalid date inside a filled optional means the schedule is understood but has no start,
    // unlike the empty optional of an unknown periodicity.
    Row noDay = weekly;
    noDay.weekdays = "0000000";
    QTest::newRow("weekly with no day: never") << noDay << at(2026, 12, 14, 9, 0) << false << QDateTime();

    Row monthly31;
    monthly31.periodicity = 3;
    monthly31.monthDay = 31;
    QTest::newRow("day 31 in April gives its last day")
        << monthly31 << at(2026, 4, 15, 12, 0) << false << at(2026, 4, 30, 10, 0);
    // The day is cut to the month's length for each month anew: after 30 April comes 31 May, not
    // 30 May.
    QTest::newRow("day 31, 30 April after the start")
        << monthly31 << at(2026, 4, 30, 10, 0, 1) << false << at(2026, 5, 31, 10, 0);
    QTest::newRow("day 31 in a leap February")
        << monthly31 << at(2028, 1, 31, 10, 0, 1) << false << at(2028, 2, 29, 10, 0);
    QTest::newRow("day 31 on the day before the start")
        << monthly31 << at(2026, 3, 31, 9, 0) << false << at(2026, 3, 31, 10, 0);
    Row marchFifth;
    marchFifth.periodicity = 3;
    marchFifth.monthDay = 5;
    marchFifth.months = "001000000000";
    QTest::newRow("day 5 of March, on 5 March before the start")
        << marchFifth << at(2026, 3, 5, 9, 0) << false << at(2026, 3, 5, 10, 0);
    // March is the only month set, so the search has to run through the other eleven and into the
    // next year.
    QTest::newRow("day 5 of March, after it: next year")
        << marchFifth << at(2026, 3, 5, 10, 0, 1) << false << at(2027, 3, 5, 10, 0);
    Row noMonth = marchFifth;
    noMonth.months = "000000000000";
    QTest::newRow("monthly with no month: never") << noMonth << at(2026, 3, 5, 9, 0) << false << QDateTime();

    Row afterBoot;
    afterBoot.periodicity = 4;
    afterBoot.start = at(2026, 5, 4, 8, 17, 40); // started 08:12:40, delay 00:05
    QTest::newRow("after boot, first build")
        << afterBoot << at(2026, 5, 4, 8, 12, 40) << true << at(2026, 5, 4, 8, 17, 40);
    QTest::newRow("after boot, after its run: never")
        << afterBoot << at(2026, 5, 4, 8, 17, 41) << false << QDateTime();
    // The expected date is that of now, not of the stored start: 00:10 is put on 4 May, which at
    // 23:50 has already passed.
    Row pastMidnight = afterBoot;
    pastMidnight.start = at(2026, 5, 5, 0, 10); // started 23:50 with 00:20 delay
    QTest::newRow("after boot past midnight is due at once")
        << pastMidnight << at(2026, 5, 4, 23, 50) << true << at(2026, 5, 4, 0, 10);
    // The steps keep the seconds of the start: 08:17:40 plus 15 minutes is 08:32:40.
    Row afterBootRepeating = afterBoot;
    afterBootRepeating.repeat = true;
    afterBootRepeating.value = 15;
    QTest::newRow("after boot, repeating")
        << afterBootRepeating << at(2026, 5, 4, 8, 20) << false << at(2026, 5, 4, 8, 32, 40);
}

void TestScheduleEntry::nextStart()
{
    QFETCH(Row, row);
    QFETCH(QDateTime, now);
    QFETCH(bool, firstBuild);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> next = NextStartOf(entryOf(row), now, firstBuild);
    // An entry that never starts must still give a value here; the dereference below relies on it.
    QVERIFY(next.has_value());
    QCOMPARE(*next, expected);
}

void TestScheduleEntry::unknownPeriodicityLeavesTheEntry()
{
    // 0 and 5 lie just outside the known range of 1 to 4, and are tried with firstBuild both set
    // and clear.
    Row row;
    row.periodicity = 0;
    QVERIFY(!NextStartOf(entryOf(row), at(2026, 1, 1, 0, 0), true).has_value());
    row.periodicity = 5;
    QVERIFY(!NextStartOf(entryOf(row), at(2026, 1, 1, 0, 0), false).has_value());
}

void TestScheduleEntry::nextRepeatTime_data()
{
    QTest::addColumn<QDateTime>("base");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<QDateTime>("expected");
    // The rest of the schedule, 30 minutes until 12:00, is set in nextRepeatTime().
    const QDateTime base = at(2026, 5, 4, 10, 0);
    QTest::newRow("no repetition") << base << at(2026, 5, 4, 10, 40) << false << QDateTime();
    QTest::newRow("no base") << QDateTime() << at(2026, 5, 4, 10, 40) << true << QDateTime();
    // Repetitions begin only once the base has passed; at the base itself there is none yet.
    QTest::newRow("base not passed") << base << base << true << QDateTime();
    // 40 minutes are 1.33 steps, rounded to 1, which gives 10:30; that is not later than now, so
    // one more step gives 11:00. In the next row 50 minutes are 1.67 steps, rounded to 2, which is
    // 11:00 at once.
    QTest::newRow("rounded down then advanced")
        << base << at(2026, 5, 4, 10, 40) << true << at(2026, 5, 4, 11, 0);
    QTest::newRow("rounded up") << base << at(2026, 5, 4, 10, 50) << true << at(2026, 5, 4, 11, 0);
    QTest::newRow("exactly on a step is not later")
        << base << at(2026, 5, 4, 10, 30) << true << at(2026, 5, 4, 11, 0);
    // The next step, 12:30, is past the stop, and this function does not go on to another day.
    QTest::newRow("at the stop time") << base << at(2026, 5, 4, 12, 0) << true << QDateTime();
}

void TestScheduleEntry::nextRepeatTime()
{
    QFETCH(QDateTime, base);
    QFETCH(QDateTime, now);
    QFETCH(bool, repeat);
    QFETCH(QDateTime, expected);
    Row row;
    row.repeat = repeat;
    row.value = 30;
    row.stop = QTime(12, 0);
    QCOMPARE(NextRepeatTime(entryOf(row), base, now), expected);
}

QTEST_GUILESS_MAIN(TestScheduleEntry)
#include "tst_scheduleentry.moc"
