#pragma once

#include <QString>
#include <QStringList>

// Files handed to the desktop: what the user's own settings open them with.

// Opens the file with the desktop's default program for its type; false when the desktop has
// nothing to open it with (no xdg-open, or it failed to start).
bool OpenWithDesktop(const QString& path);

// Opens the file's folder in the file manager with the file selected (the freedesktop
// FileManager1 call), or just the folder where no file manager answers that call; false as above.
bool ShowInFileManager(const QString& path);

// What the user is told when the desktop could not open `path`.
QString NoOpenerText(const QString& path);

// Where the user guide is looked for: beside the programs, then in the package's documentation
// folder.
QStringList UserGuideCandidates();
// The first of them that is there; empty when none is.
QString UserGuideFile();
