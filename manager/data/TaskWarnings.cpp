#include "manager/data/TaskWarnings.h"

#include "manager/data/TaskDraft.h"
#include "shared/Paths.h"

QStringList TaskWarnings(const TaskDraft& draft, int kind)
{
    QStringList warnings;
    constexpr int ArbitraryData = 1;
    if (kind != ArbitraryData)
        return warnings;
    const StagedRow& settings = draft.Settings(QStringLiteral("taskarhcomon"));
    if (!settings.Value(QStringLiteral("File_Arhive")).toBool() ||
        !settings.Value(QStringLiteral("File_Recurs")).toBool())
        return warnings;
    const QString source = settings.Value(QStringLiteral("File_PathBase")).toString().trimmed();
    QStringList folders{draft.Value(QStringLiteral("Arhive_Path")).toString().trimmed()};
    if (draft.Value(QStringLiteral("Arhive_CopyArhiv")).toBool())
        folders += draft.DuplicateFolders();
    for (const QString& folder : std::as_const(folders))
        if (FolderLiesWithin(folder.trimmed(), source))
            warnings << QStringLiteral("Каталог архивов ") + WithTrailingSlash(folder.trimmed()) +
                            QStringLiteral(" находится внутри архивируемого каталога: его файлы в архив не "
                                           "добавляются.");
    return warnings;
}
