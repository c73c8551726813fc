#pragma once

#include <sys/types.h>

#include <QStringList>

// Gives the store and the folders of running programs and slots to the data folder's group
// (store 0660, folders 2770; the folders made when missing), as root does at installation. Every
// name is opened without following links and changed through its descriptor: the data folder is
// the group's to write, so a member could put a link in place of any of them, and a path changed
// by name could then carry root's chown and chmod anywhere. A link or anything else odd is left
// alone and named in `notes`. False when the data folder itself cannot be opened.
bool RepairDataFolderRights(const QString& dataDir, gid_t group, QStringList* notes);
