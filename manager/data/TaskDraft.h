#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "manager/data/StagedRow.h"

class TDM;

// A staged copy of one task for its editor: the task row, its settings rows and their lists are
// read once and edited here, and only Save writes them, all in one short transaction. A person
// may keep the editor open for an hour without holding the store: the Agent's journal and
// next-run writes go on.
class TaskDraft final
{
public:
    // Reads the task (its settings rows are made first when it has none yet).
    TaskDraft(TDM& dm, qint64 taskId);

    qint64 TaskId() const { return m_taskId; }
    TDM& Module() const { return m_dm; }

    // A column of the task row, in its logical type (bool, qint64, QString, QTime).
    QVariant Value(const QString& column) const { return m_task.Value(column); }
    void SetValue(const QString& column, const QVariant& value);

    // The task's row of a settings table (taskarhcomon, taskcommands, tasksendreport, ...).
    // Only the columns set are written: a password nobody typed stays as stored.
    const StagedRow& Settings(const QString& table) const;
    StagedRow& Settings(const QString& table);

    // The rows of a list of the settings (commandsdetails by their sort, sendreportdetails by
    // task, filemaskinclude and filemaskexclude as entered). Rows dropped from the list are
    // deleted on Save, new rows (id 0) inserted under the settings row.
    const QList<StagedRow>& Details(const QString& table) const;
    void SetDetails(const QString& table, QList<StagedRow> rows);

    // The duplicate folders (arhivepathcopy names), in order.
    const QStringList& DuplicateFolders() const { return m_folders; }
    void SetDuplicateFolders(const QStringList& folders) { m_folders = folders; }

    bool Changed() const { return m_changed; }

    // Writes the task row, its settings and lists; all or nothing, then the others are told
    // (103). Throws StoreError.
    void Save();

    // The lists of settings: list table -> (settings table, column naming the settings row).
    struct DetailLink
    {
        QString settingsTable;
        QString parentColumn;
        QString orderBy;
    };
    static const QHash<QString, DetailLink>& DetailTables();

private:
    TDM& m_dm;
    qint64 m_taskId;
    StagedRow m_task;
    QHash<QString, StagedRow> m_settings;       // settings table -> the task's row
    QHash<QString, QList<StagedRow>> m_details; // list table -> rows
    QHash<QString, QList<qint64>> m_readIds;    // list table -> the ids read
    QStringList m_folders;
    QStringList m_readFolders; // as read, to write the list only when it changed
    bool m_changed = false;
};
