/*
 * Opens the data folder once and reaches the store and both folders relative to that descriptor,
 * so swapping the folder's path midway changes nothing. give() checks the type of what was opened
 * before touching its group and mode. Trouble with one name goes to `notes` and the work moves on
 * to the next.
 */
#include "shared/DataFolderRights.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace {

// Reads errno, so it has to be called before another system call overwrites it.
QString reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Changes the group and the mode of what `fd` names; true when it is of the wanted type.
bool give(int fd, gid_t group, mode_t mode, bool directory, const QString& name, QStringList* notes)
{
    struct stat info
    {
    };
    // A second name of the file would be one a member made of a file of root's elsewhere.
    if (::fstat(fd, &info) != 0 ||
        (directory ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode) || info.st_nlink != 1)) {
        *notes << name + QStringLiteral(": не ") +
                      (directory ? QStringLiteral("каталог") : QStringLiteral("файл")) +
                      QStringLiteral(", оставлен как есть");
        return false;
    }
    // The group changes first: the other way round, the old group would briefly get the new mode's
    // access. uid_t(-1) keeps the owner.
    if (::fchown(fd, uid_t(-1), group) != 0 || ::fchmod(fd, mode) != 0) {
        *notes << name + QStringLiteral(": ") + reason();
        return false;
    }
    return true;
}

} // namespace

bool RepairDataFolderRights(const QString& dataDir, gid_t group, QStringList* notes)
{
    const int dir =
        ::open(QFile::encodeName(dataDir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        *notes << dataDir + QStringLiteral(": ") + reason();
        return false;
    }
    // O_NONBLOCK keeps a pipe under this name from blocking the open. A missing store leaves no
    // note.
    const int store = ::openat(dir, "mstowly.db", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (store >= 0) {
        give(store, group, 0660, false, QStringLiteral("mstowly.db"), notes);
        ::close(store);
    } else if (errno != ENOENT) {
        *notes << QStringLiteral("mstowly.db: ") +
                      (errno == ELOOP ? QStringLiteral("ссылка, оставлена как есть") : reason());
    }
    for (const char* name : {"run", "slots"}) {
        // A new folder stays closed to the group until give() sets 02770. EEXIST lets through
        // whatever has the name; the openat below turns away links and files.
        if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) {
            *notes << QString::fromLatin1(name) + QStringLiteral(": ") + reason();
            continue;
        }
        const int folder = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            *notes << QString::fromLatin1(name) + QStringLiteral(": ") +
                          (errno == ELOOP || errno == ENOTDIR
                               ? QStringLiteral("не каталог, оставлен как есть")
                               : reason());
            continue;
        }
        give(folder, group, 02770, true, QString::fromLatin1(name), notes);
        ::close(folder);
    }
    ::close(dir);
    // Also true when single names failed: the caller learns of those from `notes`.
    return true;
}
