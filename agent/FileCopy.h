#pragma once

#include <QString>

// Copies `source` to `target`, replacing a file of that name. The copy is written beside the
// target under the name `partialPrefix` + a unique ending and renamed into place only when
// complete, so a failure (a full disk, say) leaves the old target as it was and no partial file
// behind; a copy cut short by a kill keeps the name the caller can recognise and clear. False
// with the system's reason otherwise.
bool CopyFileReplacing(const QString& source, const QString& target, const QString& partialPrefix,
                       QString* error);
