#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

class TDM;

// A staged copy of one task for its editor: the task row and its lists are read once and edited
// here, and only Save writes them, all in one short transaction. A person may keep the editor
// open for an hour without holding the store: the Agent's journal and next-run writes go on.
class TaskDraft final
{
public:
    // Reads the task (its settings rows are made first when it has none yet).
    TaskDraft(TDM& dm, qint64 taskId);

    qint64 TaskId() const { return m_taskId; }

    // A column of the task row, in its logical type (bool, qint64, QString, QTime; a password as
    // its plain text).
    QVariant Value(const QString& column) const { return m_task.value(column.toLower()); }
    void SetValue(const QString& column, const QVariant& value);

    // The duplicate folders (arhivepathcopy names), in order.
    const QStringList& DuplicateFolders() const { return m_folders; }
    void SetDuplicateFolders(const QStringList& folders) { m_folders = folders; }

    bool Changed() const { return m_changed; }

    // Writes the task row and its lists; all or nothing, then the others are told (103).
    // Throws StoreError.
    void Save();

private:
    TDM& m_dm;
    qint64 m_taskId;
    QHash<QString, QVariant> m_task; // lower-case column -> value
    QStringList m_columns;           // as the schema spells them, but "id"
    QStringList m_folders;
    bool m_changed = false;
};
