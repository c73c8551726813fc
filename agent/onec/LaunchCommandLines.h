#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The texts with which the Agent starts 1C:Enterprise or connects to it: the head of an 8.x
// command line, the 8.x connection string, the 7.7 command line and the head of its parameter
// file. Values are quoted so that they come through whole; an ordinary value (no quote, no
// trailing backslash) gives exactly the plain text DQ + value + DQ.

// The launch settings of a 1C:Enterprise 8 infobase, as a task's settings row holds them.
struct LaunchParamsV8
{
    QString executable;
    int infobaseKind = 0; // 0 file infobase, 1 client-server infobase
    QString infobaseFolder;
    QString server; // may carry ":port"
    QString infobaseName;
    QString user;
    QString password;
    bool windowsAuthentication = false;
    QString permissionCode;
    QString logFile;

    // Any kind but 0 is taken for a client-server infobase, by the checks and the texts alike.
    bool isServerInfobase() const { return infobaseKind != 0; }
};

// The launch settings of a 1C:Enterprise 7.7 infobase.
struct LaunchParamsV7
{
    QString executable;
    QString infobaseFolder;
    QString user;
    QString password;
    QString parameterFile;
    QString logFile;
};

// The head of an 8.x command line (CommandLine1C): launch mode 1 is the configurator, any other
// the user mode; the permission code goes in only when `withPermissionCode` and it is not empty.
// The caller appends its batch switch.
QString CommandLine1C(const LaunchParamsV8& params, int launchMode, bool withPermissionCode);

// The permission-code element, " /UC<code> ", the code kept in one argument.
QString PermissionCodeElement(const QString& code);

// The 8.x connection string for the COM connector (ConnectionString1C).
QString ConnectionString1C(const LaunchParamsV8& params);

// A path of this system as the 7.7 program sees it: as a path of its Wine drive ("Z:\...") when
// the program is a Windows executable, which the Agent starts through Wine.
QString PathForV77(const LaunchParamsV7& params, const QString& path);

// The 7.7 command line, always in configurator mode, with the parameter file after "/@"; the
// paths as the program sees them.
QString CommandLineV77(const LaunchParamsV7& params);

// The first lines of a 7.7 parameter file, in CP1251 with CR LF: "[General]", "Output=" + the
// quoted log file, "Quit=1".
QByteArray ParameterFileHeaderV77(const QString& logFile);

// "Информационная База #" + the first N from 1 on whose title is not among `titles` (compared
// without regard to case).
QString NewInfobaseTitle(const QStringList& titles);
