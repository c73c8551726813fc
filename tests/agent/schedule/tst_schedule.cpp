/*
 * Checks how stored tasks become schedule entries, how the entries are mirrored in the nexttasks
 * table, and how those that are due reach the work queue. A test fills the store through its
 * fixture, sets a fake clock, and builds a TTimerTaskList on a TDMA, a recording queue and that
 * clock. RebuildSchedule makes the entries and CheckDueEntries hands on the due ones, so it comes
 * after a build. Changes written straight to the store need RefreshTasks before the next rebuild.
 */
#include <QHash>
#include <QTest>

#include "agent/AgentTestSupport.h"
#include "agent/schedule/Schedule.h"
#include "agent/service/AgentStore.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// All times lie in May 2026, so a test names just the day and the time; the 4th is a Monday.
QDateTime at(int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(2026, 5, d), QTime(h, mi, s));
}

} // namespace

// Has no members: each test makes its store, clock, queue and schedule as locals, in the order in
// which they depend on one another.
class TestSchedule final : public QObject
{
    Q_OBJECT

private slots:
    void onlyActiveTasksGetEntries();
    void nextTasksMirrorsEveryEntry();
    void rebuildReplacesPeriodicEntries();
    void queuedRunsOfDeletedOrInactiveTasksAreDropped();
    void afterBootEntriesComeFromTheFirstBuildOnly();
    void onceAtDayHoldsAcrossAgentStarts();
    void dueEntriesReachTheWorkListLastFirst();
    void entryWithoutNextStartIsNeverDue();
    void storeThatFailedBuildsNothing();
};

void TestSchedule::onlyActiveTasksGetEntries()
{
    AgentStoreFixture fixture;
    fixture.addTask(u"inactive"_s, {{u"active"_s, false}});
    // The group is active too, so only its isgroup mark keeps it from getting an entry.
    fixture.store->insert(
        u"tasks"_s, {{u"idparent"_s, 1}, {u"name"_s, u"group"_s}, {u"isgroup"_s, true}, {u"active"_s, true}});
    const qint64 active = fixture.addTask(u"active"_s);
    FakeClock clock;
    TDMA dma(DatabaseFile());
    RecordingWorkQueue work;
    TTimerTaskList schedule(dma, work, clock);
    schedule.RebuildSchedule();
    QCOMPARE(schedule.entries().size(), 1);
    QCOMPARE(schedule.entries()[0].TaskId, active);
    QCOMPARE(fixture.rows(u"SELECT * FROM nexttasks"_s).size(), 1);
}

void TestSchedule::nextTasksMirrorsEveryEntry()
{
    AgentStoreFixture fixture;
    const qint64 id = fixture.addTask(u"Ночной архив"_s, {{u"time_start"_s, QTime(22, 30)}});
    fixture.addTask(u"Полночь"_s, {{u"time_start"_s, QTime(0, 0)}});
    // At 09:00 the start at 22:30 is still to come today, while the one at 00:00 falls on the 5th.
    FakeClock clock(at(4, 9, 0));
    TDMA dma(DatabaseFile());
    RecordingWorkQueue work;
    TTimerTaskList schedule(dma, work, clock);
    schedule.RebuildSchedule();

    const StoreRow row =
        *fixture.store->queryOne(u"SELECT * FROM nexttasks WHERE idtask = :id"_s, {{u"id"_s, id}});
    // The GUID ties the row to the entry in memory.
    QCOMPARE(row.text(u"guid_task"_s), schedule.entries()[0].GuidTask);
    QCOMPARE(row.text(u"nametask"_s), u"Ночной архив"_s);
    QCOMPARE(row.dateTime(u"datetime_start"_s), at(4, 22, 30));
    QCOMPARE(row.text(u"datetime_start_str"_s), u"04.05.2026 22:30:00"_s);
    // A task that has not run holds this date in place of an empty value; only the text column
    // says so in words.
    QCOMPARE(row.text(u"datetime_last"_s), u"1899-12-30 00:00:00"_s);
    QCOMPARE(row.text(u"datetime_last_str"_s), u"Никогда"_s);
    const StoreRow midnight =
        *fixture.store->queryOne(u"SELECT * FROM nexttasks WHERE nametask = 'Полночь'"_s);
    QCOMPARE(midnight.text(u"datetime_start_str"_s), u"05.05.2026"_s); // no time at exactly midnight
}

void TestSchedule::rebuildReplacesPeriodicEntries()
{
    AgentStoreFixture fixture;
    fixture.addTask(u"daily"_s, {{u"time_start"_s, QTime(10, 0)}});
    FakeClock clock(at(4, 9, 0));
    TDMA dma(DatabaseFile());
    RecordingWorkQueue work;
    TTimerTaskList schedule(dma, work, clock);
    schedule.RebuildSchedule();
    // One second late: LastStart still comes out as 10:00:00 and not as the clock's 10:00:01.
    clock.set(at(4, 10, 0, 1));
    schedule.CheckDueEntries();
    // Copied now, because the rebuild replaces the entry and its GUID.
    const QString oldGuid = schedule.entries()[0].GuidTask;
    QCOMPARE(schedule.entries()[0].LastStart, at(4, 10, 0));

    schedule.RebuildSchedule();
    QCOMPARE(schedule.entries().size(), 1);
    QVERIFY(schedule.entries()[0].GuidTask != oldGuid);
    QVERIFY(!schedule.entries()[0].LastStart.isValid()); // "Никогда" again
    // Its queued runs go on waiting under the new entry.
    QCOMPARE(work.renewed.size(), 1);
    QCOMPARE(work.renewed[0].first, oldGuid);
    QCOMPARE(work.renewed[0].second, schedule.entries()[0].GuidTask);
    const QList<StoreRow> rows = fixture.rows(u"SELECT * FROM nexttasks"_s);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].text(u"guid_task"_s), schedule.entries()[0].GuidTask);
}

void TestSchedule::queuedRunsOfDeletedOrInactiveTasksAreDropped()
{
    AgentStoreFixture fixture;
    const qint64 kept = fixture.addTask(u"kept"_s);
    const qint64 deleted = fixture.addTask(u"deleted"_s);
    const qint64 inactive = fixture.addTask(u"inactive"_s);
    // Has the fixture's usual periodicity at first, so the first build does give it an entry, and
    // turns into an after-boot task only below.
    const qint64 afterBoot = fixture.addTask(u"made after boot"_s);
    FakeClock clock(at(4, 9, 0));
    TDMA dma(DatabaseFile());
    RecordingWorkQueue work;
    TTimerTaskList schedule(dma, work, clock);
    schedule.RebuildSchedule();
    // Kept by task, since the old GUIDs are gone from the entries after the rebuild.
    QHash<qint64, QString> oldGuids;
    for (const TTimerTask& entry : schedule.entries())
        oldGuids.insert(entry.TaskId, entry.GuidTask);

    fixture.store->execute(u"DELETE FROM tasks WHERE id = :id"_s, {{u"id"_s, deleted}});
    fixture.store->execute(u"UPDATE tasks SET active = 'N' WHERE id = :id"_s, {{u"id"_s, inactive}});
    // After-boot entries come from the Agent's first build only: this task has no entry any more.
    fixture.store->execute(u"UPDATE tasks SET periodicity = 4 WHERE id = :id"_s, {{u"id"_s, afterBoot}});
    // The statements above went past the TDMA object, which has to read the tasks again before the
    // rebuild can see them.
    dma.RefreshTasks();
    schedule.RebuildSchedule();
    QCOMPARE(schedule.entries().size(), 1);
    QHash<QString, QString> renewed;
    for (const auto& [oldGuid, newGuid] : work.renewed)
        renewed.insert(oldGuid, newGuid);
    // All four old GUIDs reach the queue: one with its successor, three with an empty string,
    // which stands for an entry that has none.
    QCOMPARE(renewed.size(), 4);
    QCOMPARE(renewed.value(oldGuids[kept]), schedule.entries()[0].GuidTask);
    for (const qint64 gone : {deleted, inactive, afterBoot}) {
        // Asked first, because value() gives an empty string for a missing key as well.
        QVERIFY(renewed.contains(oldGuids[gone]));
        QVERIFY(renewed.value(oldGuids[gone]).isEmpty());
    }
}

void TestSchedule::afterBootEntriesComeFromTheFirstBuildOnly()
{
    AgentStoreFixture fixture;
    // With periodicity 4 time_start is a delay counted from the build, not a time of day: 08:12:40
    // and five minutes give 08:17:40.
    const qint64 boot =
        fixture.addTask(u"boot"_s, {{u"periodicity"_s, 4}, {u"time_start"_s, QTime(0, 5, 30)}});
    FakeClock clock(at(4, 8, 12, 40));
    TDMA dma(DatabaseFile());
    RecordingWorkQueue work;
    TTimerTaskList schedule(dma, work, clock);
    schedule.RebuildSchedule();
    QCOMPARE(schedule.entries().size(), 1);
    QCOMPARE(schedule.entries()[0].NextStart, at(4, 8, 17, 40)); // the seconds of the delay are ignored
    const QString guid = schedule.entries()[0].GuidTask;

    fixture.addTask(u"later boot task"_s, {{u"periodicity"_s, 4}});
    fixture.store->execute(u"UPDATE tasks SET active = 'N' WHERE id = :id"_s, {{u"id"_s, boot}});
    dma.RefreshTasks();
    // Neither adds the new after-boot task nor drops the one just switched off: such entries stay
    // as the first build left them.
    schedule.RebuildSchedule();
    QCOMPARE(schedule.entries().size(), 1);
    QCOMPARE(schedule.entries()[0].GuidTask, guid); // kept as it was
    QCOMPARE(fixture.rows(u"SELECT * FROM nexttasks"_s).size(), 1);
}

void TestSchedule::onceAtDayHoldsAcrossAgentStarts()
{
    AgentStoreFixture fixture;
    const qint64 id = fixture.addTask(
        u"once"_s, {{u"periodicity"_s, 4}, {u"OnceAtDay"_s, true}, {u"time_start"_s, QTime(1, 0)}});
    // A row of task 10 * id must not count for the task.
    fixture.store->insert(u"onlyonetasks"_s, {{u"idtask"_s, id * 10}, {u"datetime_start"_s, at(4, 7, 0)}});
    FakeClock clock(at(4, 8, 0));
    // Each call plays a new start of the Agent: all objects are new, and only the database
    // remembers the earlier ones.
    const auto entriesOfANewAgent = [&] {
        TDMA dma(DatabaseFile());
        RecordingWorkQueue work;
        TTimerTaskList schedule(dma, work, clock);
        schedule.RebuildSchedule();
        return schedule.entries().size();
    };
    QCOMPARE(entriesOfANewAgent(), 1);
    const StoreRow mark =
        *fixture.store->queryOne(u"SELECT * FROM onlyonetasks WHERE idtask = :id"_s, {{u"id"_s, id}});
    // The mark holds the time of the build, 08:00, and not the 09:00 at which the delay of one
    // hour would end.
    QCOMPARE(mark.dateTime(u"datetime_start"_s), at(4, 8, 0));

    clock.set(at(4, 8, 30)); // the first Agent ended before the delay passed: still not again today
    QCOMPARE(entriesOfANewAgent(), 0);
    // Only some 16 hours after the mark, but another calendar day, and that is what counts.
    clock.set(at(5, 0, 1));
    QCOMPARE(entriesOfANewAgent(), 1);
    // The new day's mark takes the place of the old one instead of adding a row.
    QCOMPARE(fixture.rows(u"SELECT * FROM onlyonetasks WHERE idtask = :id"_s, {{u"id"_s, id}}).size(), 1);

    // Without the flag today's mark no longer holds, so two starts at the same moment both get the
    // entry.
    fixture.store->execute(u"UPDATE tasks SET OnceAtDay = 'N'"_s);
    QCOMPARE(entriesOfANewAgent(), 1);
    QCOMPARE(entriesOfANewAgent(), 1);
}

void TestSchedule::dueEntriesReachTheWorkListLastFirst()
{
    AgentStoreFixture fixture;
    const qint64 first = fixture.addTask(u"first"_s, {{u"time_start"_s, QTime(10, 0)}});
    const qint64 second = fixture.addTask(u"second"_s, {{u"time_start"_s, QTime(10, 0)}});
    FakeClock clock(at(4, 9, 0));
    TDMA dma(DatabaseFile());
    RecordingWorkQueue work;
    TTimerTaskList schedule(dma, work, clock);
    schedule.RebuildSchedule();
    // One second early nothing is due; at 10:00:00 exactly both tasks are.
    clock.set(at(4, 9, 59, 59));
    schedule.CheckDueEntries();
    QVERIFY(work.added.isEmpty());
    clock.set(at(4, 10, 0));
    schedule.CheckDueEntries();
    QCOMPARE(work.added.size(), 2);
    // Both have the same start, and the later entry of the list is handed on first.
    QCOMPARE(work.added[0].taskId, second);
    QCOMPARE(work.added[1].taskId, first);
    QVERIFY(!work.added[0].manual);
    QCOMPARE(work.added[0].guid, schedule.entries()[1].GuidTask);
    // The same check moves the entry to its next day, so one start is not queued twice.
    QCOMPARE(schedule.entries()[0].NextStart, at(5, 10, 0));
    const StoreRow row =
        *fixture.store->queryOne(u"SELECT * FROM nexttasks WHERE idtask = :id"_s, {{u"id"_s, first}});
    QCOMPARE(row.dateTime(u"datetime_last"_s), at(4, 10, 0));
    QCOMPARE(row.dateTime(u"datetime_start"_s), at(5, 10, 0));
}

void TestSchedule::entryWithoutNextStartIsNeverDue()
{
    AgentStoreFixture fixture;
    // Periodicity 2 with no weekday set leaves no day to start on.
    fixture.addTask(u"no weekday"_s, {{u"periodicity"_s, 2}});
    FakeClock clock(at(4, 9, 0));
    TDMA dma(DatabaseFile());
    RecordingWorkQueue work;
    TTimerTaskList schedule(dma, work, clock);
    schedule.RebuildSchedule();
    // Eight days, the 4th to the 11th, each at its last second, so every weekday is tried.
    for (int day = 4; day < 12; ++day) {
        clock.set(at(day, 23, 59, 59));
        schedule.CheckDueEntries();
    }
    QVERIFY(work.added.isEmpty());
    QCOMPARE(fixture.rows(u"SELECT datetime_start_str FROM nexttasks"_s)[0].text(u"datetime_start_str"_s),
             u"Никогда"_s);
}

void TestSchedule::storeThatFailedBuildsNothing()
{
    FakeClock clock;
    TDMA dma(u"/nonexistent/mstowly.db"_s);
    // Makes sure that the empty schedule below has the failed store as its cause.
    QVERIFY(dma.StoreFailed());
    RecordingWorkQueue work;
    TTimerTaskList schedule(dma, work, clock);
    schedule.RebuildSchedule();
    QVERIFY(schedule.entries().isEmpty());
    // A build that failed does not count as the first, so the one build that may make after-boot
    // entries is not used up.
    QVERIFY(schedule.FirstBuild());
}

MSTOWLY_TEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
