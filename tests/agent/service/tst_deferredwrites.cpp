#include <QFile>
#include <QTest>

#include "agent/AgentTestSupport.h"
#include "agent/service/AgentStore.h"
#include "agent/service/DeferredWrites.h"
#include "shared/SlotMessages.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

// The writes of the Agent's main thread while another program holds the store: made at once when
// the store is free, later and in their order when it is not, and kept past the Agent's end when
// they must outlive it.
class TestDeferredWrites final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lockedWritesAreMadeLaterInOrder();
    void aWriteThatCannotWorkIsDroppedWithALine();
    void marksOutliveAnAgentThatEndsMeanwhile();

private:
    QList<StoreRow> nextTasks()
    {
        return m_fixture->rows(u"SELECT nametask, statuswork FROM nexttasks ORDER BY rowid"_s);
    }
    void lock() { m_fixture->store->execute(u"BEGIN EXCLUSIVE"_s); }
    void unlock() { m_fixture->store->execute(u"COMMIT"_s); }

    std::unique_ptr<AgentStoreFixture> m_fixture;
};

void TestDeferredWrites::init()
{
    m_fixture = std::make_unique<AgentStoreFixture>();
    QFile(DebugFlagFile()).open(QIODevice::WriteOnly);
    QFile::remove(LogFile());
    QFile::remove(DeferredWrites::KeptFileFor(DatabaseFile()));
}

void TestDeferredWrites::cleanup()
{
    m_fixture.reset();
}

void TestDeferredWrites::lockedWritesAreMadeLaterInOrder()
{
    TDMA dma(DatabaseFile());
    const QString guid = NewGuidString();
    dma.UpsertNextTaskRow(7, guid, QDateTime(), QDateTime(), u"written at once"_s, true);
    QCOMPARE(nextTasks().size(), 1);

    lock();
    // Writes whose order decides what stays.
    dma.UpsertNextTaskRow(7, guid, QDateTime(), QDateTime(), u"renamed once"_s);
    dma.DeleteNextTaskRow(guid);
    dma.UpsertNextTaskRow(7, guid, QDateTime(), QDateTime(), u"renamed"_s, true);
    dma.SetNextTaskStatus(guid, u"Выполняется"_s);
    const QString second = NewGuidString();
    {
        const TDMA::Batch batch(dma);
        dma.UpsertNextTaskRow(8, second, QDateTime(), QDateTime(), u"second"_s, true);
        dma.DeleteNextTaskRow(second);
    }
    QVERIFY(!dma.deferredWrites()->idle());
    QTest::qWait(500);
    QCOMPARE(nextTasks()[0].text(u"nametask"_s), u"written at once"_s); // nothing written meanwhile
    unlock();

    QTRY_VERIFY(dma.deferredWrites()->idle());
    const QList<StoreRow> rows = nextTasks();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].text(u"nametask"_s), u"renamed"_s);
    QCOMPARE(rows[0].text(u"statuswork"_s), u"Выполняется"_s);
}

void TestDeferredWrites::aWriteThatCannotWorkIsDroppedWithALine()
{
    TDMA dma(DatabaseFile());
    DeferredWrites& writes = *dma.deferredWrites();
    lock();
    writes.add({[](Store& store) { return store.execute(u"DELETE FROM no_such_table"_s); },
                u"Ошибка проверки: "_s,
                0,
                {}});
    dma.UpsertNextTaskRow(7, NewGuidString(), QDateTime(), QDateTime(), u"after it"_s, true);
    unlock();
    QTRY_VERIFY(writes.idle());
    QCOMPARE(nextTasks().size(), 1);
    QFile log(LogFile());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll()).contains(u"Ошибка проверки: no such table: no_such_table"_s));
}

void TestDeferredWrites::marksOutliveAnAgentThatEndsMeanwhile()
{
    const QDateTime today(QDate(2026, 5, 4), QTime(9, 30, 15, 250));
    {
        TDMA dma(DatabaseFile());
        lock();
        dma.MarkRanToday(42, today);
        // Kept from the moment it waits: an Agent killed now would not lose it either.
        QVERIFY(QFile::exists(DeferredWrites::KeptFileFor(DatabaseFile())));
        QVERIFY(dma.RanTodayOnce(42, today)); // a mark that waits counts
        QVERIFY(!dma.RanTodayOnce(42, today.addDays(1)));
    } // the Agent ends while the store is still held
    unlock();
    QVERIFY(m_fixture->rows(u"SELECT * FROM onlyonetasks"_s).isEmpty());
    QVERIFY(QFile::exists(DeferredWrites::KeptFileFor(DatabaseFile())));

    TDMA next(DatabaseFile()); // the next start takes the mark back
    QTRY_VERIFY(next.deferredWrites()->idle());
    const QList<StoreRow> marks = m_fixture->rows(u"SELECT * FROM onlyonetasks"_s);
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0].integer(u"idtask"_s), 42);
    QCOMPARE(marks[0].dateTime(u"datetime_start"_s).date(), today.date());
    QVERIFY(!QFile::exists(DeferredWrites::KeptFileFor(DatabaseFile())));
}

MSTOWLY_TEST_MAIN(TestDeferredWrites)
#include "tst_deferredwrites.moc"
