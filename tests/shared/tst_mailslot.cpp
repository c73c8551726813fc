/*
 * Checks mail slots: named local endpoints that take datagrams through a socket file, with a lock
 * file beside it, in MailSlotDirectory. A TmdMailSlot is given a name, then activated, and hands
 * each datagram to its handlers from the event loop, which is why the tests wait with QTRY macros
 * after a write. Writers use the free functions, which report failure by returning false, while a
 * failed activation throws. Where a second process is needed, a helper program serves a name and
 * reports by lines such as "ready", "error:" and "msg:".
 */
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include "PeerProcess.h"
#include "TestMain.h"
#include "shared/MailSlot.h"
#include "shared/MailSlotEndpoint.h"
#include "shared/Paths.h"
#include "shared/ProcessInfo.h"

using namespace Qt::StringLiterals;

namespace {

// Activates the slot and turns the outcome into a text: empty when it opened, otherwise the
// message of the EmdMailSlot thrown. Tests can so compare success and failure in the same way.
QString openError(TmdMailSlot& slot)
{
    try {
        slot.setActive(true);
        return {};
    } catch (const EmdMailSlot& error) {
        return error.text();
    }
}

// A slot of this process with its received texts and byte counts.
struct Receiver
{
    TmdMailSlot slot;
    QStringList texts;
    QList<QByteArray> bytes;

    // The handlers are connected before the slot opens, so that no datagram can come in
    // unrecorded. They hold this object's address, so it has to stay where it was built. A failed
    // activation throws out of the constructor.
    explicit Receiver(const QString& name)
    {
        QObject::connect(&slot, &TmdMailSlot::OnMessageAvail, [this](const QString& text) { texts << text; });
        QObject::connect(&slot, &TmdMailSlot::OnBinMessageAvail,
                         [this](const QByteArray& data) { bytes << data; });
        slot.setSlot(name);
        slot.setActive(true);
    }
};

} // namespace

class TestMailSlot final : public QObject
{
    Q_OBJECT

private slots:
    void nameIsServedOnce();
    void nameServedByAnotherProcess();
    void crashedServersNameIsServedAgain();
    void badNames_data();
    void badNames();
    void writingToAnUnservedNameFails();
    void datagramsArriveWholeAndInOrder();
    void zeroByteEndsTheText();
    void oversizedDatagramIsDroppedAndTheLoopGoesOn();
    void maxSizeDropsLargerDatagrams();
    void nameInOtherCaseDoesNotReopen();
    void changingMaxSizeReopens();
    void nameFollowsTheObjectNameUntilSet();
    void closingFromAHandler();
    void destroyingAnOpenSlotFreesTheName();
    void manyWritersLoseNothing();
    void frozenReceiverDoesNotHoldTheSender();
    void handlersNeverNest();
    void endpointsHaveTheStoresAccess();
};

void TestMailSlot::nameIsServedOnce()
{
    TmdMailSlot first;
    first.setSlot(u"Agent"_s);
    QCOMPARE(openError(first), QString());
    // "Agent" and "AGENT" count as one name, so the second slot is refused while the first is
    // open. The refusal leaves it inactive but usable: once the first closes, the same object
    // opens.
    TmdMailSlot second;
    second.setSlot(u"AGENT"_s);
    QCOMPARE(openError(second), u"Mailslot already exists"_s);
    QVERIFY(!second.Active());
    first.setActive(false);
    QCOMPARE(openError(second), QString());
}

void TestMailSlot::nameServedByAnotherProcess()
{
    PeerProcess peer;
    QVERIFY(peer.start(QStringLiteral(SLOTPEER_PATH), {u"serve"_s, u"shared-name"_s}));
    // The peer's "ready" line shows that it holds the name before this process tries to take it;
    // without that wait either side could win.
    QCOMPARE(peer.takeLine(u"ready"_s), u"ready"_s);
    TmdMailSlot mine;
    mine.setSlot(u"Shared-Name"_s);
    QCOMPARE(openError(mine), u"Mailslot already exists"_s);

    // The other way round: a second process cannot take a name this one serves.
    Receiver served(u"served-here"_s);
    PeerProcess second;
    QVERIFY(second.start(QStringLiteral(SLOTPEER_PATH), {u"serve"_s, u"SERVED-HERE"_s}));
    QCOMPARE(second.takeLine(u"error:"_s), u"error:Mailslot already exists"_s);

    peer.quit();
    // The same slot that was refused above opens once the peer has ended, so the refusal left
    // nothing behind in it.
    QCOMPARE(openError(mine), QString());
}

void TestMailSlot::crashedServersNameIsServedAgain()
{
    PeerProcess peer;
    QVERIFY(peer.start(QStringLiteral(SLOTPEER_PATH), {u"serve"_s, u"crashing"_s}));
    QCOMPARE(peer.takeLine(u"ready"_s), u"ready"_s);
    peer.kill(); // SIGKILL: the socket and lock files stay behind
    QVERIFY(QFile::exists(MailSlotDirectory() + u"crashing.sock"_s));
    // A socket file alone does not make a name served: with no process behind it the write fails.
    QVERIFY(!WriteMailSlotText(u"."_s, u"crashing"_s, u"to nobody"_s));

    // The new server has to take over both leftover files instead of reading them as a sign that
    // the name is in use.
    Receiver again(u"crashing"_s);
    QVERIFY(again.slot.Active());
    QVERIFY(WriteMailSlotText(u"."_s, u"crashing"_s, u"hello"_s));
    QTRY_COMPARE(again.texts, QStringList{u"hello"_s});
}

void TestMailSlot::badNames_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << u"."_s << QString();
    QTest::newRow("slash") << u"."_s << u"a/b"_s;
    QTest::newRow("backslash") << u"."_s << u"a\\b"_s;
    QTest::newRow("dot-dot") << u"."_s << u".."_s;
    QTest::newRow("line break") << u"."_s << u"a\nb"_s;
    // 201 characters is just over what a name may have.
    QTest::newRow("too long") << u"."_s << QString(201, u'x');
    // The name in this row is a good one, so it is the server that gets it refused.
    QTest::newRow("another computer") << u"far-away-host"_s << u"ok"_s;
}

// Both ends apply the same rule to names, but they report it differently: opening throws, writing
// returns false.
void TestMailSlot::badNames()
{
    QFETCH(QString, server);
    QFETCH(QString, name);
    TmdMailSlot slot;
    slot.setServer(server);
    slot.setSlot(name);
    QCOMPARE(openError(slot), u"Bad mailslot name"_s);
    QVERIFY(!WriteMailSlotText(server, name, u"x"_s));
}

void TestMailSlot::writingToAnUnservedNameFails()
{
    QVERIFY(!WriteMailSlotText(u"."_s, u"nobody-here"_s, u"hello"_s));
    // A failed write must not create the socket file, or the folder would fill with names that
    // nobody serves.
    QVERIFY(!QFile::exists(MailSlotDirectory() + u"nobody-here.sock"_s));
}

void TestMailSlot::datagramsArriveWholeAndInOrder()
{
    Receiver receiver(u"ordered"_s);
    QSignalSpy opened(&receiver.slot, &TmdMailSlot::OnOpen);
    // The writers use another case and both spellings of this computer, "." and "localhost", and
    // still reach the one receiver.
    QVERIFY(WriteMailSlotText(u"."_s, u"ORDERED"_s, u"первый"_s));
    QVERIFY(WriteMailSlotText(u"localhost"_s, u"ordered"_s, u"second"_s));
    QTRY_COMPARE(receiver.texts, (QStringList{u"первый"_s, u"second"_s}));
    QCOMPARE(receiver.bytes[0], u"первый"_s.toUtf8());
}

void TestMailSlot::zeroByteEndsTheText()
{
    Receiver receiver(u"zero"_s);
    // The length is given because the constructor would otherwise stop at the zero byte: 6
    // characters, the zero and 4 more make 11.
    const QByteArray data("103<:>\0tail", 11);
    QVERIFY(WriteMailSlot(u"."_s, u"zero"_s, data));
    QTRY_COMPARE(receiver.bytes.size(), 1);
    // The text handler gets only the 6 characters before the zero, the binary handler all 11
    // bytes. This check does not wait, so both handlers must have run by the time the bytes are
    // seen.
    QCOMPARE(receiver.texts, QStringList{u"103<:>"_s});
    QCOMPARE(receiver.bytes[0], data);
}

void TestMailSlot::oversizedDatagramIsDroppedAndTheLoopGoesOn()
{
    Receiver receiver(u"big"_s);
    // The write itself succeeds; the datagram is dropped on the receiving side, and the sender is
    // not told.
    QVERIFY(WriteMailSlot(u"."_s, u"big"_s, QByteArray(TmdMailSlot::MaxDatagramSize + 1, 'x')));
    QVERIFY(WriteMailSlot(u"."_s, u"big"_s, QByteArray(TmdMailSlot::MaxDatagramSize, 'y')));
    QVERIFY(WriteMailSlotText(u"."_s, u"big"_s, u"after"_s));
    // Three were sent and two arrive: the one of exactly MaxDatagramSize bytes, which is still
    // allowed, and "after", which shows that reading went on past the dropped one.
    QTRY_COMPARE(receiver.texts.size(), 2);
    QCOMPARE(receiver.bytes[0].size(), TmdMailSlot::MaxDatagramSize);
    QCOMPARE(receiver.texts[1], u"after"_s);
}

void TestMailSlot::maxSizeDropsLargerDatagrams()
{
    Receiver receiver(u"limited"_s);
    receiver.slot.setMaxSize(4);
    // The limit is inclusive and counts bytes: with 4 set, "12345" is dropped although its write
    // succeeds, and "1234" gets through.
    QVERIFY(WriteMailSlotText(u"."_s, u"limited"_s, u"12345"_s));
    QVERIFY(WriteMailSlotText(u"."_s, u"limited"_s, u"1234"_s));
    QTRY_COMPARE(receiver.texts, QStringList{u"1234"_s});
}

void TestMailSlot::nameInOtherCaseDoesNotReopen()
{
    Receiver receiver(u"Case"_s);
    QSignalSpy closed(&receiver.slot, &TmdMailSlot::OnClose);
    // A name that differs only in case is the same name, so the slot stays open and also keeps the
    // spelling it had. Setting the server it already has is no change either.
    receiver.slot.setSlot(u"CASE"_s);
    QCOMPARE(closed.size(), 0);
    QCOMPARE(receiver.slot.Slot(), u"Case"_s);
    receiver.slot.setServer(u"."_s);
    QCOMPARE(closed.size(), 0);
}

void TestMailSlot::changingMaxSizeReopens()
{
    Receiver receiver(u"reopen"_s);
    QSignalSpy closed(&receiver.slot, &TmdMailSlot::OnClose);
    QSignalSpy opened(&receiver.slot, &TmdMailSlot::OnOpen);
    // The spies were attached after the receiver had opened, so they count only what the setters
    // cause: one close and one open for the new size, then a second close for the new name.
    receiver.slot.setMaxSize(100);
    QCOMPARE(closed.size(), 1);
    QCOMPARE(opened.size(), 1);
    receiver.slot.setSlot(u"renamed"_s);
    QCOMPARE(closed.size(), 2);
    // After the rename the old name must be gone at once, while the new one already takes writes
    // without another setActive.
    QVERIFY(!WriteMailSlotText(u"."_s, u"reopen"_s, u"old name"_s));
    QVERIFY(WriteMailSlotText(u"."_s, u"renamed"_s, u"new name"_s));
    QTRY_COMPARE(receiver.texts, QStringList{u"new name"_s});
}

void TestMailSlot::nameFollowsTheObjectNameUntilSet()
{
    TmdMailSlot slot;
    // With neither name set, Slot gives a default. It then follows the object name until setSlot
    // is called, after which a new object name no longer changes it.
    QCOMPARE(slot.Slot(), u"mdMailSlot1"_s);
    QCOMPARE(slot.Server(), u"."_s);
    QCOMPARE(slot.MaxSize(), 0u);
    QVERIFY(!slot.Active());
    slot.setObjectName(u"mdMailSlot"_s);
    QCOMPARE(slot.Slot(), u"mdMailSlot"_s);
    slot.setSlot(u"explicit"_s);
    slot.setObjectName(u"other"_s);
    QCOMPARE(slot.Slot(), u"explicit"_s);
}

void TestMailSlot::closingFromAHandler()
{
    TmdMailSlot slot;
    QStringList texts;
    QObject::connect(&slot, &TmdMailSlot::OnMessageAvail, [&](const QString& text) {
        texts << text;
        // The slot is closed while it is still delivering a message, so its reading code has to
        // cope with the socket going away under it.
        slot.setActive(false);
    });
    slot.setSlot(u"self-closing"_s);
    slot.setActive(true);
    QVERIFY(WriteMailSlotText(u"."_s, u"self-closing"_s, u"one"_s));
    QTRY_VERIFY(!slot.Active());
    QCOMPARE(texts, QStringList{u"one"_s});
    QVERIFY(!WriteMailSlotText(u"."_s, u"self-closing"_s, u"two"_s));
    // The connection outlives the close, so the reopened slot delivers "three" to the same
    // handler, which then closes it again.
    slot.setActive(true);
    QVERIFY(WriteMailSlotText(u"."_s, u"self-closing"_s, u"three"_s));
    QTRY_COMPARE(texts, (QStringList{u"one"_s, u"three"_s}));
}

void TestMailSlot::destroyingAnOpenSlotFreesTheName()
{
    {
        Receiver receiver(u"short-lived"_s);
        QVERIFY(WriteMailSlotText(u"."_s, u"short-lived"_s, u"pending"_s)); // may still be queued
    }
    // An orderly end removes both files, unlike a killed process, which leaves them in place.
    QVERIFY(!QFile::exists(MailSlotDirectory() + u"short-lived.sock"_s));
    QVERIFY(!QFile::exists(MailSlotDirectory() + u"short-lived.lock"_s));
    Receiver again(u"short-lived"_s);
    QVERIFY(again.slot.Active());
    // Gives a datagram that had outlived the first slot the chance to arrive; "pending" must have
    // gone with the old socket.
    QCoreApplication::processEvents();
    QVERIFY(again.texts.isEmpty());
}

void TestMailSlot::manyWritersLoseNothing()
{
    Receiver receiver(u"busy"_s);
    constexpr int writers = 4;
    constexpr int each = 100;
    std::vector<std::thread> threads;
    std::atomic<int> failed = 0;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([w, &failed] {
            for (int i = 0; i < each; ++i) {
                // A send never waits: one that finds the receiver's queue full says so, and this
                // writer sends it again.
                int attempts = 0;
                // 10000 attempts with pauses of at least 100 microseconds give a message a second
                // or more before it is counted as failed.
                while (!WriteMailSlotText(u"."_s, u"busy"_s, u"%1:%2"_s.arg(w).arg(i)))
                    if (++attempts == 10000) {
                        ++failed;
                        break;
                    } else {
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    }
            }
        });
    // The wait has to come before the joins: this thread's event loop is what empties the queue,
    // and writers blocked on a full one would never finish. Failures are added in so that a lost
    // send ends the wait at 4 * 100 = 400 instead of running into the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.texts.size() + failed.load(), writers * each, 20000);
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(failed.load(), 0);
    for (int w = 0; w < writers; ++w) {
        // Order is promised for each writer only, since the threads mix freely, so each writer's
        // texts are picked out by their prefix first.
        const QStringList mine = receiver.texts.filter(QRegularExpression(u"^%1:"_s.arg(w)));
        QCOMPARE(mine.size(), each);
        for (int i = 0; i < each; ++i)
            QCOMPARE(mine[i], u"%1:%2"_s.arg(w).arg(i)); // in order of writing
    }
}

void TestMailSlot::frozenReceiverDoesNotHoldTheSender()
{
    // With the debug flag on, a refused send leaves a line in the log, which is checked further
    // down.
    QFile(DebugFlagFile()).open(QIODevice::WriteOnly);
    PeerProcess peer;
    QVERIFY(peer.start(QStringLiteral(SLOTPEER_PATH), {u"serve"_s, u"frozen"_s}));
    QCOMPARE(peer.takeLine(u"ready"_s), u"ready"_s);
    const pid_t pid = pid_t(peer.process().processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0); // serves its name, takes nothing
    // A busy machine may let it read on for a moment before the stop takes hold.
    const auto stopped = [pid] {
        const auto stat = ReadProcessStat(pid);
        return stat && stat->state == 'T';
    };
    QTRY_VERIFY(stopped());

    QElapsedTimer timer;
    timer.start();
    int accepted = 0;
    // Each text is its own number, so the order can be checked later. The loop ends at the first
    // refusal, or at 1000 if the queue never fills.
    while (accepted < 1000 && WriteMailSlotText(u"."_s, u"frozen"_s, QString::number(accepted)))
        ++accepted;
    QVERIFY2(accepted < 1000, "the receiver's queue never filled");
    // The send that ended the loop above was the first refusal, so counting starts at one, and 20
    // more make 21.
    int refused = 1;
    for (int i = 0; i < 20; ++i)
        refused += WriteMailSlotText(u"."_s, u"frozen"_s, u"late"_s) ? 0 : 1;
    QCOMPARE(refused, 21);
    // A sender that waited for the receiver would spend a second on each refused datagram.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(u"%1 ms"_s.arg(timer.elapsed())));
    QFile log(LogFile());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll()).contains(u"Слот frozen не принимает сообщения"_s));
    QFile::remove(DebugFlagFile());

    // Once it reads again, it gets what was accepted, in order, and nothing that was refused.
    QCOMPARE(::kill(pid, SIGCONT), 0);
    // With accepted at 3, say, the peer must report msg:0, msg:1 and msg:2. A "late" text after
    // those would mean that a send reported as refused was delivered all the same.
    for (int i = 0; i < accepted; ++i)
        QCOMPARE(peer.takeLine(u"msg:"_s), u"msg:%1"_s.arg(i));
    QVERIFY(peer.drain(200).filter(u"msg:"_s).isEmpty());
    peer.quit();
}

void TestMailSlot::handlersNeverNest()
{
    TmdMailSlot slot;
    QStringList events;
    int depth = 0;
    int deepest = 0;
    QObject::connect(&slot, &TmdMailSlot::OnMessageAvail, [&](const QString& text) {
        // Counts how many handler calls are active at once; a nested call would raise the deepest
        // value to 2.
        deepest = std::max(deepest, ++depth);
        events << u"begin "_s + text;
        if (text == u"first"_s) {
            // A modal box: its event loop runs while more messages come in.
            WriteMailSlotText(u"."_s, u"modal"_s, u"second"_s);
            WriteMailSlotText(u"."_s, u"modal"_s, u"third"_s);
            // The nested loop runs for half a second with two datagrams waiting, long enough for
            // the slot to deliver them into the running handler if it allowed that.
            QEventLoop loop;
            QTimer::singleShot(500, &loop, &QEventLoop::quit);
            loop.exec();
        }
        events << u"end "_s + text;
        --depth;
    });
    slot.setSlot(u"modal"_s);
    slot.setActive(true);
    QVERIFY(WriteMailSlotText(u"."_s, u"modal"_s, u"first"_s));
    QTRY_COMPARE(events.size(), 6);
    // Three messages give a begin and an end each. With nesting, "begin second" would stand before
    // "end first"; here the later two wait until the first handler has returned.
    QCOMPARE(events, (QStringList{u"begin first"_s, u"end first"_s, u"begin second"_s, u"end second"_s,
                                  u"begin third"_s, u"end third"_s}));
    QCOMPARE(deepest, 1);
}

void TestMailSlot::endpointsHaveTheStoresAccess()
{
    // This umask takes away all group rights, so a plain creation with 0660 would come out as
    // 0600. The slot has to set the modes itself.
    const mode_t umask = ::umask(077); // the tightest a user may have
    Receiver receiver(u"guarded"_s);
    ::umask(umask);
    const QFileInfo folder(MailSlotDirectory());
    QCOMPARE(folder.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    const QFileInfo socket(MailSlotDirectory() + u"guarded.sock"_s);
    QVERIFY(socket.exists());
    QCOMPARE(socket.permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());

    // Exactly the store's modes, whatever the umask: the group's programs write to the sockets and
    // take the lock files, and what is made in the folder takes its group.
    const auto modeOf = [](const QString& path) {
        struct stat info
        {
        };
        // The mask 07777 keeps the setgid bit, which 0777 would lose. A path that cannot be read
        // gives 0, which matches none of the expected modes.
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    // 02770 is the setgid bit plus full rights for owner and group; the bit makes new files take
    // the folder's group.
    QCOMPARE(modeOf(MailSlotDirectory()), 02770u);
    QCOMPARE(modeOf(MailSlotDirectory() + u"guarded.sock"_s), 0660u);
    QCOMPARE(modeOf(MailSlotDirectory() + u"guarded.lock"_s), 0660u);
}

MSTOWLY_TEST_MAIN(TestMailSlot)
#include "tst_mailslot.moc"
