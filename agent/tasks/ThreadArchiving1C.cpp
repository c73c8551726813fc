#include "agent/tasks/ThreadArchiving1C.h"

namespace {

const QString DumpFailed = QStringLiteral("Ошибка при содании файла выгрузки 1С: ");

} // namespace

QString TThreadArchiving8::LoadFailedText() const
{
    return QStringLiteral("Ошибка при загрузка параметров задачи: ");
}

bool TThreadArchiving8::Load(const StoreRow& row)
{
    LoadParamsV8(row);
    LoadArchiveSettings();
    LoadCommandLists();
    return CheckParamsV8() && CheckArchiveFolder();
}

bool TThreadArchiving8::Step()
{
    TerminateUsers1C();
    if (HonourStop())
        return false;
    try {
        if (!MakeArchiveName(QStringLiteral(".dt")))
            return false;
        // 1C:Enterprise makes the dump itself, by its name: in the run's own folder.
        TempArchiveFile = PrivateFolder(TempFolder) + ArchiveName;
        // What 1C:Enterprise said is in its log; a dump it did not finish is neither copied nor
        // registered, so that rotation never trades a good archive for it.
        return Run1C(CommandLine1C(1, true) + QStringLiteral("/DumpIB \"") + TempArchiveFile +
                     QLatin1Char('"'));
    } catch (const std::exception& error) {
        Fail(DumpFailed, QString::fromUtf8(error.what()));
        return false;
    }
}

QString TThreadArchiving77::LoadFailedText() const
{
    return QStringLiteral("Ошибка при загрузка параметров задачи: ");
}

bool TThreadArchiving77::Load(const StoreRow& row)
{
    LoadParamsV7(row);
    LoadArchiveSettings();
    LoadCommandLists();
    return CheckParamsV7() && CheckArchiveFolder();
}

bool TThreadArchiving77::Step()
{
    try {
        if (!PrepareRegistryV77()) {
            // Nothing was unloaded; the failed registration has failed the run.
            return false;
        }
        if (!MakeArchiveName(QStringLiteral(".zip")))
            return false;
        TempArchiveFile = PrivateFolder(TempFolder) + ArchiveName;
        const QString commandLine = CommandLineV77();
        WriteParameterFileV77(
            {QStringLiteral("UnloadData=1"), QStringLiteral("[UnloadData]"),
             QStringLiteral("UnloadToFile=\"") + PathForV77(V7, TempArchiveFile) + QLatin1Char('"'),
             QStringLiteral("IncludeUserDef=1")});
        const bool unloaded = Run1C(commandLine);
        DeleteParameterFileV77();
        return unloaded;
    } catch (const std::exception& error) {
        DeleteParameterFileV77();
        Fail(DumpFailed, QString::fromUtf8(error.what()));
        return false;
    }
}
