#include "shared/Log.h"

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "shared/DateTexts.h"
#include "shared/Paths.h"

namespace {

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

QByteArray logLine(const QString& text)
{
    return (DisplayDateTime(QDateTime::currentDateTime()) + QLatin1Char(';') + text).toUtf8();
}

bool appendToLog(const QByteArray& line)
{
    // Shared with the data folder's group like every file there (whoever makes the log first),
    // and never through a link planted in its place.
    // Non-blocking open and a type check: a pipe in the log's place must not hold up the program.
    const int fd =
        ::open(QFile::encodeName(LogFile()).constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0660);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    if (info.st_uid == ::geteuid() && (info.st_mode & 0777) != 0660)
        ::fchmod(fd, 0660);
    const QByteArray text = line + '\n';
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

} // namespace

void DebugOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

bool CreateLog()
{
    if (QFileInfo::exists(LogFile()))
        return true;
    return appendToLog(logLine(QStringLiteral("Create log")));
}

void WriteLog(const QString& text) noexcept
{
    try {
        if (!QFileInfo::exists(DebugFlagFile()))
            return;
        const std::lock_guard lock(logMutex());
        if (!CreateLog())
            return;
        const QByteArray line = logLine(text);
        DebugOut(QString::fromUtf8(line));
        appendToLog(line);
    } catch (...) {
        // A log line that cannot be written is lost; the caller never learns of it.
    }
}
