/*
 * Creates a new store file in one visible step. The schema is run into a temporary file in the
 * target folder, the database is closed, and the finished file then gets its real name through a
 * hard link. Failures are thrown as StoreError with the cause as text.
 */
#include "shared/StoreInstaller.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "shared/StoreError.h"
#include "shared/StoreSchema.h"

namespace {

[[noreturn]] void fail(const QString& cause)
{
    throw StoreError(StoreError::Kind::OpenFailed, cause);
}

void createTables(const QString& file)
{
    sqlite3* db = nullptr;
    const QByteArray name = file.toUtf8();
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString cause = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        fail(cause);
    }
    // The journal mode is set before BEGIN, since SQLite cannot switch to WAL inside a
    // transaction. The mode is recorded in the file, so later connections find it set.
    const QByteArray sql = "PRAGMA journal_mode = WAL;\nBEGIN;\n" + StoreSchema::Sql().toUtf8() + "\nCOMMIT;";
    char* error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString cause = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        sqlite3_close(db);
        fail(cause);
    }
    // The last close moves the WAL content into the main file, which must be complete before it is
    // linked. After a failed close the handle is still open, so its message can be read.
    if (sqlite3_close(db) != SQLITE_OK)
        fail(QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace

LayDownResult LayDownStore(const QString& databaseFile)
{
    const QFileInfo target(databaseFile);
    if (target.exists())
        return LayDownResult::AlreadyExists;
    if (!QDir().mkpath(target.absolutePath()))
        fail(QStringLiteral("не удалось создать папку ") + target.absolutePath());

    // The store is built under a temporary name and linked into place only when complete, so an
    // interrupted install leaves no half-made store, and a store that appears meanwhile is kept.
    QTemporaryFile building(target.absolutePath() + QStringLiteral("/.mstowly-XXXXXX.db"));
    if (!building.open())
        fail(building.errorString());
    // Closing keeps the file on disk; QTemporaryFile removes its name only when destroyed, on
    // every way out of this function.
    building.close();
    ::chmod(QFile::encodeName(building.fileName()).constData(), 0660);
    createTables(building.fileName());

    // Unlike rename(), link() refuses to replace an existing file. After success, removing the
    // temporary name leaves the data under the real one.
    if (::link(QFile::encodeName(building.fileName()).constData(),
               QFile::encodeName(databaseFile).constData()) != 0) {
        if (errno == EEXIST)
            return LayDownResult::AlreadyExists;
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return LayDownResult::Created;
}
