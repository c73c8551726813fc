/*
 * Decides whether and how a 1C program can be started on this system, and clears what killed
 * virtual displays left behind. What is known of the display, xvfb-run and Wine is passed in as
 * arguments, gathered by the small probes below. OneCLaunchObstacle belongs before
 * OneCLaunchArguments, which returns the command unchanged when xvfb-run is missing.
 */
#include "agent/onec/OneCProcess.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include "shared/ProcessInfo.h"
#include "shared/WinePaths.h"

QStringList OneCLaunchArguments(const QStringList& arguments, bool needsDisplay, bool displayAvailable,
                                const QString& xvfbRun)
{
    if (!needsDisplay || displayAvailable || xvfbRun.isEmpty() || arguments.isEmpty())
        return arguments;
    // With -a xvfb-run looks for a free display number itself, so parallel runs do not collide on
    // one.
    return QStringList{xvfbRun, QStringLiteral("-a")} + arguments;
}

std::optional<QString> OneCLaunchObstacle(const QString& program, bool needsDisplay, bool displayAvailable,
                                          const QString& xvfbRun, const QString& wine)
{
    // When both Wine and xvfb-run are missing, only Wine is reported.
    if (IsWindowsProgram(program) && wine.isEmpty())
        return QStringLiteral("Ошибка! Программа ") + program +
               QStringLiteral(" запускается через Wine, а он не установлен (пакет wine)");
    if (needsDisplay && !displayAvailable && xvfbRun.isEmpty())
        return QStringLiteral("Ошибка! Для запуска 1С:Предприятия нужен дисплей: его нет, и не найден "
                              "xvfb-run (пакет xvfb)");
    return std::nullopt;
}

bool DisplayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString XvfbRunPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
}

QString WinePath()
{
    return QStandardPaths::findExecutable(QStringLiteral("wine"));
}

int RemoveStaleDisplayLocks(const QString& tmp)
{
    static const QRegularExpression lockName(QStringLiteral("^\\.X(\\d+)-lock$"));
    int cleared = 0;
    const QDir folder(tmp);
    // The names begin with a dot, so QDir::Hidden is needed to see them. The wildcard is coarse:
    // .Xab-lock passes it and is dropped by the expression, which also captures 99 from .X99-lock.
    for (const QString& name : folder.entryList({QStringLiteral(".X*-lock")}, QDir::Files | QDir::Hidden)) {
        const auto match = lockName.match(name);
        if (!match.hasMatch())
            continue;
        const QString lock = folder.filePath(name);
        struct stat info
        {
        };
        // Only the account's own: another account's display is not ours to judge.
        if (::lstat(QFile::encodeName(lock).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        QFile file(lock);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool number = false;
        // The lock holds the process number as text padded with blanks, hence trimmed().
        const pid_t pid = pid_t(file.read(64).trimmed().toInt(&number));
        file.close();
        if (!number || pid <= 0 || ProcessLives(pid))
            continue;
        // The socket goes before the lock. While the lock stands the number is taken; in the other
        // order a new display could claim it and lose its fresh socket.
        const QString socket = folder.filePath(QStringLiteral(".X11-unix/X")) + match.captured(1);
        if (::lstat(QFile::encodeName(socket).constData(), &info) == 0 && info.st_uid == ::geteuid())
            QFile::remove(socket);
        if (QFile::remove(lock))
            ++cleared;
    }
    return cleared;
}
