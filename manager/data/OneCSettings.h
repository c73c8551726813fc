#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class WineAccountRegistry;

// What the 1C:Enterprise task pages look up on this computer.

// The 1C:Enterprise 7.7 programs registered for the account (through Wine): each key below
// "\SOFTWARE\1C\1Cv7\7.7" whose name holds "1С:" or "1C:", as "name=path of 1CPath", the path
// given back as a path of this system.
QStringList List1Cv77Platforms(WineAccountRegistry& registry);

// The platform for an infobase of the version ("8.0", "8.1", "8.2"), from a list of
// "name=path" entries, newest first: for 8.1 the first 8.1 platform, for 8.2 the first of 8.2 or
// later (the lists of the 8.2 launcher serve 8.3 too), for 8.0 the first of all. Empty when none
// fits.
QString PlatformForVersion(const QString& version, const QStringList& platforms);

// The users of a 7.7 infobase, read from "usrdef/users.usr" in its folder (CP1251); none when
// there is no such file or it holds no list.
QStringList ReadV77Users(const QString& folder);
QStringList V77UsersOf(const QByteArray& usersFile);
