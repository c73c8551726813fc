#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include "manager/data/DataModule.h"

class QCommandLineParser;
class TmdMailSlot;

// What every subcommand of mstctl shares: the store as the Manager opens it (same data folder,
// same group rights, the Manager's password), the program's own slot registered while it runs so
// that the Agent's messages reach it, and the exit codes and one-line errors of a command line.
enum ExitCode
{
    ExitDone = 0,
    ExitFailed = 1,
    ExitUsage = 2,
};

class CtlSession final
{
public:
    CtlSession();
    ~CtlSession();
    CtlSession(const CtlSession&) = delete;
    CtlSession& operator=(const CtlSession&) = delete;

    // Opens the store, checks the Manager's password and registers this program's slot, so that
    // it hears the Agent while it runs; false after saying why on standard error.
    bool Open();
    TDM& dm() { return m_dm; }
    Store& store() { return m_dm.store(); }
    TmdMailSlot* slot() { return m_slot.get(); }

    // Sends to the Agent (and, for task changes, the Managers) as the Manager does.
    void SendToAgent(int code, const QString& data);

    // The task or group the argument names (an id or a path of names); nullopt after saying why.
    std::optional<qint64> Task(const QString& reference);

private:
    bool Listen();

    TDM m_dm;
    std::unique_ptr<TmdMailSlot> m_slot;
    bool m_registered = false;
};

// One line on standard error: "mstctl: " and the text.
void PrintError(const QString& text);
// Text on standard output, as UTF-8.
void PrintOut(const QString& text);

// For a subcommand of one TASK argument: checks there is one, opens the session and finds the task
// (an error is said on standard error). nullopt when the command goes on with `id` set; else the exit
// code to give.
std::optional<int> OpenForOneTask(const QCommandLineParser& parser, CtlSession& session, qint64* id);

// Parses the arguments of a subcommand; on --help prints the help and sets `exit` to 0, on an
// error prints it and sets `exit` to 2. True when the command goes on.
bool ParseArguments(QCommandLineParser& parser, const QStringList& arguments, int* exit);
