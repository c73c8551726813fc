// The archive bookkeeping every archiving run shares: naming, copies into the archive folder and
// the duplicate folders, registration, and rotation of the oldest archives.

#include "agent/ThreadTask.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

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

void TThreadTask::MakeArchiveName(const QString& extension)
{
    const QDateTime now = clock().now();
    if (ArchivePostfix == 1) {
        ArchiveName = ArchivePrefix + QLatin1Char('_') + DateStamp(now) + extension;
    } else {
        const QString base = ArchivePrefix + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMdd"));
        const QStringList taken =
            m_store->RegisteredArchiveNames(likeLiteral(base) + QLatin1Char('%') + likeLiteral(extension));
        for (int n = 1;; ++n) {
            const QString candidate =
                base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + extension;
            if (!taken.contains(candidate, Qt::CaseSensitive)) {
                ArchiveName = candidate;
                break;
            }
        }
    }
    ArchiveFile = ArchiveFolder + ArchiveName;
    // The archive is built under a name of the run (which a later run can tell from the files of a
    // killed Agent) and takes its own name when it is copied.
    TempArchiveFile = TempFolder + TempFiles::UniqueName(m_taskId, QStringLiteral(".zip"));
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
        if (CopyFileReplacing(source, ArchiveFile, &error)) {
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
            if (CopyFileReplacing(source, folder + ArchiveName, &error)) {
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

void TThreadTask::RegisterArchive()
{
    if (CreatedFiles.isEmpty())
        return;
    try {
        m_store->AppendArchive(ArchiveName, clock().now(), CreatedFiles);
    } catch (const StoreError& error) {
        ReportError(QStringLiteral("Ошибка при записи в таблицу созданных файлов"), error.text());
    }
}

void TThreadTask::RotateArchives()
{
    if (MaxArchives <= 0)
        return;
    try {
        const QList<StoreRow> rows = m_store->ArchivesOldestFirst();
        int kept = 0;
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            const StoreRow& row = rows[i];
            if (row.integer(QStringLiteral("standby")) != 0)
                continue; // fixed by the user
            if (++kept <= MaxArchives)
                continue;
            for (const QString& path :
                 row.memo(QStringLiteral("FileFullPath")).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
                    continue;
                if (::unlink(QFile::encodeName(path).constData()) != 0) {
                    m_hasErrors = true;
                    m_journal.add(QStringLiteral("Ошибка удаления файла ") + path + QLatin1Char(' ') +
                                  QString::fromLocal8Bit(std::strerror(errno)));
                }
            }
            m_store->DeleteArchiveRow(row.integer(QStringLiteral("rid")));
        }
    } catch (const StoreError& error) {
        ReportError(QStringLiteral("Ошибка при восстановлении максимального количества архивов"),
                    error.text());
    }
}
