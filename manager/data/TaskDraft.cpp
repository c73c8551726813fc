#include "manager/data/TaskDraft.h"

#include "manager/data/DataModule.h"
#include "shared/StoreSchema.h"

TaskDraft::TaskDraft(TDM& dm, qint64 taskId)
    : m_dm(dm)
    , m_taskId(taskId)
{
    Store& store = m_dm.store();
    const std::optional<StoreRow> row = store.queryOne(QStringLiteral("SELECT * FROM tasks WHERE id = :id"),
                                                       {{QStringLiteral("id"), taskId}});
    if (!row)
        throw StoreError(StoreError::Kind::Usage,
                         QStringLiteral("Не найдена задача с ключем ") + QString::number(taskId));
    for (const ColumnInfo& column : StoreSchema::Table(QStringLiteral("tasks"))->columns) {
        if (column.name.compare(QStringLiteral("id"), Qt::CaseInsensitive) == 0)
            continue;
        m_columns << column.name;
        QVariant value;
        switch (column.type) {
        case ColumnType::Integer:
            value = row->integer(column.name);
            break;
        case ColumnType::Boolean:
            value = row->boolean(column.name);
            break;
        case ColumnType::Time:
            value = row->time(column.name);
            break;
        case ColumnType::DateTime:
            value = row->dateTime(column.name);
            break;
        case ColumnType::Memo:
            value = row->memo(column.name);
            break;
        case ColumnType::Password:
            value = row->password(column.name);
            break;
        case ColumnType::Text:
            value = row->text(column.name);
            break;
        }
        m_task.insert(column.name.toLower(), value);
    }
    for (const StoreRow& folder :
         store.query(QStringLiteral("SELECT name FROM arhivepathcopy WHERE idtask = :id ORDER BY id"),
                     {{QStringLiteral("id"), taskId}}))
        m_folders << folder.text(QStringLiteral("name"));
}

void TaskDraft::SetValue(const QString& column, const QVariant& value)
{
    const QString key = column.toLower();
    if (m_task.value(key) == value)
        return;
    m_task.insert(key, value);
    m_changed = true;
}

void TaskDraft::Save()
{
    StoreValues values;
    for (const QString& column : std::as_const(m_columns))
        values.set(column, m_task.value(column.toLower()));
    m_dm.SaveTaskWith(m_taskId, values, [&](Store& store) {
        store.execute(QStringLiteral("DELETE FROM arhivepathcopy WHERE idtask = :id"),
                      {{QStringLiteral("id"), m_taskId}});
        for (const QString& folder : std::as_const(m_folders))
            store.insert(QStringLiteral("arhivepathcopy"),
                         {{QStringLiteral("idtask"), m_taskId}, {QStringLiteral("name"), folder}});
    });
    m_changed = false;
}
