#include "agent/onec/DumpCheck.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Smaller than any dump 1C:Enterprise writes: the container's header and one page of its catalog.
constexpr qint64 MinimalDumpV8 = 16 + 512;
// An empty ZIP archive is its end record alone.
constexpr qint64 EmptyZip = 22;

std::optional<QString> readHead(const QString& path, qint64 minimal, QByteArray* head)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("файл выгрузки не создан");
    if (!info.isFile())
        return QStringLiteral("выгрузка не является файлом");
    if (info.size() == 0)
        return QStringLiteral("файл выгрузки пуст");
    if (info.size() <= minimal)
        return QStringLiteral("файл выгрузки слишком мал (") + QString::number(info.size()) +
               QStringLiteral(" байт)");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("файл выгрузки не читается: ") + file.errorString();
    *head = file.read(16);
    return std::nullopt;
}

} // namespace

std::optional<QString> CheckDumpV8(const QString& path)
{
    QByteArray head;
    if (auto failure = readHead(path, MinimalDumpV8, &head))
        return failure;
    // The mark is 32 bits wide in the usual container, 64 in the one for large infobases.
    if (!head.startsWith(QByteArray("\xFF\xFF\xFF\x7F", 4)) &&
        !head.startsWith(QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8)))
        return QStringLiteral("файл не является выгрузкой информационной базы 1С:Предприятия 8");
    return std::nullopt;
}

std::optional<QString> CheckUnloadV77(const QString& path)
{
    QByteArray head;
    if (auto failure = readHead(path, EmptyZip, &head))
        return failure;
    if (!head.startsWith("PK\x03\x04"))
        return QStringLiteral("файл не является выгрузкой 1С:Предприятия 7.7 (архивом ZIP)");
    return std::nullopt;
}
