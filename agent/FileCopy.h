#pragma once

#include <QString>

// Copies `source` to `target`, a name that must not exist yet. The copy is written beside the
// target under the name `partialPrefix` + a unique ending and takes the target's name only when
// complete, and never in place of a file that appeared there meanwhile (another server writing
// into the same folder, say): that copy fails with "File exists". So a failure (a full disk, say)
// leaves no partial file behind and nothing that was there is replaced; a copy cut short by a
// kill keeps the name the caller can recognise and clear. False with the system's reason
// otherwise.
bool CopyFileNew(const QString& source, const QString& target, const QString& partialPrefix, QString* error);
