/*
 * Cuts a server string at its first colon ("srv1:1641" gives srv1) and compares infobase names
 * through UpperLatin().
 */
#include "agent/onec/SessionTarget.h"

#include "agent/onec/UpperLatin.h"

QString SessionTarget::host() const
{
    const qsizetype colon = server.indexOf(QLatin1Char(':'));
    return colon < 0 ? server : server.left(colon);
}

bool SameInfobaseName(const QString& a, const QString& b)
{
    return UpperLatin(a) == UpperLatin(b);
}
