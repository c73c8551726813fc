#pragma once

#include <QByteArray>
#include <QString>

#include "agent/onec/ProcedureCall.h"

// A call of a configuration's procedure through the platform itself, where no COM connector
// exists (Linux): 1cv8 ENTERPRISE opens an external data processor (/Execute FILE.epf) that the
// administrator made once, and hands it the call in its launch parameter (/C). The processor makes
// the call, writes what it gave to the result file the parameter names, and ends the session.
//
// The launch parameter: "<procedure number>;<result file>", a line break, then the parameter
// whole (it may hold ";" and line breaks of its own).
//
// The result file, UTF-8 with or without its mark, one "key=value" per line (a line break inside
// a value written as a blank):
//   status=ok | status=error
//   value=<the evaluated value as XMLСтрока writes it>   (evaluation only)
//   changed=1 | changed=0                                (after an exchange)
//   error=<why the call failed>                          (with status=error)

QString ProcessorLaunchParameter(int procedure, const QString& resultFile, const QString& parameter);

// What the result file says, as a connector call would have given it; `exists` false when the
// processor wrote none (or something else than a plain file). A value goes into the journal as
// one line of at most 2000 printable characters.
ProcedureCallOutcome ReadProcessorResult(bool exists, const QByteArray& content, int procedure,
                                         bool askConfigurationChanged);
