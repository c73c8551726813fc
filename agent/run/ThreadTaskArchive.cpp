// The archive bookkeeping every archiving run shares: naming, copies into the archive folder and
// the duplicate folders, registration, and rotation of the oldest archives.

#include "agent/run/ThreadTask.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include "agent/archive/ArchiveNames.h"
#include "agent/archive/FileCopy.h"
#include "agent/run/ArchiveDrill.h"
#include "agent/run/TempFiles.h"
#include "agent/run/ThreadStore.h"
#include "agent/schedule/Clock.h"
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
        Fail(QStringLiteral("Ошибка! Нет свободного имени архива в каталоге ") + ArchiveFolder);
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

bool TThreadTask::StageInArchiveFolder(const QString& source, std::vector<StagedCopy>& staged)
{
    try {
        if (!QFileInfo(source).isFile()) {
            Fail(QStringLiteral("Ошибка! Временный файл ") + source + QStringLiteral(" не найден."));
            return false;
        }
        QString error;
        StagedCopy copy;
        if (StageCopy(source, ArchiveFile, TempFiles::PartialCopyPrefix(m_taskId), &copy, &error,
                      VerifyCopies(), [this] { return m_stopRequested.load(); })) {
            staged.push_back(std::move(copy));
        } else {
            Fail(QStringLiteral("Ошибка! Копирование файла в ") + ArchiveFile + QStringLiteral(": ") + error);
        }
        return true;
    } catch (const std::exception& error) {
        Fail(QStringLiteral("Ошибка копирования фала"), QString::fromUtf8(error.what()));
        return false;
    }
}

bool TThreadTask::StageInDuplicateFolders(const QString& source, std::vector<StagedCopy>& staged)
{
    if (!CopyArchives)
        return true;
    try {
        for (qsizetype i = DuplicateFolders.size() - 1; i >= 0; --i) {
            const QString folder = WithTrailingSlash(DuplicateFolders[i]);
            if (!QFileInfo(folder).isDir()) {
                Fail(QStringLiteral("Ошибка! Каталог дублей архивов ") + folder +
                     QStringLiteral(" не обнаружен."));
                DuplicateFolders.removeAt(i);
                continue;
            }
            QString error;
            StagedCopy copy;
            if (StageCopy(source, folder + ArchiveName, TempFiles::PartialCopyPrefix(m_taskId), &copy, &error,
                          VerifyCopies(), [this] { return m_stopRequested.load(); })) {
                staged.push_back(std::move(copy));
            } else {
                Fail(QStringLiteral("Ошибка копирования файла в ") + folder + QStringLiteral(": ") + error);
            }
            if (m_stopRequested)
                break;
        }
        return true;
    } catch (const std::exception& error) {
        Fail(QStringLiteral("Ошибка при создании дублей архива"), QString::fromUtf8(error.what()));
        return false;
    }
}

void TThreadTask::PublishCopies(std::vector<StagedCopy>& staged, qint64 record)
{
    const QStringList listed = CreatedFiles;
    CreatedFiles.clear();
    for (StagedCopy& copy : staged) {
        const QString target = copy.target();
        const bool inArchiveFolder = target == ArchiveFile;
        QString error;
        if (copy.publish(&error)) {
            CreatedFiles << target;
            m_journal.add((inArchiveFolder ? QStringLiteral("Создан архив ")
                                           : QStringLiteral("Создана копия архива ")) +
                          target);
        } else {
            Fail(inArchiveFolder
                     ? QStringLiteral("Ошибка! Копирование файла в ") + target + QStringLiteral(": ") + error
                     : QStringLiteral("Ошибка копирования файла в ") + QFileInfo(target).absolutePath() +
                           QStringLiteral("/: ") + error);
        }
    }
    if (CreatedFiles == listed)
        return;
    // The record lists only the places that hold the archive; with none it goes.
    try {
        m_store->SetArchivePaths(record, CreatedFiles);
    } catch (const StoreError& error) {
        Fail(QStringLiteral("Ошибка при записи в таблицу созданных файлов"), error.text());
    }
}

bool TThreadTask::KeepArchive(const QString& source)
{
    // Every copy is written and read back under a partial name first; the record that lists the
    // copies is written next, and only then do they take their names. An Agent killed in between
    // leaves partial files, which the task's next run removes, never an archive that no record
    // lists and so no rotation ever removes.
    std::vector<StagedCopy> staged;
    StageInArchiveFolder(source, staged);
    if (HonourStop())
        return false;
    StageInDuplicateFolders(source, staged);
    if (HonourStop() || staged.empty())
        return !HonourStop();
    CreatedFiles.clear();
    for (const StagedCopy& copy : staged)
        CreatedFiles << copy.target();
    const qint64 record = RegisterArchive();
    if (record == 0) {
        // Without its record the archive would never be rotated away: its copies go unpublished,
        // and the older archives stay as they are.
        Fail(QStringLiteral("Архив не сохранен: его не удалось внести в список архивов задачи"));
        CreatedFiles.clear();
        return !HonourStop();
    }
    PublishCopies(staged, record);
    if (HonourStop())
        return false;
    if (!CreatedFiles.contains(ArchiveFile)) {
        // The archive folder holds the older archives the count keeps: with no new one there,
        // rotating would leave fewer good archives than the task asks for.
        Fail(QStringLiteral("Старые архивы не удалены: архив не записан в каталог архивов"));
        return true;
    }
    if (VerifyRestore && !DrillNewArchive())
        return !HonourStop();
    RotateArchives();
    return !HonourStop();
}

bool TThreadTask::DrillNewArchive()
{
    const ArchiveDrill drill = CurrentArchiveDrill();
    if (!drill || !m_store->store()) {
        Fail(QStringLiteral("Ошибка! Проверка восстановлением недоступна; старые архивы не удалены"));
        return false;
    }
    AddJournalLine(QStringLiteral("Проверка архива восстановлением"));
    const ArchiveDrillOutcome outcome = drill(*m_store->store(), m_taskId, [this] { return HonourStop(); });
    m_journal.add(outcome.lines);
    if (HonourStop())
        return false;
    if (!outcome.ok) {
        Fail(QStringLiteral("Ошибка! Архив не прошел проверку восстановлением; старые архивы не удалены"));
        return false;
    }
    return true;
}

qint64 TThreadTask::RegisterArchive()
{
    if (CreatedFiles.isEmpty())
        return 0;
    // A store another program holds for long (a backup of it, say) is waited for, unless the run
    // is stopped meanwhile.
    const QDeadlineTimer patience(std::chrono::minutes(10));
    for (;;) {
        try {
            return m_store->AppendArchive(ArchiveName, clock().now(), CreatedFiles);
        } catch (const StoreError& error) {
            if (error.locked() && !m_stopRequested && !patience.hasExpired()) {
                QThread::msleep(500);
                continue;
            }
            Fail(QStringLiteral("Ошибка при записи в таблицу созданных файлов"), error.text());
            return 0;
        }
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
                Fail(QStringLiteral("Ошибка удаления файла ") + path + QLatin1Char(' ') +
                     QString::fromLocal8Bit(std::strerror(errno)));
            }
        });
    } catch (const StoreError& error) {
        // Archives beyond the count stay on disk.
        Fail(QStringLiteral("Ошибка при восстановлении максимального количества архивов"), error.text());
    }
}
