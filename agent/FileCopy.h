#pragma once

#include <QString>

// Copies `source` to `target`, replacing a file of that name. The copy is written beside the
// target under a temporary name and renamed into place only when complete, so a failure (a full
// disk, say) leaves the old target as it was and no partial file behind. False with the system's
// reason otherwise.
bool CopyFileReplacing(const QString& source, const QString& target, QString* error);
