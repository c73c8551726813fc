/*
 * Checks that a task draft keeps edits to itself until Save and that Save then writes all of them
 * or none. Each test edits a draft of one command-list task and afterwards reads the tables with
 * plain SQL, past the draft. The failing saves are brought about by a trigger that refuses an
 * insert, or by deleting rows behind the draft's back after it was made.
 */
#include <QFile>
#include <QTest>

#include "TestMain.h"
#include "manager/data/DataModule.h"
#include "manager/data/TaskDraft.h"
#include "shared/Paths.h"
#include "shared/PasswordCodec.h"
#include "shared/StoreError.h"
#include "shared/StoreInstaller.h"

using namespace Qt::StringLiterals;

// The editor's staged copy of a task: its settings and their lists are written only by Save,
// all of it or nothing.
class TestTaskDraft final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void passwordsAreWrittenOnlyWhenTyped();
    void listsAreWrittenAsEdited();
    void failedSaveWritesNothing();
    void draftNotSavedLeavesTheStore();
    void taskDeletedMeanwhileIsNotSaved();
    void unchangedTextsStayByteForByte();
    void changedElsewhereIsNotSaved_data();
    void changedElsewhereIsNotSaved();

private:
    // Reads one value straight from the store. The query must name its column v and use :id for
    // the task. A missing row and an empty value both come back as an empty string, so comparing
    // with QString() does not tell them apart.
    QString stored(const QString& sql)
    {
        const auto row = m_dm->store().queryOne(sql, {{u"id"_s, m_id}});
        return row ? row->text(u"v"_s) : QString();
    }
    // Names of the task's commands as stored, by sort and then by id. The join hides entries whose
    // settings row is gone, so tests about such entries query commandsdetails directly.
    QStringList commands()
    {
        QStringList names;
        for (const StoreRow& row : m_dm->store().query(u"SELECT d.name, d.sort FROM commandsdetails d JOIN "
                                                       u"taskcommands c ON c.id = d.idtaskcommands "
                                                       "WHERE c.idtask = :id ORDER BY d.sort, d.id"_s,
                                                       {{u"id"_s, m_id}}))
            names << row.text(u"name"_s);
        return names;
    }
    // Adds a command past the draft. The task's taskcommands row must exist, since the result of
    // the lookup is used unchecked. Tests call this before they make the draft, so the entry is
    // part of what the editing starts from.
    void addCommand(const QString& name, int sort)
    {
        const qint64 settings =
            m_dm->store()
                .queryOne(u"SELECT id FROM taskcommands WHERE idtask = :id"_s, {{u"id"_s, m_id}})
                ->integer(u"id"_s);
        m_dm->store().insert(u"commandsdetails"_s,
                             {{u"idtaskcommands"_s, settings}, {u"name"_s, name}, {u"sort"_s, sort}});
    }

    std::unique_ptr<TDM> m_dm;
    // The task made by init; the helpers above and the tests' queries all refer to it.
    qint64 m_id = 0;
};

void TestTaskDraft::init()
{
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
    // Kind 4 is a command list.
    m_id = m_dm->AppendTask(1, {{u"name"_s, u"Команды"_s}, {u"isgroup"_s, false}, {u"typetask"_s, 4}});
}

void TestTaskDraft::cleanup()
{
    m_dm.reset();
}

void TestTaskDraft::passwordsAreWrittenOnlyWhenTyped()
{
    // A password that cannot be decoded here (another key wrote it) must survive an edit of
    // something else; a typed one is stored encoded, never in the clear.
    m_dm->store().execute(
        u"UPDATE taskcommands SET SQL_Pass = 'not-a-valid-code', SQL_User = 'sa' WHERE idtask = :id"_s,
        {{u"id"_s, m_id}});
    // This password is encoded with the local key, so the draft can show it decoded.
    m_dm->store().execute(u"UPDATE tasksendreport SET MailPassword = :p WHERE idtask = :id"_s,
                          {{u"p"_s, EncodePassword(u"old secret"_s)}, {u"id"_s, m_id}});
    {
        TaskDraft draft(*m_dm, m_id);
        QCOMPARE(draft.Settings(u"tasksendreport"_s).Value(u"MailPassword"_s).toString(), u"old secret"_s);
        // The change is in the same row as the unreadable password, so that row is really written
        // and SQL_Pass has to be left out of it.
        draft.Settings(u"taskcommands"_s).SetValue(u"SQL_User"_s, u"backup"_s);
        draft.Settings(u"tasksendreport"_s).SetValue(u"MailPassword"_s, u"new secret"_s);
        draft.Save();
    }
    QCOMPARE(stored(u"SELECT SQL_Pass AS v FROM taskcommands WHERE idtask = :id"_s), u"not-a-valid-code"_s);
    QCOMPARE(stored(u"SELECT SQL_User AS v FROM taskcommands WHERE idtask = :id"_s), u"backup"_s);
    const QString mail = stored(u"SELECT MailPassword AS v FROM tasksendreport WHERE idtask = :id"_s);
    QVERIFY(!mail.contains(u"new secret"_s));
    // The stored text is checked by decoding it, so the test does not depend on what the encoded
    // form looks like.
    QCOMPARE(DecodePassword(mail), u"new secret"_s);
}

void TestTaskDraft::listsAreWrittenAsEdited()
{
    addCommand(u"первая"_s, 1);
    addCommand(u"вторая"_s, 2);
    addCommand(u"третья"_s, 3);
    TaskDraft draft(*m_dm, m_id);
    // This is a list of its own. Changes to it reach the draft only through SetDetails.
    QList<StagedRow> rows = draft.Details(u"commandsdetails"_s);
    QCOMPARE(rows.size(), 3);
    // The entries were sorted 1, 2, 3. With the second gone, index 1 is the third one. The sort
    // values become 10 for the first, 3 for the third and 5 for the new one, so the stored order
    // ends as third, new, first.
    rows.removeAt(1);                          // deleted
    rows[0].SetValue(u"sort"_s, 10);           // moved last
    rows[1].SetValue(u"name"_s, u"третья!"_s); // changed
    // A row made from the table name alone has no stored counterpart, so Save inserts it.
    StagedRow added(u"commandsdetails"_s);
    added.SetValue(u"name"_s, u"новая"_s);
    added.SetValue(u"sort"_s, 5);
    rows << added;
    // The list replaces the draft's whole list: an entry left out of it is deleted by Save.
    draft.SetDetails(u"commandsdetails"_s, rows);
    QCOMPARE(commands(), (QStringList{u"первая"_s, u"вторая"_s, u"третья"_s})); // nothing written yet
    draft.Save();
    QCOMPARE(commands(), (QStringList{u"третья!"_s, u"новая"_s, u"первая"_s}));
}

void TestTaskDraft::failedSaveWritesNothing()
{
    addCommand(u"первая"_s, 1);
    TaskDraft draft(*m_dm, m_id);
    draft.SetValue(u"name"_s, u"Переименована"_s);
    draft.Settings(u"taskcommands"_s).SetValue(u"SQL_Server"_s, u"db1"_s);
    QList<StagedRow> rows = draft.Details(u"commandsdetails"_s);
    // Leaving out the stored entry stages its deletion, which the failed save must undo as well.
    rows.clear();
    StagedRow refused(u"commandsdetails"_s);
    refused.SetValue(u"name"_s, u"refused"_s);
    rows << refused;
    draft.SetDetails(u"commandsdetails"_s, rows);
    // The store refuses the last write of the save.
    m_dm->store().execute(u"CREATE TRIGGER refuse BEFORE INSERT ON commandsdetails "
                          "WHEN NEW.name = 'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    // By the time the insert is refused, other writes of this save have been made. The checks
    // below look at the task's own column, its settings row and the deleted entry; a change in one
    // of them would mean a half-written task.
    QVERIFY_THROWS_EXCEPTION(StoreError, draft.Save());
    QCOMPARE(stored(u"SELECT name AS v FROM tasks WHERE id = :id"_s), u"Команды"_s);
    QCOMPARE(stored(u"SELECT SQL_Server AS v FROM taskcommands WHERE idtask = :id"_s), QString());
    QCOMPARE(commands(), QStringList{u"первая"_s});
}

void TestTaskDraft::draftNotSavedLeavesTheStore()
{
    addCommand(u"первая"_s, 1);
    {
        TaskDraft draft(*m_dm, m_id);
        // An empty list would delete the entry if the draft wrote anything when it is destroyed.
        draft.SetDetails(u"commandsdetails"_s, {});
        draft.Settings(u"tasksendreport"_s).SetValue(u"MailHost"_s, u"smtp.example"_s);
    }
    QCOMPARE(commands(), QStringList{u"первая"_s});
    QCOMPARE(stored(u"SELECT MailHost AS v FROM tasksendreport WHERE idtask = :id"_s), QString());
}

void TestTaskDraft::taskDeletedMeanwhileIsNotSaved()
{
    TaskDraft draft(*m_dm, m_id);
    draft.SetValue(u"name"_s, u"Новое"_s);
    // Besides a new name, the draft holds rows for two other tables, which could be left without a
    // task.
    draft.SetDuplicateFolders({u"/mnt/copy"_s});
    StagedRow added(u"commandsdetails"_s);
    added.SetValue(u"name"_s, u"x"_s);
    draft.SetDetails(u"commandsdetails"_s, {added});
    m_dm->DeleteTask(m_id); // another Manager
    QVERIFY_THROWS_EXCEPTION(StoreError, draft.Save());
    // These two queries name no task, so rows left without an owner would be found too.
    QVERIFY(m_dm->store().query(u"SELECT id FROM arhivepathcopy"_s).isEmpty());
    QVERIFY(m_dm->store().query(u"SELECT id FROM commandsdetails"_s).isEmpty());
    QVERIFY(m_dm->store().query(u"SELECT id FROM tasks WHERE id = :id"_s, {{u"id"_s, m_id}}).isEmpty());
}

void TestTaskDraft::unchangedTextsStayByteForByte()
{
    // Bytes that are no UTF-8 (written by something else) survive a save that did not touch them.
    m_dm->store().execute(u"UPDATE tasks SET Arhive_Path = CAST(X'2F746D702FFF' AS TEXT) WHERE id = :id"_s,
                          {{u"id"_s, m_id}});
    TaskDraft draft(*m_dm, m_id);
    // Changing another column makes Save write this very row, and the path must not be written
    // back along with it.
    draft.SetValue(u"name"_s, u"Переименована"_s);
    draft.Save();
    // The bytes are compared as hex, because 0xFF is no valid UTF-8 and would be replaced when
    // read as text.
    QCOMPARE(stored(u"SELECT hex(Arhive_Path) AS v FROM tasks WHERE id = :id"_s), u"2F746D702FFF"_s);
    QCOMPARE(stored(u"SELECT name AS v FROM tasks WHERE id = :id"_s), u"Переименована"_s);
}

void TestTaskDraft::changedElsewhereIsNotSaved_data()
{
    QTest::addColumn<QString>("elsewhere"); // what another program does while the task is edited
    QTest::newRow("the edited entry deleted") << u"DELETE FROM commandsdetails"_s;
    // With the settings row gone, a new entry would have nothing to belong to.
    QTest::newRow("the settings row deleted")
        << u"DELETE FROM commandsdetails; DELETE FROM taskcommands WHERE idtask = %1"_s;
}

void TestTaskDraft::changedElsewhereIsNotSaved()
{
    QFETCH(QString, elsewhere);
    addCommand(u"первая"_s, 1);
    TaskDraft draft(*m_dm, m_id);
    QList<StagedRow> rows = draft.Details(u"commandsdetails"_s);
    // This change needs a row that is deleted below, while the added entry alone could still be
    // inserted in the first case. The whole save must fail all the same.
    rows[0].SetValue(u"textcommand"_s, u"echo changed"_s);
    StagedRow added(u"commandsdetails"_s);
    added.SetValue(u"name"_s, u"вторая"_s);
    rows << added;
    draft.SetDetails(u"commandsdetails"_s, rows);
    draft.Settings(u"taskcommands"_s).SetValue(u"SQL_Server"_s, u"db1"_s);
    draft.SetValue(u"name"_s, u"Переименована"_s);
    // %1 becomes the task's id; a text without it stays as it is. The statements are then run one
    // by one.
    for (const QString& statement : elsewhere.arg(m_id).split(u"; "_s))
        m_dm->store().execute(statement);
    const auto before = m_dm->store().query(u"SELECT name FROM tasks ORDER BY id"_s).size();
    QVERIFY_THROWS_EXCEPTION(StoreError, draft.Save());
    // Nothing of the edit was written: no renamed task, no entry under a missing row.
    QCOMPARE(stored(u"SELECT name AS v FROM tasks WHERE id = :id"_s), u"Команды"_s);
    // The table stays as the other program left it: the edited entry is not made again and the new
    // one is not added.
    QVERIFY(m_dm->store().query(u"SELECT id FROM commandsdetails"_s).isEmpty());
    QCOMPARE(m_dm->store().query(u"SELECT name FROM tasks ORDER BY id"_s).size(), before);
}

MSTOWLY_TEST_MAIN(TestTaskDraft)
#include "tst_taskdraft.moc"
