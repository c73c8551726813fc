#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

class WineAccountRegistry;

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

// The infobases of the 7.7 list in the registry of the account's Wine prefix: each value of the
// titles key is a folder as the program under Wine sees it (the name, given back as a folder of
// this system) and its title; a folder holding "1Cv7.DBA" is an infobase on a server.
QList<OneCBase> Read77Bases(WineAccountRegistry& registry);

// The shared lists a launcher settings file (1cestart.cfg, UTF-8 or UTF-16LE with its byte-order
// mark) names in its "CommonInfoBases=" lines, relative ones from the file's folder.
QStringList CommonListsOf(const QByteArray& settingsFile, const QString& folder);

// The 8 lists in each home: ~/.1C/1cv8/v8ib.lst (8.0), ~/.1C/1cv81/*.v8i (8.1),
// ~/.1C/1cestart/*.v8i (8.2 and later) and the shared lists ~/.1C/1cestart/1cestart.cfg names, in
// that order. A list file read once and an infobase listed once (same version, title and
// connection) are not read or listed again.
QList<OneCBase> Read8Bases(const QStringList& homes);

// The homes whose lists the chooser reads: the account's own and, for a desktop user, root's, the
// Agent service's account, where its lists can be read.
QStringList BaseListHomes(const QString& ownHome);

// Mode 1: 7.7 only, 2: 8 only, 3: 7.7 and then 8.
QList<OneCBase> ListOneCBases(int mode, WineAccountRegistry& registry, const QStringList& homes);
