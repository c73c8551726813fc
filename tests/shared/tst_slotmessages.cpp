/*
 * Tests how slot messages are composed, parsed and filtered, from plain text up to datagrams sent
 * through a real slot. A message is a code, its data and a GUID with a separator between them.
 * ParseSlotMessage() gives the code and data, where code 0 means nothing to act on, and
 * SlotMessageReceiver also turns repeats and codes outside its set into 0. Fixed examples come
 * first and random input last, with fixed seeds so that a failing input comes up again.
 */
#include <QRandomGenerator>
#include <QTest>

#include "TestMain.h"
#include "shared/MailSlot.h"
#include "shared/SlotMessages.h"

using namespace Qt::StringLiterals;

class TestSlotMessages final : public QObject
{
    Q_OBJECT

private slots:
    void composedLayout();
    void parse_data();
    void parse();
    void repeatedDeliveryIsProcessedOnce();
    void unhandledCodesAreIgnored();
    void arbitraryTextNeverCrashesNorActs();
    void arbitraryDatagramsThroughARealSlot();
};

void TestSlotMessages::composedLayout()
{
    const QString text = ComposeSlotMessage(msgTasksChanged, QString());
    // Three digits, two separators of three characters and a GUID of 38 with its braces: 3 + 6 +
    // 38 = 47.
    QCOMPARE(text.size(), 47);
    QVERIFY(text.startsWith(u"103<:><:>{"_s));
    QVERIFY(text.endsWith(u"}"_s));
    QVERIFY(ComposeSlotMessage(msgTasksChanged, QString()) != text); // a GUID per message
    const SlotMessage parsed = ParseSlotMessage(ComposeSlotMessage(msgStopTask, u"{A-B}"_s));
    QCOMPARE(parsed.code, 102);
    QCOMPARE(parsed.data, u"{A-B}"_s);
}

// A bad code becomes 0 without spoiling the data, so "10x" still yields "data". Blanks are skipped
// before the code but not after it, and 99999999999 gives 0 because it doesn't fit an int. The
// data ends at the next separator or at a line break, whichever comes first.
void TestSlotMessages::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("data");
    QTest::newRow("run task") << u"101<:>42<:>{GUID}"_s << 101 << u"42"_s;
    QTest::newRow("empty data") << u"104<:><:>{GUID}"_s << 104 << QString();
    // Without a separator the whole text is read as the code, so 108 alone is valid while "hello"
    // gives 0.
    QTest::newRow("digits alone") << u"108"_s << 108 << QString();
    QTest::newRow("no separator, no digits") << u"hello"_s << 0 << QString();
    QTest::newRow("empty") << QString() << 0 << QString();
    QTest::newRow("code not a number") << u"10x<:>data<:>g"_s << 0 << u"data"_s;
    QTest::newRow("blank before code") << u" 101<:>1<:>g"_s << 101 << u"1"_s;
    QTest::newRow("blank after code") << u"101 <:>1<:>g"_s << 0 << u"1"_s;
    QTest::newRow("too large for a code") << u"99999999999<:>1"_s << 0 << u"1"_s;
    QTest::newRow("line break in data ends it") << u"101<:>4\r\n2<:>g"_s << 101 << u"4"_s;
    QTest::newRow("lone separator") << u"<:>"_s << 0 << QString();
    QTest::newRow("separator case-sensitive text") << u"105<;>x"_s << 0 << QString();
}

void TestSlotMessages::parse()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, data);
    const SlotMessage message = ParseSlotMessage(text);
    QCOMPARE(message.code, code);
    QCOMPARE(message.data, data);
}

void TestSlotMessages::repeatedDeliveryIsProcessedOnce()
{
    // Both codes used below have to be in this set, or a 0 could come from the filter instead of
    // the repeat check.
    SlotMessageReceiver receiver({msgRunTaskNow, msgTasksChanged});
    const QString once = ComposeSlotMessage(msgTasksChanged, QString());
    QCOMPARE(receiver.receive(once).code, 103);
    QCOMPARE(receiver.receive(once).code, 0);             // the same datagram again
    QCOMPARE(receiver.receive(once + u"\r\n"_s).code, 0); // differs only in blanks
    // Code and data are the same as before; the new GUID alone makes this a different message.
    QCOMPARE(receiver.receive(ComposeSlotMessage(msgTasksChanged, QString())).code, 103); // a second send
    QCOMPARE(receiver.receive(once).code, 103); // only the last message counts as a repeat
    QCOMPARE(receiver.lastSlotMessage(), once);
}

void TestSlotMessages::unhandledCodesAreIgnored()
{
    SlotMessageReceiver monitor({msgTaskStarted, msgNoTasksRunning});
    // A well-formed message whose code isn't in the set gives the same 0 as unreadable text, so a
    // caller needs only one check.
    QCOMPARE(monitor.receive(ComposeSlotMessage(msgRunTaskNow, u"5"_s)).code, 0);
    QCOMPARE(monitor.receive(ComposeSlotMessage(msgTaskStarted, QString())).code, 107);
    QCOMPARE(monitor.receive(u"0<:><:>"_s).code, 0);
}

void TestSlotMessages::arbitraryTextNeverCrashesNorActs()
{
    const QSet<int> handled = {msgRunTaskNow, msgStopTask, msgTasksChanged, msgSysvarsChanged};
    SlotMessageReceiver receiver(handled);
    QRandomGenerator random(20261215);
    // Made mostly of digits, separator characters and blanks, so that near-messages turn up often,
    // with a few letters of two scripts and a control character added.
    const QString alphabet = u"0123456789<:>\r\n \t{}-ABCабв\u0001"_s;
    for (int i = 0; i < 20000; ++i) {
        QString text;
        // Gives 0 to 63 characters, so empty texts are tried too.
        const int length = int(random.bounded(64));
        for (int c = 0; c < length; ++c)
            text += alphabet[random.bounded(int(alphabet.size()))];
        const SlotMessage message = receiver.receive(text);
        QVERIFY(message.code == 0 || handled.contains(message.code));
    }
}

void TestSlotMessages::arbitraryDatagramsThroughARealSlot()
{
    TmdMailSlot slot;
    const QSet<int> handled = {msgRunTaskNow, msgStopTask, msgTasksChanged, msgSysvarsChanged};
    SlotMessageReceiver receiver(handled);
    QList<SlotMessage> acted;
    int received = 0;
    // Counts each delivered text but keeps only those that passed the receiver; the two are
    // checked separately at the end.
    QObject::connect(&slot, &TmdMailSlot::OnMessageAvail, [&](const QString& text) {
        ++received;
        const SlotMessage message = receiver.receive(text);
        if (message.code != 0)
            acted << message;
    });
    slot.setSlot(u"fuzzed"_s);
    slot.setActive(true);

    QRandomGenerator random(7);
    // Sizes from nothing to 200000 bytes, with a neighbouring pair at 65532 and 65533, and bytes
    // that aren't valid UTF-8. The length 3 is passed because that literal ends in a zero byte,
    // which would otherwise cut it off. The last one has the handled code 102, so it may rightly
    // be acted on.
    QList<QByteArray> datagrams = {QByteArray(),
                                   QByteArray(1, '\0'),
                                   QByteArray(65532, '\0'),
                                   QByteArray(65533, '7'),
                                   QByteArray(200000, 'x'),
                                   QByteArray("\xff\xfe\x00", 3),
                                   QByteArray("102<:>") + QByteArray(65000, '{')};
    for (int i = 0; i < 300; ++i) {
        QByteArray bytes(int(random.bounded(300)), Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random.bounded(256));
        datagrams << bytes;
    }
    int sent = 0;
    for (const QByteArray& datagram : datagrams)
        sent += WriteMailSlot(u"."_s, u"fuzzed"_s, datagram) ? 1 : 0;
    // Then one real message: it must still get through, and be the only thing acted on. Sends never
    // wait for a full queue, so it is sent again until the slot has room for it.
    QVERIFY(QTest::qWaitFor([] {
        return WriteMailSlotText(u"."_s, u"fuzzed"_s, ComposeSlotMessage(msgSysvarsChanged, QString()));
    }));
    QTRY_VERIFY(!acted.isEmpty() && acted.last().code == msgSysvarsChanged);
    for (const SlotMessage& message : acted)
        QVERIFY(handled.contains(message.code));
    // Nothing may be delivered twice: at most the accepted datagrams and the one real message.
    QVERIFY(received <= sent + 1);
}

MSTOWLY_TEST_MAIN(TestSlotMessages)
#include "tst_slotmessages.moc"
