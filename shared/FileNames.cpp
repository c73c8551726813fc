#include "shared/FileNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

namespace {

// Every executable of the project carries this prefix and its version (VersionMarker.cpp).
constexpr char VersionMarkerPrefix[] = "\nMSTOWLY-FILEVERSION=";

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString CleanFileName(const QString& text)
{
    static const QString forbidden = QStringLiteral("\\/:*.?\"<>|");
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (!forbidden.contains(c))
            result += c;
    return result;
}

QString FileUrlToPath(const QString& text)
{
    static const QString scheme = QStringLiteral("file://");
    if (!text.startsWith(scheme + QLatin1Char('/')))
        return text;
    QString path = text.mid(scheme.size());
    path.replace(QStringLiteral("%20"), QStringLiteral(" "));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool IsFileLocked(const QString& path, QString& errorText)
{
    if (!QFileInfo::exists(path))
        return false;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        errorText += systemError(errno);
        return true;
    }
    // Linux has no exclusive sharing mode: a writer that holds a lock of either kind
    // (flock or a POSIX record lock) counts as holding the file.
    bool locked = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        locked = true;
    } else {
        ::flock(fd, LOCK_UN);
        struct flock probe
        {
        };
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
            locked = true;
    }
    ::close(fd);
    if (locked)
        errorText += QStringLiteral("Файл заблокирован другим процессом");
    return locked;
}

QString FileVersionStr(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray prefix(VersionMarkerPrefix);
    constexpr qint64 chunk = 1 << 20;
    QByteArray window;
    while (!file.atEnd()) {
        // Keep the tail of the previous block so a marker split between blocks is still found.
        window = window.right(prefix.size() + 64) + file.read(chunk);
        for (qsizetype at = window.indexOf(prefix); at >= 0; at = window.indexOf(prefix, at + 1)) {
            const qsizetype start = at + prefix.size();
            const qsizetype end = window.indexOf('\0', start);
            if (end < 0)
                break; // the rest comes with the next block
            if (end > start)
                return QString::fromLatin1(window.mid(start, end - start));
        }
    }
    return {};
}
