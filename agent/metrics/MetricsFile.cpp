/*
 * Picks the metrics folder and replaces the metrics file in it through a temporary file, which is
 * removed again when a step fails, so the previous file stays in place.
 */
#include "agent/metrics/MetricsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Reads errno, so call it before anything else can change it. The result is always false, for use
// in a return.
bool failed(QString* error, const QString& what)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

QString ChooseMetricsFolder(const QString& configured, const QString& collectorFolder)
{
    if (!configured.trimmed().isEmpty())
        return configured.trimmed();
    return QFileInfo(collectorFolder).isDir() ? collectorFolder : QString();
}

bool WriteMetricsFile(const QString& folder, const QByteArray& text, QString* error)
{
    const QString target = QDir(folder).filePath(QString::fromLatin1(MetricsFileName));
    const QString temporary =
        QDir(folder).filePath(QStringLiteral(".") + QString::fromLatin1(MetricsFileName) +
                              QStringLiteral(".%1.tmp").arg(::getpid()));
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    ::unlink(temporaryPath.constData()); // left by a killed Agent of this process number
    const int fd =
        ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed(error, temporary);
    bool ok = ::fchmod(fd, 0644) == 0;
    // write may take only part of the text, so the loop goes on from `done`; an interrupted call
    // is repeated.
    for (qsizetype done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    // Some write errors are reported only on closing, so a failed close also keeps the file from
    // being renamed.
    if (::close(fd) != 0)
        ok = false;
    if (ok && std::rename(temporaryPath.constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    // `ok` still being true means that only the rename failed, so the message names the target.
    failed(error, ok ? target : temporary);
    ::unlink(temporaryPath.constData());
    return false;
}
