#pragma once

#include <functional>

#include "restore/Restore.h"

class Store;

// Proves that a task's newest archive restores: into a scratch place (a temporary folder, a
// scratch PostgreSQL database "mst_verify_…", a temporary file infobase), checked, then removed.
// Files: every entry is taken out (the reader checks each one's CRC-32) and its size compared with
// the archive's; a PostgreSQL dump: restored, and the database holds every table of the dump; a
// 1C:Enterprise 8 dump: the platform restores it into a new file infobase.
RestoreOutcome RunRestoreDrill(Store& store, qint64 taskId, const std::function<bool()>& cancel);
