// The archive bookkeeping every archiving run shares: naming, copies into the archive folder and
// the duplicate folders, registration, and rotation of the oldest archives.

#include "agent/ThreadTask.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "agent/ArchiveNames.h"
#include "agent/Clock.h"
#include "agent/FileCopy.h"
#include "agent/TempFiles.h"
#include "agent/ThreadStore.h"
#include "shared/DateTexts.h"
#include "shared/Paths.h"
#include "shared/StoreError.h"

namespace {

// A literal text inside a LIKE pattern whose escape character is "\".
QString likeLiteral(const QString& text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

} // namespace

QStringList TThreadTask::ArchiveFolders() const
{
    QStringList folders{ArchiveFolder};
    if (CopyArchives)
        for (const QString& folder : DuplicateFolders)
            folders << WithTrailingSlash(folder);
    return folders;
}

bool TThreadTask::TakeArchiveName(const QString& name)
{
    QStringList paths;
    for (const QString& folder : ArchiveFolders())
        paths << folder + name;
    // A place another archive's record lists (its file deleted by hand, say) is not taken either:
    // rotating that record away later would delete the new archive.
    if (m_store->ArchivePathsListed(paths) || !ArchiveReservations::reserve(paths))
        return false;
    m_reservedArchivePaths = paths;
    ArchiveName = name;
    return true;
}

void TThreadTask::ReleaseArchiveName()
{
    ArchiveReservations::release(std::exchange(m_reservedArchivePaths, {}));
}

bool TThreadTask::MakeArchiveName(const QString& extension)
{
    ReleaseArchiveName();
    const QDateTime now = clock().now();
    const QString prefix = SafeArchivePrefix(ArchivePrefix);
    const auto numbered = [&](const QString& base, int n) {
        return base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + extension;
    };
    // Far more than a folder ever holds: past it the run fails.
    constexpr int MaxCandidates = 100000;
    if (ArchivePostfix == 1) {
        const QString base = prefix + QLatin1Char('_') + DateStamp(now);
        // Two runs in the same second: the second archive takes a number instead of replacing
        // the first.
        for (int n = 1; n <= MaxCandidates; ++n)
            if (TakeArchiveName(n == 1 ? base + extension : numbered(base, n)))
                break;
    } else {
        const QString base = prefix + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMdd"));
        const QStringList registered =
            m_store->RegisteredArchiveNames(likeLiteral(base) + QLatin1Char('%') + likeLiteral(extension));
        for (int n = 1; n <= MaxCandidates; ++n) {
            const QString candidate = numbered(base, n);
            if (!registered.contains(candidate, Qt::CaseSensitive) && TakeArchiveName(candidate))
                break;
        }
    }
    if (m_reservedArchivePaths.isEmpty()) {
        m_hasErrors = true;
        m_journal.add(QStringLiteral("Ошибка! Нет свободного имени архива в каталоге ") + ArchiveFolder);
        return false;
    }
    ArchiveFile = ArchiveFolder + ArchiveName;
    // The archive is built under a name of the run (which a later run can tell from the files of a
    // killed Agent) and takes its own name when it is copied.
    TempArchiveFile = TempFolder + TempFiles::UniqueName(m_taskId, extension);
    return true;
}

bool TThreadTask::VerifyCopies()
{
    // The same parameter as for reading archives back; a store that cannot say leaves it on.
    try {
        return m_store->ReadBoolParam(Param::VerifyArchives, true);
    } catch (const StoreError&) {
        return true;
    }
}

bool TThreadTask::CopyToArchiveFolder(const QString& source)
{
    try {
        if (!QFileInfo(source).isFile()) {
            m_hasErrors = true;
            m_journal.add(QStringLiteral("Ошибка! Временный файл ") + source + QStringLiteral(" не найден."));
            return false;
        }
        QString error;
        if (CopyFileNew(source, ArchiveFile, TempFiles::PartialCopyPrefix(m_taskId), &error, VerifyCopies())) {
            CreatedFiles << ArchiveFile;
            m_journal.add(QStringLiteral("Создан архив ") + ArchiveFile);
        } else {
            m_hasErrors = true;
            m_journal.add(QStringLiteral("Ошибка! Копирование файла в ") + ArchiveFile +
                          QStringLiteral(": ") + error);
        }
        return true;
    } catch (const std::exception& error) {
        m_hasErrors = true;
        ReportError(QStringLiteral("Ошибка копирования фала"), QString::fromUtf8(error.what()));
        return false;
    }
}

bool TThreadTask::CopyToDuplicateFolders(const QString& source)
{
    if (!CopyArchives)
        return true;
    try {
        for (qsizetype i = DuplicateFolders.size() - 1; i >= 0; --i) {
            const QString folder = WithTrailingSlash(DuplicateFolders[i]);
            if (!QFileInfo(folder).isDir()) {
                m_hasErrors = true;
                m_journal.add(QStringLiteral("Ошибка! Каталог дублей архивов ") + folder +
                              QStringLiteral(" не обнаружен."));
                DuplicateFolders.removeAt(i);
                continue;
            }
            QString error;
            if (CopyFileNew(source, folder + ArchiveName, TempFiles::PartialCopyPrefix(m_taskId), &error,
                            VerifyCopies())) {
                m_journal.add(QStringLiteral("Создана копия архива ") + folder + ArchiveName);
                CreatedFiles << folder + ArchiveName;
            } else {
                m_hasErrors = true;
                m_journal.add(QStringLiteral("Ошибка копирования файла в ") + folder + QStringLiteral(": ") +
                              error);
            }
            if (m_stopRequested)
                break;
        }
        return true;
    } catch (const std::exception& error) {
        m_hasErrors = true;
        ReportError(QStringLiteral("Ошибка при создании дублей архива"), QString::fromUtf8(error.what()));
        return false;
    }
}

bool TThreadTask::KeepArchive(const QString& source)
{
    CopyToArchiveFolder(source);
    if (StopRequested())
        return false;
    CopyToDuplicateFolders(source);
    if (StopRequested())
        return false;
    RegisterArchive();
    if (StopRequested())
        return false;
    RotateArchives();
    return !StopRequested();
}

void TThreadTask::RegisterArchive()
{
    if (CreatedFiles.isEmpty())
        return;
    try {
        m_store->AppendArchive(ArchiveName, clock().now(), CreatedFiles);
    } catch (const StoreError& error) {
        // An archive nobody knows of is never rotated away: the run did not do its job.
        m_hasErrors = true;
        ReportError(QStringLiteral("Ошибка при записи в таблицу созданных файлов"), error.text());
    }
}

void TThreadTask::RotateArchives()
{
    if (MaxArchives <= 0)
        return;
    try {
        m_store->RemoveArchivesBeyond(MaxArchives, [this](const QString& path) {
            if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
                return;
            if (::unlink(QFile::encodeName(path).constData()) != 0) {
                m_hasErrors = true;
                m_journal.add(QStringLiteral("Ошибка удаления файла ") + path + QLatin1Char(' ') +
                              QString::fromLocal8Bit(std::strerror(errno)));
            }
        });
    } catch (const StoreError& error) {
        m_hasErrors = true; // archives beyond the count stay on disk
        ReportError(QStringLiteral("Ошибка при восстановлении максимального количества архивов"),
                    error.text());
    }
}
