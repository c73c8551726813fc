/*
 * Reads and edits the user.reg of a Wine prefix directly as a file. Each query loads and parses it
 * afresh, without locking or waiting. createKey and setValue hand an edit to change, which locks
 * the prefix folder, waits for the Wine server to go, loads, applies the edit and lets save
 * replace the file whole. The order matters: a text loaded before the lock is held or the server
 * is gone could be out of date when written back.
 */
#include "shared/WineAccountRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// Far larger than the user.reg of any prefix in use.
constexpr qint64 FileLimit = 64 * 1024 * 1024;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// An open descriptor, closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor number twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

WineAccountRegistry::WineAccountRegistry(QString prefix, std::chrono::milliseconds serverWait)
    : m_prefix(std::move(prefix))
    , m_serverWait(serverWait)
{
}

QString WineAccountRegistry::file() const
{
    return m_prefix + QStringLiteral("/user.reg");
}

// Finds the server by its lock file, whose folder is named by the prefix folder's device and inode
// in hexadecimal: device 2049 and inode 255 give server-801-ff. A missing prefix or a lock file
// that cannot be opened counts as no server.
bool WineAccountRegistry::serverRunning() const
{
    struct stat folder
    {
    };
    if (::stat(encoded(m_prefix).constData(), &folder) != 0)
        return false;
    const QByteArray lock = QStringLiteral("/tmp/.wine-%1/server-%2-%3/lock")
                                .arg(::getuid())
                                .arg(qulonglong(folder.st_dev), 0, 16)
                                .arg(qulonglong(folder.st_ino), 0, 16)
                                .toLocal8Bit();
    const Descriptor fd(::open(lock.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.fd() < 0)
        return false;
    // An open-file-description query also sees a lock this very process holds.
    struct flock query
    {
    };
    // A write lock conflicts with read and write locks alike, so the query reports either kind on
    // the first byte; F_UNLCK comes back when there is none. Asking takes no lock.
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 1;
    return ::fcntl(fd.fd(), F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

// An absent file gives an empty registry, so that the first edit can create it; nullopt makes
// change give up without writing.
std::optional<WineRegistryText> WineAccountRegistry::load() const
{
    struct stat info
    {
    };
    if (::lstat(encoded(file()).constData(), &info) != 0)
        return errno == ENOENT ? std::optional(WineRegistryText::Empty()) : std::nullopt;
    // Never another file than the account's own.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_size > FileLimit)
        return std::nullopt;
    const int fd = ::open(encoded(file()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QFile input;
    // QFile owns the descriptor only once open succeeds, so the failure branch closes it.
    if (!input.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // Asking for one byte over the limit reveals a file that has grown past it since lstat.
    const QByteArray text = input.read(FileLimit + 1);
    if (input.error() != QFileDevice::NoError || text.size() > FileLimit)
        return std::nullopt;
    // A file that does not read as a registry is left as it is, never written over.
    return WineRegistryText::Parse(text);
}

bool WineAccountRegistry::save(const QByteArray& text) const
{
    const QByteArray target = encoded(file());
    // The temporary file lies beside the target because rename cannot cross file systems.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat existing
    {
    };
    // An existing file keeps its permission bits; a new one is readable and writable by its owner
    // alone.
    const mode_t mode = ::lstat(target.constData(), &existing) == 0 ? existing.st_mode & 07777 : 0600;
    bool ok = ::fchmod(fd, mode) == 0;
    for (qsizetype at = 0; ok && at < text.size();) {
        const ssize_t written = ::write(fd, text.constData() + at, size_t(text.size() - at));
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        at += written;
    }
    // The calls stand left of `&& ok` so that they run after a failed write too: the descriptor
    // must be closed in any case. The data is flushed before the rename makes it visible.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // The rename replaces the name itself: a link put there meanwhile is replaced, not followed.
    ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

bool WineAccountRegistry::change(const std::function<bool(WineRegistryText&)>& edit)
{
    // Wine itself refuses a prefix that is not the account's own.
    struct stat folder
    {
    };
    if (::stat(encoded(m_prefix).constData(), &folder) != 0) {
        if (!QDir().mkpath(m_prefix) || ::stat(encoded(m_prefix).constData(), &folder) != 0)
            return false;
    }
    if (!S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid())
        return false;
    // The lock is on the folder, as save replaces user.reg with a new file and a lock on the old
    // one would stay behind with it. It is held until this method returns.
    const Descriptor lock(::open(encoded(m_prefix).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.fd() < 0 || ::flock(lock.fd(), LOCK_EX) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + m_serverWait;
    while (serverRunning()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QThread::msleep(100);
    }
    std::optional<WineRegistryText> text = load();
    if (!text)
        return false;
    const QByteArray before = text->text();
    if (!edit(*text))
        return false;
    const QByteArray after = text->text();
    // An edit that changes nothing succeeds without a write, unless the file does not exist yet.
    return (after == before && QFile::exists(file())) || save(after);
}

bool WineAccountRegistry::openKey(const QString& key)
{
    const std::optional<WineRegistryText> text = load();
    return text && text->hasKey(key);
}

bool WineAccountRegistry::createKey(const QString& key)
{
    // The time is taken before change starts, so it does not include any wait for the lock or the
    // server.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return change([&](WineRegistryText& text) { return text.createKey(key, now); });
}

QStringList WineAccountRegistry::valueNames(const QString& key)
{
    const std::optional<WineRegistryText> text = load();
    return text ? text->valueNames(key) : QStringList();
}

QStringList WineAccountRegistry::subKeys(const QString& key)
{
    const std::optional<WineRegistryText> text = load();
    return text ? text->subKeys(key) : QStringList();
}

std::optional<QVariant> WineAccountRegistry::value(const QString& key, const QString& name)
{
    const std::optional<WineRegistryText> text = load();
    return text ? text->value(key, name) : std::nullopt;
}

bool WineAccountRegistry::setValue(const QString& key, const QString& name, const QVariant& value)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return change([&](WineRegistryText& text) { return text.setValue(key, name, value, now); });
}
