/*
 * Builds the texts for a store that cannot be opened and asks the file system which of them
 * applies. The access test comes before the existence test, so an account that is shut out is told
 * how to get in and not that the file is missing.
 */
#include "shared/StoreError.h"

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "shared/Paths.h"

QString MissingStoreMessage(const QString& path)
{
    return QStringLiteral("Файл базы данных ") + path + QStringLiteral(" не существует");
}

QString OpenFailureBoxText(const QString& cause)
{
    return QStringLiteral("Ошибка открытия базы данных!\r\n") + cause;
}

QString OpenFailureLogText(const QString& path, const QString& cause)
{
    return QStringLiteral("Ошибка открытия базы данных ") + path + QStringLiteral("! ") + cause;
}

std::optional<QString> StoreAccessProblem(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // The word `struct` is required here, because the function stat() hides the type of the same
    // name.
    struct stat info
    {
    };
    // When stat() itself fails with EACCES, a folder on the way is closed to the account. A
    // missing file gives ENOENT instead and is not an access problem.
    const bool shut = ::stat(name.constData(), &info) == 0
                          ? ::access(name.constData(), R_OK | W_OK) != 0 && errno == EACCES
                          : errno == EACCES;
    if (!shut)
        return std::nullopt;
    // An account without a passwd entry is named by its numeric id.
    const passwd* account = ::getpwuid(::geteuid());
    const QString user = account ? QString::fromLocal8Bit(account->pw_name) : QString::number(::geteuid());
    const QString group = QString::fromLatin1(DataGroupName);
    return QStringLiteral("Нет доступа к базе данных ") + path + QStringLiteral(": пользователь ") + user +
           QStringLiteral(" не входит в группу ") + group +
           QStringLiteral(" или еще не входил в систему заново после добавления в нее. Добавьте его командой "
                          "sudo usermod -aG ") +
           group + QLatin1Char(' ') + user + QStringLiteral(" и войдите в систему заново.");
}

std::optional<QString> StoreAbsenceText(const QString& path)
{
    // In a folder the account cannot search, isFile() is false even for a file that exists, so
    // this test must come first.
    if (std::optional<QString> problem = StoreAccessProblem(path))
        return problem;
    if (!QFileInfo(path).isFile())
        return MissingStoreMessage(path);
    return std::nullopt;
}
