#pragma once

#include <QStringList>

class TDM;

// Brings the tasks and groups of the earlier version's settings file ("init.db": the tables
// ARHSETTING, one row per task or group, and GLOBSET, name and value pairs) into the store. The
// old file is only read. Its texts may be UTF-8 or CP1251: a value that is valid UTF-8 is taken as
// UTF-8, any other as CP1251. Returns the lines of the import's log, from "Начало импорта." to
// "Конец импорта.".
QStringList ImportOldSettings(TDM& dm, const QString& file);
