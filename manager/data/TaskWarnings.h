#pragma once

#include <QStringList>

class TaskDraft;

// What "Проверить" warns about in a task that is filled correctly but works other than its author
// may think: the Agent runs it, and the journal says the same at every run.
// - An archive folder or duplicate folder inside the folder the task archives (with subfolders):
//   its files are left out of the selection; the folder archived itself: the task's archives are.
QStringList TaskWarnings(const TaskDraft& draft, int kind);
