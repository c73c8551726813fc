/*
 * Holds an edited task in memory between one read and one write of the store. The constructor
 * loads the task row, then its settings rows, then the lists under them; each list is looked up by
 * the id of its settings row, so that order matters. Edits stay in memory until Save, which works
 * out the differences from the changes each StagedRow tracks, the list ids in m_readIds and the
 * folders in m_readFolders, and writes them within one SaveTaskWith call.
 */
#include "manager/data/TaskDraft.h"

#include "manager/data/DataModule.h"
#include "shared/StoreError.h"

namespace {

// The task was changed from elsewhere while it was edited: what the editor holds no longer fits
// the store, and nothing of it is written.
[[noreturn]] void changedMeanwhile()
{
    throw StoreError(StoreError::Kind::Usage,
                     QStringLiteral("Настройки задачи изменены другой программой. Откройте задачу заново."));
}

} // namespace

const QHash<QString, TaskDraft::DetailLink>& TaskDraft::DetailTables()
{
    // Names and orders from here are joined into SQL text by the constructor and Save, so they
    // have to match the schema exactly. Commands of equal sort fall back to id: ids 1, 2, 3 with
    // sorts 10, 10, 5 load as 3, 1, 2.
    static const QHash<QString, DetailLink> tables{
        {QStringLiteral("commandsdetails"),
         {QStringLiteral("taskcommands"), QStringLiteral("idtaskcommands"), QStringLiteral("sort, id")}},
        {QStringLiteral("sendreportdetails"),
         {QStringLiteral("tasksendreport"), QStringLiteral("idtasksendreport"),
          QStringLiteral("idtask, id")}},
        {QStringLiteral("filemaskinclude"),
         {QStringLiteral("taskarhcomon"), QStringLiteral("idtaskarhcomon"), QStringLiteral("id")}},
        {QStringLiteral("filemaskexclude"),
         {QStringLiteral("taskarhcomon"), QStringLiteral("idtaskarhcomon"), QStringLiteral("id")}},
    };
    return tables;
}

TaskDraft::TaskDraft(TDM& dm, qint64 taskId)
    : m_dm(dm)
    , m_taskId(taskId)
{
    Store& store = m_dm.store();
    const QVariantMap key{{QStringLiteral("id"), taskId}};
    const std::optional<StoreRow> row =
        store.queryOne(QStringLiteral("SELECT * FROM tasks WHERE id = :id"), key);
    if (!row)
        throw StoreError(StoreError::Kind::Usage,
                         QStringLiteral("Не найдена задача с ключем ") + QString::number(taskId));
    m_task = StagedRow(QStringLiteral("tasks"), *row);
    // Has to run before the loop below, which reads the rows made here. A group gets none made,
    // and a table without a row is held as an empty StagedRow.
    if (!row->boolean(QStringLiteral("isgroup")))
        m_dm.EnsureSettingsRows(taskId);
    for (const QString& table : TDM::SettingsTables()) {
        const std::optional<StoreRow> settings = store.queryOne(
            QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE idtask = :id ORDER BY id"),
            key);
        m_settings.insert(table, settings ? StagedRow(table, *settings) : StagedRow(table));
    }
    for (auto link = DetailTables().cbegin(); link != DetailTables().cend(); ++link) {
        QList<StagedRow>& rows = m_details[link.key()];
        // An id of 0 means the settings row is not in the store, so nothing can hang under it; the
        // list was already entered in m_details above and stays empty.
        const qint64 parent = m_settings.value(link->settingsTable).Id();
        if (parent == 0)
            continue;
        for (const StoreRow& detail :
             store.query(QStringLiteral("SELECT * FROM ") + link.key() + QStringLiteral(" WHERE ") +
                             link->parentColumn + QStringLiteral(" = :parent ORDER BY ") + link->orderBy,
                         {{QStringLiteral("parent"), parent}})) {
            rows << StagedRow(link.key(), detail);
            m_readIds[link.key()] << rows.last().Id();
        }
    }
    for (const StoreRow& folder :
         store.query(QStringLiteral("SELECT name FROM arhivepathcopy WHERE idtask = :id ORDER BY id"), key))
        m_folders << folder.text(QStringLiteral("name"));
    m_readFolders = m_folders;
}

void TaskDraft::SetValue(const QString& column, const QVariant& value)
{
    if (m_task.Value(column) == value)
        return;
    m_task.SetValue(column, value);
    m_changed = true;
}

const StagedRow& TaskDraft::Settings(const QString& table) const
{
    static const StagedRow none;
    const auto found = m_settings.constFind(table);
    return found == m_settings.cend() ? none : *found;
}

StagedRow& TaskDraft::Settings(const QString& table)
{
    if (!m_settings.contains(table))
        throw StoreError(StoreError::Kind::Usage, QStringLiteral("Нет таблицы настроек ") + table);
    // Edits made through the returned reference cannot be seen from here, so handing it out
    // already counts as a change. Code that just reads should take the const overload.
    m_changed = true;
    return m_settings[table];
}

const QList<StagedRow>& TaskDraft::Details(const QString& table) const
{
    static const QList<StagedRow> none;
    const auto found = m_details.constFind(table);
    return found == m_details.cend() ? none : *found;
}

void TaskDraft::SetDetails(const QString& table, QList<StagedRow> rows)
{
    // Save puts this name into SQL text and finds the DetailLink by it, so an unknown list is
    // refused before it is staged.
    if (!DetailTables().contains(table))
        throw StoreError(StoreError::Kind::Usage, QStringLiteral("Нет списка настроек ") + table);
    m_details[table] = std::move(rows);
    m_changed = true;
}

void TaskDraft::Save()
{
    // Only what was changed is written: a text this program cannot read stays as it is stored.
    m_dm.SaveTaskWith(m_taskId, m_task.Changes(), [&](Store& store) {
        for (const StagedRow& settings : std::as_const(m_settings)) {
            const StoreValues changes = settings.Changes();
            if (settings.IsNew() || changes.isEmpty())
                continue;
            // No row matched means the settings row has gone since it was read.
            if (store.update(settings.Table(), changes, QStringLiteral("id = :id"),
                             {{QStringLiteral("id"), settings.Id()}}) == 0)
                changedMeanwhile();
        }
        for (auto list = m_details.cbegin(); list != m_details.cend(); ++list) {
            const DetailLink& link = DetailTables()[list.key()];
            const qint64 parent = m_settings.value(link.settingsTable).Id();
            // Rows under a settings row another program took away would belong to nothing.
            if (!list->isEmpty() && !store.queryOne(QStringLiteral("SELECT id FROM ") + link.settingsTable +
                                                        QStringLiteral(" WHERE id = :id"),
                                                    {{QStringLiteral("id"), parent}}))
                changedMeanwhile();
            // With ids 4, 5, 6 read and a list now holding 4, 6 and a new row, 5 is deleted, 4 and
            // 6 are updated if changed, and the new row is inserted. Deletion goes by the ids
            // read, so a row another program added meanwhile is left alone.
            QList<qint64> kept;
            for (const StagedRow& row : *list)
                kept << row.Id();
            for (const qint64 id : m_readIds.value(list.key()))
                if (!kept.contains(id))
                    store.execute(QStringLiteral("DELETE FROM ") + list.key() +
                                      QStringLiteral(" WHERE id = :id"),
                                  {{QStringLiteral("id"), id}});
            for (const StagedRow& row : *list) {
                if (row.IsNew()) {
                    StoreValues values = row.All();
                    // The link is set here, so whoever builds a new row need not know the key of
                    // its settings row.
                    values.set(link.parentColumn, parent);
                    store.insert(list.key(), values);
                } else if (row.IsChanged()) {
                    if (store.update(list.key(), row.Changes(), QStringLiteral("id = :id"),
                                     {{QStringLiteral("id"), row.Id()}}) == 0)
                        changedMeanwhile();
                }
            }
        }
        // The lists are compared in order, so swapping two folders counts as a change. Folders are
        // read back by id, which is why all rows are deleted and inserted anew in list order.
        if (m_folders != m_readFolders) {
            store.execute(QStringLiteral("DELETE FROM arhivepathcopy WHERE idtask = :id"),
                          {{QStringLiteral("id"), m_taskId}});
            for (const QString& folder : std::as_const(m_folders))
                store.insert(QStringLiteral("arhivepathcopy"),
                             {{QStringLiteral("idtask"), m_taskId}, {QStringLiteral("name"), folder}});
        }
    });
    // Reached only when the write went through: after an exception the draft still counts as
    // changed, and a changed folder list is still written on the next try.
    m_changed = false;
    m_readFolders = m_folders;
}
