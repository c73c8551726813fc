#pragma once

#include <QString>

// Files handed to the desktop: what the user's own settings open them with.

// Opens the file with the desktop's default program for its type.
void OpenWithDesktop(const QString& path);

// Opens the file's folder in the file manager with the file selected (the freedesktop
// FileManager1 call), or just the folder where no file manager answers that call.
void ShowInFileManager(const QString& path);

// Where the user guide lies when the system is installed (beside the programs, or in the
// package's documentation folder); empty when it is not there.
QString UserGuideFile();
