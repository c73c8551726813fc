#pragma once

#include <optional>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "manager/data/TaskFileFormat.h"

// A file of task definitions read and checked whole before any of it reaches the store: a fault of
// the file itself (its form, a path, a column, a value) stops an import before it writes anything.

// What one row of the file gives: only the columns it names, in their stored forms.
struct TaskFileValues
{
    QList<std::pair<ColumnInfo, QVariant>> columns;
    // Columns naming another task: the names of its path, or nullopt for none.
    QList<std::pair<ColumnInfo, std::optional<QStringList>>> references;
};

struct TaskFileList
{
    TaskFile::ListTable table;
    QList<TaskFileValues> rows; // every row gives every column: the list replaces the stored one
};

struct TaskFileRow
{
    TaskFileValues values;
    QList<TaskFileList> lists;
};

struct TaskFileTask
{
    QStringList names;
    QString path; // the names joined again, as reports and messages name the task
    TaskFileRow task;
    QList<std::pair<QString, TaskFileRow>> settings; // by settings table
};

struct TaskFileContents
{
    QList<QStringList> groups;
    QList<TaskFileTask> tasks;
};

// The contents of the file; nullopt, with one message for the user naming the task at fault, when
// it is not such a file, is of another version, or holds a name or value that does not fit.
std::optional<TaskFileContents> ReadTaskFile(const QByteArray& json, QString* error);
