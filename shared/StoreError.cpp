#include "shared/StoreError.h"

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
