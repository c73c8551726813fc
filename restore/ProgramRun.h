#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "shared/ChildProcess.h"

// Runs a program a restore needs (pg_restore, psql, ibcmd, 1cv8) to its end, asking `cancel`
// now and then; a cancel ends the program and all it started.
struct ProgramResult
{
    bool started = false;
    bool cancelled = false;
    int exitCode = -1;
    QByteArray output; // what it wrote, the end of it when long
    QString error;     // why it could not be started
    bool ok() const { return started && !cancelled && exitCode == 0; }
    // One line for a journal: the reason it failed, with the end of what it said.
    QString failure(const QString& name) const;
};

ProgramResult RunRestoreProgram(const QString& program, const QStringList& args,
                                const ChildProcess::Environment& environment,
                                const std::function<bool()>& cancel, qsizetype keepOutput = 64 * 1024);

// The program `name` in the folder of `beside` when it is there, else as found on PATH; empty
// when neither has it.
QString FindProgram(const QString& name, const QString& beside = {});
