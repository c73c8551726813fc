#include "restore/OneCRestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "agent/onec/OneCProcess.h"
#include "agent/onec/PlatformTools.h"
#include "restore/ProgramRun.h"

namespace {

QString readLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes).trimmed();
}

} // namespace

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

QList<QStringList> DesignerRestoreArguments(const QString& v8Executable, const QString& dumpFile,
                                            const QString& infobaseFolder, const QString& log)
{
    return {{v8Executable, QStringLiteral("CREATEINFOBASE"),
             QStringLiteral("File=\"") + infobaseFolder + u'"', QStringLiteral("/Out"), log},
            {v8Executable, QStringLiteral("DESIGNER"), QStringLiteral("/F"), infobaseFolder,
             QStringLiteral("/RestoreIB"), dumpFile, QStringLiteral("/DisableStartupDialogs"),
             QStringLiteral("/DisableStartupMessages"), QStringLiteral("/Out"), log}};
}

OneCRestoreResult RestoreOneCDump(const QString& dumpFile, const QString& v8Executable,
                                  const QString& infobaseFolder, const std::function<bool()>& cancel)
{
    OneCRestoreResult result;
    const QString folder = QFileInfo(infobaseFolder).absoluteFilePath();
    if (QFileInfo::exists(folder + QStringLiteral("/1Cv8.1CD"))) {
        result.lines << QStringLiteral("Ошибка! В каталоге ") + folder +
                            QStringLiteral(
                                " уже есть информационная база; восстановление идет только в новую");
        return result;
    }
    if (!QDir().mkpath(folder)) {
        result.lines << QStringLiteral("Ошибка! Не удалось создать каталог ") + folder;
        return result;
    }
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
    QTemporaryDir logs;
    const QString log = logs.filePath(QStringLiteral("restore.log"));
    result.lines << QStringLiteral(
                        "Восстановление информационной базы конфигуратором (1cv8 DESIGNER /RestoreIB) в ") +
                        folder;
    for (const QStringList& step : DesignerRestoreArguments(v8Executable, dumpFile, folder, log)) {
        const QStringList launch = OneCLaunchArguments(step, true, DisplayAvailable(), XvfbRunPath());
        const ProgramResult run = RunRestoreProgram(launch.first(), launch.mid(1), {}, cancel);
        const QString said = readLog(log);
        if (!run.ok()) {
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
