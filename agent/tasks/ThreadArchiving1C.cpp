#include "agent/tasks/ThreadArchiving1C.h"

#include "agent/onec/DumpCheck.h"
#include "agent/onec/PlatformTools.h"
#include "agent/onec/WindowsArguments.h"

namespace {

const QString DumpFailed = QStringLiteral("Ошибка при содании файла выгрузки 1С: ");
const QString NoDump = QStringLiteral("Ошибка! Выгрузка 1С не годится в архив: ");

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
        if (!Dump())
            return false;
        if (const std::optional<QString> unfit = CheckDumpV8(TempArchiveFile)) {
            Fail(NoDump + *unfit);
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        Fail(DumpFailed, QString::fromUtf8(error.what()));
        return false;
    }
}

bool TThreadArchiving8::Dump()
{
    // A file infobase goes through ibcmd where the platform has it: no display, no licence
    // seat, no dialog that could wait unseen.
    const QString ibcmd =
        V8.isServerInfobase() ? QString() : ToolBeside(V8.executable, QStringLiteral("ibcmd"));
    if (ibcmd.isEmpty()) {
        AddJournalLine(QStringLiteral("Выгрузка информационной базы конфигуратором (1cv8 DESIGNER /DumpIB)"));
        return Run1C(CommandLine1C(1, true) + QStringLiteral("/DumpIB ") +
                     QuoteWindowsArgument(TempArchiveFile));
    }
    AddJournalLine(QStringLiteral("Выгрузка информационной базы через ibcmd"));
    QStringList args{QStringLiteral("infobase"), QStringLiteral("dump"),
                     QStringLiteral("--db-path=") + V8.infobaseFolder};
    if (!V8.windowsAuthentication && !V8.user.isEmpty()) {
        args << QStringLiteral("--user=") + V8.user;
        if (!V8.password.isEmpty())
            args << QStringLiteral("--password=") + V8.password;
    }
    args << TempArchiveFile;
    if (!RunProgram(ibcmd, args, QStringLiteral("ibcmd"), true, {}, QString(), {V8.password})) {
        SetHasErrors(); // the program's own lines are written
        return false;
    }
    AddJournalLine(QStringLiteral("Выгрузка информационной базы успешно завершена"));
    return true;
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
        if (!unloaded)
            return false;
        if (const std::optional<QString> unfit = CheckUnloadV77(TempArchiveFile)) {
            Fail(NoDump + *unfit);
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        DeleteParameterFileV77();
        Fail(DumpFailed, QString::fromUtf8(error.what()));
        return false;
    }
}
