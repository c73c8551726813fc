/*
 * Runs peer processes against one shared store and checks who is listed in its clientsmslot table
 * and which slot messages arrive. startClient launches a peer and waits for its slot line,
 * registry reads the rows that the peers wrote, and commands sent to a peer make it send messages
 * or unregister. One Store connection is opened for the whole run, and the table is emptied before
 * each test, so counts and orders of rows start from nothing.
 */
#include <QTest>

#include "PeerProcess.h"
#include "StoreFixture.h"
#include "TestMain.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/Log.h"
#include "shared/MailSlot.h"
#include "shared/Paths.h"
#include "shared/SlotMessages.h"
#include "shared/StoreInstaller.h"

using namespace Qt::StringLiterals;

namespace {

// Every peer shares this program's data folder, and so its store and slot folder.
bool startClient(PeerProcess& peer, int kind, QString* slotName = nullptr)
{
    // The kind goes over as a decimal number on the command line. A peer that cannot be started
    // fails here, before any waiting for output.
    if (!peer.start(QStringLiteral(SLOTPEER_PATH), {u"client"_s, QString::number(kind)}))
        return false;
    const QString line = peer.takeLine(u"slot:"_s);
    // Drops the five characters of "slot:", leaving the bare slot name to compare with the Slot
    // column.
    if (slotName)
        *slotName = line.mid(5);
    // No slot line counts as a failed start. The tests read the table as soon as this returns, so
    // they rely on the peer having registered before it prints that line.
    return !line.isEmpty();
}

// Reads the table afresh on each call, in rowid order, so that changes made by other processes are
// seen and a test can index the rows.
QList<std::pair<QString, int>> registry(Store& store)
{
    QList<std::pair<QString, int>> rows;
    for (const StoreRow& row : store.query(u"SELECT Slot, client FROM clientsmslot ORDER BY rowid"_s))
        rows.append({row.text(u"Slot"_s), int(row.integer(u"client"_s))});
    return rows;
}

} // namespace

// Qt Test runs initTestCase once, then init before each of the other private slots, in the order
// declared here.
class TestClientRegistry final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void ownSlotNames();
    void messagesReachTheOthersNeverTheSender();
    void messagesByKind();
    void staleRowOfAKilledProcessIsRemoved();
    void restartedAgentKeepsOneRow();
    void secondAgentCannotOpenItsSlot();
    void unregisterRemovesOwnRowOnly();

private:
    std::unique_ptr<Store> m_store;
};

void TestClientRegistry::initTestCase()
{
    // The store must be laid down before a connection to it is opened, and before the first peer
    // starts, as peers use the same file.
    LayDownStore(DatabaseFile());
    m_store = std::make_unique<Store>(DatabaseFile());
}

void TestClientRegistry::init()
{
    // Peers killed in one test leave their rows behind; without this they would upset the row
    // counts of the next.
    m_store->execute(u"DELETE FROM clientsmslot"_s);
}

void TestClientRegistry::ownSlotNames()
{
    TmdMailSlot manager;
    QVERIFY(OpenOwnSlot(manager, ClientManager));
    // The 36 characters are 32 upper-case hex digits and 4 hyphens, between braces.
    QVERIFY(QRegularExpression(u"^Manager_\\{[0-9A-F-]{36}\\}$"_s).match(OwnSlotName()).hasMatch());
    QCOMPARE(manager.Slot(), OwnSlotName());
    TmdMailSlot monitor;
    QVERIFY(OpenOwnSlot(monitor, ClientMonitor));
    // OwnSlotName holds one name for the whole process, so opening the monitor slot replaces the
    // manager's name.
    QVERIFY(OwnSlotName().startsWith(u"Monitor_{"_s));
    TmdMailSlot unknown;
    const QString before = OwnSlotName();
    // 3 is no client kind that can open a slot. The refusal must leave the process's earlier name
    // untouched and the slot object inactive.
    QVERIFY(!OpenOwnSlot(unknown, 3));
    QCOMPARE(OwnSlotName(), before);
    QVERIFY(!unknown.Active());
}

void TestClientRegistry::messagesReachTheOthersNeverTheSender()
{
    PeerProcess agent, first, second;
    QString firstSlot;
    QVERIFY(startClient(agent, ClientAgent));
    QVERIFY(startClient(first, ClientManager, &firstSlot));
    QVERIFY(startClient(second, ClientManager));
    QCOMPARE(registry(*m_store).size(), 3);

    // The words after "send" are the code, the data with "-" for none, and three flags for Agent,
    // Manager and Monitor, as messagesByKind shows one at a time.
    first.send(u"send 103 - 1 1 0"_s);
    QCOMPARE(first.takeLine(u"sent"_s), u"sent"_s);
    QCOMPARE(second.takeLine(u"code:"_s), u"code:103 data:"_s);
    QCOMPARE(agent.takeLine(u"code:"_s), u"code:103 data:"_s);
    // The sender is a Manager too, and the Manager flag is set, so only leaving out its own slot
    // keeps this list empty.
    QVERIFY(first.drain(300).filter(u"code:"_s).isEmpty());

    // Two sends of the same code are both processed.
    first.send(u"send 103 - 1 1 0"_s);
    QCOMPARE(second.takeLine(u"code:"_s), u"code:103 data:"_s);
    QCOMPARE(agent.takeLine(u"code:"_s), u"code:103 data:"_s);
}

void TestClientRegistry::messagesByKind()
{
    PeerProcess agent, manager, monitor;
    QVERIFY(startClient(agent, ClientAgent));
    QVERIFY(startClient(manager, ClientManager));
    QVERIFY(startClient(monitor, ClientMonitor));

    // Each send sets a single flag, so exactly one of the three peers is addressed: first the
    // Monitor, then the Agent with data 42, then the Manager.
    agent.send(u"send 107 - 0 0 1"_s);
    QCOMPARE(monitor.takeLine(u"code:"_s), u"code:107 data:"_s);
    manager.send(u"send 101 42 1 0 0"_s);
    QCOMPARE(agent.takeLine(u"code:"_s), u"code:101 data:42"_s);
    agent.send(u"send 104 - 0 1 0"_s);
    QCOMPARE(manager.takeLine(u"code:"_s), u"code:104 data:"_s);

    // The message meant for each peer has been read above, so any code line still waiting would be
    // one delivered to the wrong kind.
    QVERIFY(agent.drain(300).filter(u"code:"_s).isEmpty());
    QVERIFY(manager.drain(0).filter(u"code:"_s).isEmpty());
    QVERIFY(monitor.drain(0).filter(u"code:"_s).isEmpty());
}

void TestClientRegistry::staleRowOfAKilledProcessIsRemoved()
{
    PeerProcess crashed;
    QString crashedSlot;
    QVERIFY(startClient(crashed, ClientManager, &crashedSlot));
    // A killed peer has no chance to unregister, so its row stays in the table with nobody reading
    // the slot.
    crashed.kill();

    // Sending to the dead row fails silently.
    TmdMailSlot own;
    QVERIFY(OpenOwnSlot(own, ClientManager));
    SendToClients(*m_store, msgTasksChanged, QString(), true, true, false);

    PeerProcess next;
    QString nextSlot;
    QVERIFY(startClient(next, ClientManager, &nextSlot));
    const auto rows = registry(*m_store);
    // The dead Manager's row has to be gone once the next one is up. This process opened a slot as
    // well, yet adds no row, because opening alone does not register it.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].first, nextSlot);
    QCOMPARE(rows[0].second, int(ClientManager));
}

void TestClientRegistry::restartedAgentKeepsOneRow()
{
    PeerProcess first;
    QVERIFY(startClient(first, ClientAgent));
    first.kill();
    // Proves that the kill left the row, so the single row found later is not just the result of
    // an empty table.
    QCOMPARE(registry(*m_store).size(), 1);

    PeerProcess second;
    QVERIFY(startClient(second, ClientAgent));
    const auto rows = registry(*m_store);
    QCOMPARE(rows.size(), 1);
    // The Agent's slot name is a fixed one, without a GUID, so a restarted Agent comes back under
    // the name already in the table and must not add a second row.
    QCOMPARE(rows[0].first, QString::fromLatin1(AgentSlotName));
    QCOMPARE(rows[0].second, int(ClientAgent));

    // Another program's cleaning keeps the live Agent's row.
    CleanClients(*m_store);
    QCOMPARE(registry(*m_store).size(), 1);
}

void TestClientRegistry::secondAgentCannotOpenItsSlot()
{
    PeerProcess agent;
    QVERIFY(startClient(agent, ClientAgent));
    // The flag file has to exist before the refused open, since the log entry checked below is
    // expected with it in place. It is removed again before the log is read.
    QFile(DebugFlagFile()).open(QIODevice::WriteOnly);
    TmdMailSlot mine;
    QVERIFY(!OpenOwnSlot(mine, ClientAgent));
    // Here the name must read empty after the refusal, while the unknown kind in ownSlotNames must
    // leave it as it was.
    QCOMPARE(OwnSlotName(), QString());
    QFile::remove(DebugFlagFile());
    QFile log(LogFile());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll()).contains(u";Ошибка.Mailslot already exists"_s));
}

void TestClientRegistry::unregisterRemovesOwnRowOnly()
{
    PeerProcess agent, manager;
    QVERIFY(startClient(agent, ClientAgent));
    QVERIFY(startClient(manager, ClientManager));
    manager.send(u"unregister"_s);
    // Waiting for the answer makes sure the row has been deleted before the table is read.
    QCOMPARE(manager.takeLine(u"unregistered"_s), u"unregistered"_s);
    const auto rows = registry(*m_store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].second, int(ClientAgent));
}

MSTOWLY_TEST_MAIN(TestClientRegistry)
#include "tst_clientregistry.moc"
