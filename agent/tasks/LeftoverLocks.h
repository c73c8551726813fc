#pragma once

#include <functional>

#include <QString>

// Puts back the locks of server infobases that runs of an earlier Agent held when it was killed
// (their records in the data folder), each through the rac of its task's platform with the task's
// settings; a lock that cannot be put back keeps its record for the task's next run. `say` gets
// one line per infobase.
void LiftLeftoverLocks(const QString& databaseFile, const std::function<void(const QString&)>& say);
