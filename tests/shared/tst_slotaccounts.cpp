/*
 * Checks with real accounts who can reach the mail slots and the store, by the owner, group and
 * mode of the files. main() makes a temporary place open to all accounts and points
 * MSTOWLY_DATA_DIR at a folder in it that doesn't exist yet. initTestCase() then sets up the
 * accounts, copies the peer program and lays down the store, and the later tests depend on all of
 * that. They run the peer under another account through startPeer() and compare its printed lines
 * with what this process, as root, sees. Without root the tests are skipped.
 */
#include <grp.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <QTest>

#include "PeerProcess.h"
#include "helpers/TestAccounts.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/MailSlot.h"
#include "shared/MailSlotEndpoint.h"
#include "shared/Paths.h"
#include "shared/SlotMessages.h"
#include "shared/Store.h"
#include "shared/StoreInstaller.h"

using namespace Qt::StringLiterals;
using TestAccounts::Account;

namespace {

// Mode 0 stands for a file that can't be examined. An existing file has its type bits set, so 0
// can't be confused with a file that merely grants no permissions.
struct stat statOf(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_mode = 0;
    return info;
}

// A missing group gives gid_t(-1). chown takes that value as "leave unchanged", so no file carries
// it and a comparison with it fails.
gid_t dataGroup()
{
    const group* users = ::getgrnam(DataGroupName);
    return users ? users->gr_gid : gid_t(-1);
}

} // namespace

// A root Agent and the desktop users in the data folder's group share slots and the store; other
// accounts reach neither. The data folder is made by this test program, as root, the way the Agent
// or mstinitdb makes it on a new machine.
class TestSlotAccounts final : public QObject
{
    Q_OBJECT

public:
    // The place has to exist already and be passable for all the accounts; main() makes it, and it
    // is removed there after the tests.
    explicit TestSlotAccounts(QString place)
        : m_place(std::move(place))
    {
    }

private slots:
    void initTestCase();
    void dataFolderBelongsToTheGroup();
    void memberAndRootExchangeMessages();
    void outsiderIsRefused_data();
    void outsiderIsRefused();
    void usersOwnDataFolder();

private:
    // Runs the peer as `account`.
    bool startPeer(PeerProcess& peer, const Account& account, const QStringList& args,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        // setpriv takes on the account's identity and then runs the peer, so the peer has no
        // moment as root. The default environment is this process's own, and with it the shared
        // data folder.
        return peer.start(u"setpriv"_s, account.command(m_peer, args), env);
    }

    QString m_place; // every account passes through it
    // A copy within m_place, as the accounts may have no way into the build folder.
    QString m_peer;
    Account m_member;
    Account m_outsider;
};

void TestSlotAccounts::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("making the accounts takes root");
    QVERIFY(TestAccounts::ensureDataGroup());
    m_member = TestAccounts::ensureUser(TestAccounts::MemberName, true);
    m_outsider = TestAccounts::ensureUser(TestAccounts::OutsiderName, false);
    QVERIFY(m_member.valid());
    QVERIFY(m_outsider.valid());
    m_peer = m_place + u"/slotpeer"_s;
    QVERIFY(TestAccounts::copyForAll(QStringLiteral(SLOTPEER_PATH), m_peer));
    // Owner and modes are what the tests look at, so a folder left from elsewhere would make their
    // results meaningless.
    QVERIFY(!QFileInfo::exists(qEnvironmentVariable("MSTOWLY_DATA_DIR"))); // made from here on, by root
    QCOMPARE(LayDownStore(DatabaseFile()), LayDownResult::Created);
}

void TestSlotAccounts::dataFolderBelongsToTheGroup()
{
    const struct stat folder = statOf(DataDir());
    QCOMPARE(folder.st_gid, dataGroup());
    // 02770 is full access for owner and group, none for others, plus the set-group-ID bit, which
    // makes new files take the folder's group whoever creates them. The mask 07777 keeps that bit
    // in the comparison; the 0777 used for files leaves it out.
    QCOMPARE(folder.st_mode & 07777, 02770u);
    const struct stat store = statOf(DatabaseFile());
    QCOMPARE(store.st_gid, dataGroup());
    QCOMPARE(store.st_mode & 0777, 0660u);

    TmdMailSlot slot;
    // The capitals are deliberate: the files are looked for below as root-made, in lower case.
    slot.setSlot(u"Root-Made"_s);
    slot.setActive(true);
    const struct stat slotFolder = statOf(MailSlotDirectory());
    QCOMPARE(slotFolder.st_gid, dataGroup());
    QCOMPARE(slotFolder.st_mode & 07777, 02770u);
    for (const QString& file : {u"root-made.sock"_s, u"root-made.lock"_s}) {
        const struct stat made = statOf(MailSlotDirectory() + file);
        QVERIFY2(made.st_mode != 0, qPrintable(file));
        QCOMPARE(made.st_gid, dataGroup());
        QCOMPARE(made.st_mode & 0777, 0660u);
    }
}

void TestSlotAccounts::memberAndRootExchangeMessages()
{
    // The root side serves first, as an Agent started at boot does: it made slots/.
    TmdMailSlot agent;
    QStringList received;
    QObject::connect(&agent, &TmdMailSlot::OnMessageAvail, [&](const QString& text) { received << text; });
    QVERIFY(OpenOwnSlot(agent, ClientAgent));
    Store store(DatabaseFile());
    // Enters the Agent in the store, where the member will look for its slot.
    RegisterClient(store, ClientAgent);

    PeerProcess member;
    QVERIFY(startPeer(member, m_member, {u"client"_s, QString::number(ClientManager)}));
    const QString slotLine = member.takeLine(u"slot:"_s);
    QVERIFY2(slotLine.startsWith(u"slot:Manager_"_s), qPrintable(member.drain(200).join(u'\n')));
    // Cuts off the five characters of "slot:" and keeps the name, which begins with Manager_.
    const QString memberSlot = slotLine.mid(5);
    const struct stat socket = statOf(MailSlotDirectory() + memberSlot.toLower() + u".sock"_s);
    QCOMPARE(socket.st_uid, m_member.uid);
    // The socket must have the data group, not the member's own: connecting to it takes write
    // permission, which the other members get through the group.
    QCOMPARE(socket.st_gid, dataGroup());

    // Member to root, through the registry the member read from the store.
    member.send(u"send %1 - 1 0 0"_s.arg(msgTasksChanged));
    QCOMPARE(member.takeLine(u"sent"_s), u"sent"_s);
    // The peer's "sent" says only that the message has left. It arrives through this process's
    // event loop, which QTRY_COMPARE keeps running while it waits.
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(ParseSlotMessage(received[0]).code, int(msgTasksChanged));

    // Root to member.
    QVERIFY(SendSlotMessage(memberSlot, msgNextTasksChanged, QString()));
    QCOMPARE(member.takeLine(u"code:"_s), u"code:%1 data:"_s.arg(msgNextTasksChanged));

    member.send(u"unregister"_s);
    QCOMPARE(member.takeLine(u"unregistered"_s), u"unregistered"_s);
    member.quit();
    // The store is shared with the tests that follow, so the Agent's entry is taken out again.
    UnregisterClient(store);
}

void TestSlotAccounts::outsiderIsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("answer");
    QTest::newRow("serve a slot") << QStringList{u"serve"_s, u"outsider"_s}
                                  << u"error:Cannot open mailslot"_s;
    QTest::newRow("write to root's slot")
        << QStringList{u"write"_s, u"root-served"_s, u"hello"_s} << u"failed"_s;
    // Told what keeps it out and what lets it in, not that the store is missing.
    QTest::newRow("open the store")
        << QStringList{u"client"_s, QString::number(ClientManager)}
        << u"error:store Нет доступа к базе данных "_s + DatabaseFile() +
               u": пользователь mstowly-outsider не входит в группу mstowly или еще не "
               u"входил в систему заново после добавления в нее. Добавьте его командой "
               u"sudo usermod -aG mstowly mstowly-outsider и войдите в систему заново."_s;
}

void TestSlotAccounts::outsiderIsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, answer);
    TmdMailSlot served;
    QStringList received;
    QObject::connect(&served, &TmdMailSlot::OnMessageAvail, [&](const QString& text) { received << text; });
    // Served in each row, so that the write is refused for lack of access and not because there is
    // no such slot.
    served.setSlot(u"root-served"_s);
    served.setActive(true);

    PeerProcess outsider;
    QVERIFY(startPeer(outsider, m_outsider, args));
    QVERIFY2(outsider.takeLine(answer).startsWith(answer), qPrintable(outsider.drain(200).join(u'\n')));
    QVERIFY(outsider.waitForExit());
    // Gives a message that slipped through time to arrive; without the wait the empty list would
    // prove little.
    QTest::qWait(100);
    QVERIFY(received.isEmpty());
}

void TestSlotAccounts::usersOwnDataFolder()
{
    // A user who runs the system alone keeps a data folder of their own, in their own group.
    const QString home = m_place + u"/outsider-home"_s;
    QVERIFY(QDir().mkpath(home));
    // mkpath() made the folder as root, so it is handed over; otherwise the outsider couldn't
    // create data inside it.
    QCOMPARE(::chown(QFile::encodeName(home).constData(), m_outsider.uid, m_outsider.gid), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the peer's copy of the environment changes. This process keeps the shared folder, so
    // the checks below spell out the paths instead of asking DataDir().
    env.insert(u"MSTOWLY_DATA_DIR"_s, home + u"/data"_s);

    PeerProcess peer;
    QVERIFY(startPeer(peer, m_outsider, {u"serve"_s, u"own"_s}, env));
    QVERIFY2(peer.takeLine(u"ready"_s) == u"ready"_s, qPrintable(peer.drain(200).join(u'\n')));
    for (const QString& folder : {home + u"/data"_s, home + u"/data/slots"_s}) {
        const struct stat made = statOf(folder);
        QCOMPARE(made.st_uid, m_outsider.uid);
        // The outsider isn't in the data group and can't give files to it, so the account's own
        // group is expected, with the same modes as in the shared folder.
        QCOMPARE(made.st_gid, m_outsider.gid);
        QCOMPARE(made.st_mode & 07777, 02770u);
    }
    const struct stat socket = statOf(home + u"/data/slots/own.sock"_s);
    QCOMPARE(socket.st_mode & 0777, 0660u);
    peer.quit();
}

// The data folder does not exist yet when the test starts: the program makes it.
int main(int argc, char* argv[])
{
    QTemporaryDir place;
    if (!place.isValid() || !TestAccounts::openForAll(place.path()))
        return 99;
    // Set before the tests start, so that path lookups here and the child processes agree on the
    // folder.
    qputenv("MSTOWLY_DATA_DIR", (place.path() + u"/data"_s).toUtf8());
    QCoreApplication app(argc, argv);
    TestSlotAccounts test(place.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_slotaccounts.moc"
