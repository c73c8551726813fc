#pragma once

#include <QString>
#include <QStringList>

// A task or group named by the path of names from the root down ("Офис/Бухгалтерия"), as a command
// line, a file of task definitions and the metrics name it: the root "\" itself is not part of a
// path. A "/" or "\" inside a name is written with a backslash before it.

// The names of a path, unescaped; an empty name (a leading, doubled or trailing "/") is kept empty.
QStringList SplitTaskPath(const QString& path);
// The path of those names, escaped.
QString JoinTaskPath(const QStringList& names);
