#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class Store;
class TDM;

// Task definitions written to and read from a JSON file (mstctl export and import), so that a
// configuration tool can keep the tasks of many machines in one place. A task is named by its path
// of names, never by its key: keys differ from store to store. TaskFileFormat.h describes what the
// file holds.

// The file for every task at or below each of `nodes` (every task when the list is empty), with
// the groups among them. Secrets are left out unless `withSecrets`, and are then written in their
// stored, encoded form. Empty, with the reason in `error`, when a node is missing or two of the
// nodes share one path (the file could not be read back).
QByteArray ExportTasks(Store& store, const QList<qint64>& nodes, bool withSecrets, QString* error);

// What an import did, or would do in a dry run; paths in the order of the file.
struct ImportReport
{
    QStringList added;
    QStringList changed;
    QStringList unchanged;
    QStringList groupsAdded; // in the order they were made
    bool dryRun = false;
    // Why nothing was imported, naming the task; empty when the import went through. The lists are
    // then empty.
    QString error;

    bool Ok() const { return error.isEmpty(); }
    bool ChangedSomething() const { return !added.isEmpty() || !changed.isEmpty() || !groupsAdded.isEmpty(); }
};

// Brings the tasks of the file into the store, all or nothing, in one transaction: a task is found
// by its path, a missing group on the way is made, a new task is added with all its settings rows,
// an existing one is written only where it differs. What the file leaves out (a secret, a column,
// a list) stays as the store has it; a new task takes the defaults. References to other tasks are
// resolved once every task of the file is there. A dry run does all of it and then takes it back.
// After a real import that changed something the others are told once.
ImportReport ImportTasks(TDM& dm, const QByteArray& json, bool dryRun);

// The report for a program that reads it.
QByteArray ImportReportJson(const ImportReport& report);
// The report for a person: a line per group made and per task of the file, or the error.
QString ImportReportText(const ImportReport& report);
