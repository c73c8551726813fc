#pragma once

#include <QStringList>

// The subcommands of mstctl. Each takes its own arguments (its name first), opens the store when
// its arguments are good, and gives the program's exit code.
int TasksCommand(const QStringList& arguments);
int RunCommand(const QStringList& arguments);
int StopCommand(const QStringList& arguments);
int JournalCommand(const QStringList& arguments);
int FilesCommand(const QStringList& arguments);
int RestoreCommand(const QStringList& arguments);
int VerifyCommand(const QStringList& arguments);
int ExportCommand(const QStringList& arguments);
int ImportCommand(const QStringList& arguments);
