/*
 * Compares the folder a task archives with its archive folder and, when copying is on, with its
 * duplicate folders, and returns a message for each one whose files the archive leaves out. Only
 * tasks of kind 1 with file archiving switched on are examined; for the others the list comes back
 * empty.
 */
#include "manager/data/TaskWarnings.h"

#include <QDir>

#include "manager/data/TaskDraft.h"
#include "shared/Paths.h"

QStringList TaskWarnings(const TaskDraft& draft, int kind)
{
    QStringList warnings;
    constexpr int ArbitraryData = 1;
    if (kind != ArbitraryData)
        return warnings;
    const StagedRow& settings = draft.Settings(QStringLiteral("taskarhcomon"));
    if (!settings.Value(QStringLiteral("File_Arhive")).toBool())
        return warnings;
    const bool recursive = settings.Value(QStringLiteral("File_Recurs")).toBool();
    const QString source = settings.Value(QStringLiteral("File_PathBase")).toString().trimmed();
    QStringList folders{draft.Value(QStringLiteral("Arhive_Path")).toString().trimmed()};
    if (draft.Value(QStringLiteral("Arhive_CopyArhiv")).toBool())
        folders += draft.DuplicateFolders();
    for (const QString& written : std::as_const(folders)) {
        const QString folder = written.trimmed();
        if (!FolderLiesWithin(folder, source))
            continue;
        const QString shown = WithTrailingSlash(QDir::cleanPath(folder));
        // Each folder lying within the other means they are the same folder, which is told with or
        // without subfolders. With source /data, the folder /data/arc is told only when
        // File_Recurs is on.
        if (FolderLiesWithin(source, folder))
            warnings << QStringLiteral("Каталог архивов ") + shown +
                            QStringLiteral(" совпадает с архивируемым каталогом: архивы задачи в архив не "
                                           "добавляются.");
        else if (recursive)
            warnings << QStringLiteral("Каталог архивов ") + shown +
                            QStringLiteral(" находится внутри архивируемого каталога: его файлы в архив не "
                                           "добавляются.");
    }
    return warnings;
}
