/*
 * Keeps one process-wide drill behind a mutex and gives callers a copy, so they run it unlocked.
 */
#include "agent/run/ArchiveDrill.h"

#include <mutex>

namespace {

std::mutex mutex;
ArchiveDrill installed;

} // namespace

void SetArchiveDrill(ArchiveDrill drill)
{
    const std::lock_guard lock(mutex);
    installed = std::move(drill);
}

ArchiveDrill CurrentArchiveDrill()
{
    const std::lock_guard lock(mutex);
    return installed;
}
