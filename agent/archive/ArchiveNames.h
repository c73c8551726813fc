#pragma once

#include <QString>
#include <QStringList>

// The archive prefix as it goes into a file name: without the characters a file name cannot
// hold or that would lead out of the archive folder (\ / : * . ? " < > |), and without control
// characters, which would split the stored list of an archive's places.
QString SafeArchivePrefix(const QString& prefix);

// The archive paths that runs of this Agent have chosen and not yet finished with. A run reserves
// every place its archive will be copied to before it builds the archive, so that two runs (of
// one task, or of two tasks writing into the same folder) never take the same name; a name that
// exists on disk is never reserved, so no copy replaces an archive that is there.
namespace ArchiveReservations {

// Reserves all the paths together; false (nothing reserved) when one of them is reserved already
// or exists.
bool reserve(const QStringList& paths);
void release(const QStringList& paths);

} // namespace ArchiveReservations
