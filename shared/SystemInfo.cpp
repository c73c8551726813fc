/*
 * Makes GUID text with Qt and reads the host name from the system.
 */
#include "shared/SystemInfo.h"

#include <unistd.h>

#include <QUuid>

QString NewGuidString()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString ComputerNameStr()
{
    // The last byte stays zero, so the name is terminated even when cut.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name).section(QLatin1Char('.'), 0, 0);
}
