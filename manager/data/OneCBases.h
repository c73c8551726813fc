#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

class AccountRegistry;

// The 1C:Enterprise infobases the account already knows from 1C:Enterprise itself, for the
// chooser that fills a task's settings from one of them.
struct OneCBase
{
    int picture = 0;    // 0 for 7.7, 1 for 8.0, 2 for 8.1, 3 for 8.2 and later
    QString version;    // "7.7", "8.0", "8.1" or "8.2"
    int type = 0;       // 0 a file infobase, 1 on a server
    QString typeName;   // "Файловая" or "Клиент-серверная"
    QString name;       // the title in 1C's list
    QString connection; // as shown: the folder (7.7) or the list's connection without "Connect="
    QString path;       // folder of a file infobase (7.7 with a trailing delimiter, 8 without)
    QString cluster;    // server of an infobase on a server
    QString baseInCluster;
};

// The text of a file of 1C:Enterprise's own (a list, a users file): a regular file, wherever a link
// points, of at most SmallFileLimit bytes; nullopt for anything else.
inline constexpr qsizetype SmallFileLimit = 4 * 1024 * 1024;
std::optional<QByteArray> ReadSmallFile(const QString& path);

// The infobases of one 1C:Enterprise 8 list file (UTF-8, with or without a byte-order mark):
// sections "[title]" whose "Connect=" line is File="folder"; or Srvr="server";Ref="name"; (a quote
// inside a value is doubled). `step` 1, 2, 3 names the list's program (8.0, 8.1, the 8.2
// launcher); a launcher's section may say "Version=8.0" or "Version=8.1". Anything else in the
// file is passed over, and a damaged file gives what could be read.
QList<OneCBase> ReadBaseList(const QByteArray& file, int step);

// The infobases of the 7.7 list in the account's registry: each value of the titles key is a
// folder (the name) and its title; a folder holding "1Cv7.DBA" is an infobase on a server.
QList<OneCBase> Read77Bases(AccountRegistry& registry);

// The 8 lists in the account's home: ~/.1C/1cv8/v8ib.lst (8.0), ~/.1C/1cv81/*.v8i (8.1) and
// ~/.1C/1cestart/*.v8i (8.2 and later), in that order.
QList<OneCBase> Read8Bases(const QString& home);

// Mode 1: 7.7 only, 2: 8 only, 3: 7.7 and then 8.
QList<OneCBase> ListOneCBases(int mode, AccountRegistry& registry, const QString& home);
