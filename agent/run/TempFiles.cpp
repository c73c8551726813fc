/*
 * Builds temporary names that carry the task and process ids, and later reads the process id back
 * out of them to decide what may go. The creating functions and the removing ones have to agree on
 * the form made by prefix: a change there needs the same change in the globs and expressions
 * below.
 */
#include "agent/run/TempFiles.h"

#include <cstdlib>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "shared/SystemInfo.h"

namespace {

// Task 12 in process 3456 gives "mst-12-3456-".
QString prefix(qint64 taskId)
{
    return QStringLiteral("mst-%1-%2-").arg(taskId).arg(::getpid());
}

// The computer's name as it may stand in a file name.
QString computerTag()
{
    // "web-01" becomes "web_01": no slash, blank or glob character gets into the file name.
    QString tag;
    for (const QChar c : ComputerNameStr())
        tag += c.isLetterOrNumber() || c == QLatin1Char('.') ? c : QLatin1Char('_');
    return tag.isEmpty() ? QStringLiteral("host") : tag;
}

// Removes the files matching `glob` whose process (the form's first capture) no longer runs.
void removeEnded(const QString& folder, const QString& glob, const QRegularExpression& form)
{
    // An empty path would make QDir list the current directory.
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // Hidden is needed for partial copies, whose names start with a dot.
    for (const QString& name :
         dir.entryList({glob}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const auto match = form.match(name);
        if (!match.hasMatch())
            continue;
        const QString pid = match.captured(1);
        if (pid.toLongLong() == ::getpid() || QFileInfo::exists(QStringLiteral("/proc/") + pid))
            continue; // this Agent's, or another live process's
        const QFileInfo info(dir.filePath(name));
        // A link to a folder is removed as a link; its target is not entered.
        if (info.isDir() && !info.isSymLink()) {
            // A run's private folder: only ever one of this account's own.
            if (info.ownerId() == ::geteuid())
                QDir(info.filePath()).removeRecursively();
        } else {
            QFile::remove(info.filePath());
        }
    }
}

} // namespace

namespace TempFiles {

QString Create(const QString& folder, qint64 taskId, const QString& suffix)
{
    QByteArray pattern = QFile::encodeName(folder + prefix(taskId) + QStringLiteral("XXXXXX") + suffix);
    // The suffix length counts encoded bytes, not QChars, which differ for non-ASCII text.
    const int fd = ::mkstemps(pattern.data(), int(QFile::encodeName(suffix).size()));
    if (fd < 0)
        return {};
    ::close(fd);
    return QFile::decodeName(pattern);
}

QString CreateFolder(const QString& folder, qint64 taskId)
{
    QByteArray pattern = QFile::encodeName(folder + prefix(taskId) + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern) + QLatin1Char('/');
}

QString UniqueName(qint64 taskId, const QString& suffix)
{
    // Nothing is created here, so the name is not reserved.
    QString unique = NewGuidString().mid(1, 8);
    return prefix(taskId) + unique + suffix;
}

QString PartialCopyPrefix(qint64 taskId)
{
    // mid(4) drops "mst-": task 12 in process 3456 on "web-01" gives ".mst-web_01-12-3456-".
    return QStringLiteral(".mst-") + computerTag() + QLatin1Char('-') + prefix(taskId).mid(4);
}

void RemoveStale(const QString& folder, qint64 taskId)
{
    // The dash after the id keeps task 1 from matching files of task 12.
    removeEnded(folder, QStringLiteral("mst-%1-*").arg(taskId),
                QRegularExpression(QStringLiteral("^mst-%1-(\\d+)-").arg(taskId)));
}

void RemoveStaleOfAllTasks(const QString& folder)
{
    removeEnded(folder, QStringLiteral("mst-*"), QRegularExpression(QStringLiteral("^mst-\\d+-(\\d+)-")));
}

void RemoveStalePartialCopies(const QString& folder, qint64 taskId)
{
    // Escaped in the expression because the computer's name may hold dots.
    const QString start = QStringLiteral(".mst-") + computerTag() + QLatin1Char('-');
    removeEnded(folder, start + QStringLiteral("%1-*").arg(taskId),
                QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(start) +
                                   QStringLiteral("%1-(\\d+)-").arg(taskId)));
}

} // namespace TempFiles
