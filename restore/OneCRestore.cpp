/*
 * Restores 1C dumps into new file infobases by running the platform's own programs and collecting
 * journal lines in the result. Both entry points first pass newInfobaseFolderProblem, which
 * creates the folder, so a failure after that point leaves the folder behind. The version 8 path
 * runs ibcmd once or 1cv8 twice; the 7.7 path prepares the registry and a parameter file, then
 * starts the configurator once. The result's ok turns true only just before a successful return,
 * so every early return reports failure together with a line that says why.
 */
#include "restore/OneCRestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "agent/onec/LaunchCommandLines.h"
#include "agent/onec/LaunchParams.h"
#include "agent/onec/OneCProcess.h"
#include "agent/onec/PlatformTools.h"
#include "agent/onec/RegistryV77.h"
#include "agent/onec/WindowsArguments.h"
#include "restore/ProgramRun.h"
#include "shared/Cp1251.h"
#include "shared/WineAccountRegistry.h"
#include "shared/WinePaths.h"

namespace {

// Gives an empty string when the log cannot be opened, so a missing log and an empty one look
// alike to the caller, which then adds nothing to its message.
QString readLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // A byte order mark (the three bytes EF BB BF) is no part of the message.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes).trimmed();
}

// A path that would change the command it goes into: 1cv8 reads File="…" as a connection string,
// and the 7.7 configurator reads its parameter file line by line.
bool unsafeInCommand(const QString& path)
{
    return path.contains(u'"') || path.contains(u';') || path.contains(u'\n') || path.contains(u'\r');
}

const QString UnsafePath =
    QStringLiteral("Ошибка! Путь не годится для команды 1С:Предприятия (кавычки, \";\" или "
                   "перевод строки): ");

// Makes the folder of a new infobase, restored from `source`; the journal line when it cannot be:
// a path that would change the command, or a folder that holds an infobase (its file `marker`).
std::optional<QString> newInfobaseFolderProblem(const QString& folder, const QString& source,
                                                const QString& marker)
{
    // Both paths are tested before anything is created, so a refused path leaves no folder behind.
    // When both are bad, the folder is the one named.
    for (const QString& path : {folder, source})
        if (unsafeInCommand(path))
            return UnsafePath + path;
    // Only the marker file counts: a folder that exists but holds other files is accepted.
    if (QFileInfo::exists(folder + u'/' + marker))
        return QStringLiteral("Ошибка! В каталоге ") + folder +
               QStringLiteral(" уже есть информационная база; восстановление идет только в новую");
    // mkpath also creates missing parents and succeeds on a folder that is already there.
    if (!QDir().mkpath(folder))
        return QStringLiteral("Ошибка! Не удалось создать каталог ") + folder;
    return std::nullopt;
}

} // namespace

// Each path shares one list element with its option, so a blank needs no quotes: the folder
// "/srv/new base" becomes the single argument "--db-path=/srv/new base".
QStringList IbcmdRestoreArguments(const QString& ibcmd, const QString& dumpFile,
                                  const QString& infobaseFolder)
{
    return {ibcmd,
            QStringLiteral("infobase"),
            QStringLiteral("create"),
            QStringLiteral("--db-path=") + infobaseFolder,
            QStringLiteral("--create-database"),
            QStringLiteral("--restore=") + dumpFile};
}

// The order matters: the first start makes an empty infobase and the second loads the dump into
// it. The quotes in File="…" belong to the connection string, which is why a path with a quote or
// semicolon is refused earlier; /F takes the bare path.
QList<QStringList> DesignerRestoreArguments(const QString& v8Executable, const QString& dumpFile,
                                            const QString& infobaseFolder, const QString& log)
{
    return {{v8Executable, QStringLiteral("CREATEINFOBASE"),
             QStringLiteral("File=\"") + infobaseFolder + u'"', QStringLiteral("/Out"), log},
            {v8Executable, QStringLiteral("DESIGNER"), QStringLiteral("/F"), infobaseFolder,
             QStringLiteral("/RestoreIB"), dumpFile, QStringLiteral("/DisableStartupDialogs"),
             QStringLiteral("/DisableStartupMessages"), QStringLiteral("/Out"), log}};
}

// Prefers ibcmd and turns to 1cv8 only when ibcmd is not found. A failed ibcmd run is final: it is
// not tried again with 1cv8, since the folder may by then hold part of an infobase.
OneCRestoreResult RestoreOneCDump(const QString& dumpFile, const QString& v8Executable,
                                  const QString& infobaseFolder, const std::function<bool()>& cancel)
{
    OneCRestoreResult result;
    // Resolved once against the current directory, so that the check, the commands and the journal
    // all name the same place.
    const QString folder = QFileInfo(infobaseFolder).absoluteFilePath();
    if (const std::optional<QString> problem =
            newInfobaseFolderProblem(folder, dumpFile, QStringLiteral("1Cv8.1CD"))) {
        result.lines << *problem;
        return result;
    }
    // Without an executable there is nothing to look beside; the empty name then leads past the
    // ibcmd branch to the error below.
    const QString ibcmd =
        v8Executable.isEmpty() ? QString() : ToolBeside(v8Executable, QStringLiteral("ibcmd"));
    if (!ibcmd.isEmpty()) {
        const QStringList command = IbcmdRestoreArguments(ibcmd, dumpFile, folder);
        result.lines << QStringLiteral("Восстановление информационной базы через ibcmd в ") + folder;
        const ProgramResult run = RunRestoreProgram(command.first(), command.mid(1), {}, cancel);
        if (!run.ok()) {
            result.lines << QStringLiteral("Ошибка восстановления информационной базы: ") +
                                run.failure(QStringLiteral("ibcmd"));
            return result;
        }
        result.ok = true;
        result.lines << QStringLiteral("Информационная база восстановлена");
        return result;
    }
    if (v8Executable.isEmpty()) {
        result.lines << QStringLiteral("Ошибка! Не указан исполняемый файл 1С:Предприятия 8");
        return result;
    }
    if (const std::optional<QString> obstacle =
            OneCLaunchObstacle(v8Executable, true, DisplayAvailable(), XvfbRunPath(), WinePath())) {
        result.lines << *obstacle;
        return result;
    }
    // The folder and its log vanish when this object is destroyed, so the log has to be read
    // before returning.
    QTemporaryDir logs;
    const QString log = logs.filePath(QStringLiteral("restore.log"));
    result.lines << QStringLiteral(
                        "Восстановление информационной базы конфигуратором (1cv8 DESIGNER /RestoreIB) в ") +
                        folder;
    // A failed step returns at once, so the dump is never loaded into an infobase that was not
    // created. Both steps name the same log, hence the reading after each run.
    for (const QStringList& step : DesignerRestoreArguments(v8Executable, dumpFile, folder, log)) {
        const QStringList launch = OneCLaunchArguments(step, true, DisplayAvailable(), XvfbRunPath());
        const ProgramResult run = RunRestoreProgram(launch.first(), launch.mid(1), {}, cancel);
        const QString said = readLog(log);
        if (!run.ok()) {
            // The second element of the step is its mode, so the message names "1cv8
            // CREATEINFOBASE" or "1cv8 DESIGNER", whatever the launch was wrapped in.
            result.lines << QStringLiteral("Ошибка восстановления информационной базы: ") +
                                run.failure(QStringLiteral("1cv8 ") + step.value(1)) +
                                (said.isEmpty() ? QString() : QStringLiteral("\n") + said);
            return result;
        }
    }
    result.ok = true;
    result.lines << QStringLiteral("Информационная база восстановлена");
    return result;
}

// Fills the launch parameters, checks them, prepares the registry for a Windows program, writes
// the parameter file and only then starts the configurator. Each stage reads what the earlier ones
// put into params.
OneCRestoreResult RestoreOneC77Unload(const QString& unloadFile, const OneC77Launch& launch,
                                      const QString& infobaseFolder, const std::function<bool()>& cancel)
{
    OneCRestoreResult result;
    const QString folder = QFileInfo(infobaseFolder).absoluteFilePath();
    if (const std::optional<QString> problem =
            newInfobaseFolderProblem(folder, unloadFile, QStringLiteral("1Cv7.MD"))) {
        result.lines << *problem;
        return result;
    }
    // Holds the parameter file and the log; it must outlive both the run and the reading of the
    // log.
    QTemporaryDir scratch;
    LaunchParamsV7 params;
    params.executable = launch.executable;
    params.infobaseFolder = folder;
    params.user = launch.user;
    params.password = launch.password;
    params.parameterFile = scratch.filePath(QStringLiteral("load.prm"));
    params.logFile = scratch.filePath(QStringLiteral("load.log"));
    if (const std::optional<QString> failure = CheckLaunchParamsV7(params)) {
        result.lines << *failure;
        return result;
    }
    const bool windows = IsWindowsProgram(params.executable);
    if (windows) {
        // The Windows program finds its infobase, and shows no tip, through Wine's registry.
        WineAccountRegistry registry;
        // The callback overwrites this text, so the last message reported is the one that reaches
        // the journal.
        QString failure;
        if (!PrepareRegistryV77(registry, PathForV77(params, folder),
                                [&](const QString& message) { failure = message; })) {
            result.lines << failure;
            return result;
        }
    }
    // The header comes first and names the log; the load section follows, each line ended with CR
    // LF. Paths go through PathForV77, as the folder does for the registry.
    QByteArray content = ParameterFileHeaderV77(PathForV77(params, params.logFile));
    for (const QString& line : {QStringLiteral("LoadData=1"), QStringLiteral("[LoadData]"),
                                QStringLiteral("LoadFromFile=\"") + PathForV77(params, unloadFile) + u'"'})
        content += EncodeCp1251(line) + "\r\n";
    QFile parameters(params.parameterFile);
    // A short write counts as a failure, and the flush brings out errors such as a full disk here
    // rather than as a half-read file in the configurator.
    if (!parameters.open(QIODevice::WriteOnly) || parameters.write(content) != content.size() ||
        !parameters.flush()) {
        result.lines << QStringLiteral("Ошибка! Не удалось записать файл параметров ") +
                            params.parameterFile + QStringLiteral(": ") + parameters.errorString();
        return result;
    }
    parameters.close();
    QStringList arguments = SplitWindowsCommandLine(CommandLineV77(params));
    if (const std::optional<QString> obstacle =
            OneCLaunchObstacle(arguments.value(0), true, DisplayAvailable(), XvfbRunPath(), WinePath())) {
        result.lines << *obstacle;
        return result;
    }
    // Wine is put in front only after the obstacle check, which is given the 1C program as the
    // first argument; the launch wrapping below then covers the whole command.
    if (windows)
        arguments.prepend(WinePath());
    arguments = OneCLaunchArguments(arguments, true, DisplayAvailable(), XvfbRunPath());
    result.lines << QStringLiteral("Загрузка данных 1С:Предприятия 7.7 конфигуратором (LoadData) в ") +
                        folder;
    const ProgramResult run = RunRestoreProgram(arguments.first(), arguments.mid(1), {}, cancel);
    QFile log(params.logFile);
    // The log goes to the journal after a good run as well as a failed one, ahead of the line with
    // the outcome. One that cannot be opened or decoded is passed over.
    if (log.open(QIODevice::ReadOnly)) {
        const QString said = DecodeCp1251(log.readAll()).value_or(QString()).trimmed();
        if (!said.isEmpty())
            result.lines << said;
    }
    if (!run.ok()) {
        result.lines << QStringLiteral("Ошибка загрузки данных 1С:Предприятия 7.7: ") +
                            run.failure(QStringLiteral("1cv7"));
        return result;
    }
    result.ok = true;
    result.lines << QStringLiteral("Данные загружены в информационную базу");
    return result;
}
