#pragma once

#include <functional>

#include <QString>
#include <QStringList>

// Restores a 1C:Enterprise 8 dump (".dt") into a new file infobase: with the platform's ibcmd
// ("infobase create --create-database --restore") where the platform has it, else with 1cv8
// (CREATEINFOBASE, then DESIGNER /RestoreIB), under a virtual display when there is none. A folder
// that already holds an infobase is refused: a restore never overwrites a working infobase.

struct OneCRestoreResult
{
    bool ok = false;
    QStringList lines;
};

OneCRestoreResult RestoreOneCDump(const QString& dumpFile, const QString& v8Executable,
                                  const QString& infobaseFolder, const std::function<bool()>& cancel);

// Loads a 1C:Enterprise 7.7 unload (the ZIP the configurator unloaded) into the infobase folder
// with the configurator's batch "LoadData", under Wine for the Windows program. A folder that holds
// an infobase already is refused, as for 8.
struct OneC77Launch
{
    QString executable;
    QString user;
    QString password;
};
OneCRestoreResult RestoreOneC77Unload(const QString& unloadFile, const OneC77Launch& launch,
                                      const QString& infobaseFolder, const std::function<bool()>& cancel);

// The program and arguments the restore starts (the first is the program), for the journal and
// the tests: ibcmd when `ibcmd` is given, else the two starts of 1cv8.
QStringList IbcmdRestoreArguments(const QString& ibcmd, const QString& dumpFile,
                                  const QString& infobaseFolder);
QList<QStringList> DesignerRestoreArguments(const QString& v8Executable, const QString& dumpFile,
                                            const QString& infobaseFolder, const QString& log);
