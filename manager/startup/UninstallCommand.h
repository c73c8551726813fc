#pragma once

#include <functional>

#include <QString>

class ServiceBackend;

// "mstmanager DELETE", run when the system is removed: asks the Monitor and any other Manager to
// close, then stops and removes the Agent's service, or closes the Agent running as a program.
// Every step is tried; a step that fails reports its text and the cause through `reportError`.
struct UninstallSteps
{
    ServiceBackend& services;
    std::function<void(const QString& text)> reportError;
    // How long to give a program to close (1000 ms); tests shorten it.
    std::function<void(int ms)> sleep;
};

void ProcessDeleteCommand(const UninstallSteps& steps);

// True when one of the arguments, upper-cased, is "DELETE".
bool HasDeleteCommand(const QStringList& arguments);
