#pragma once

#include "agent/onec/SessionTarget.h"

// Ending the connections or sessions of an infobase through the COM connector of the server's
// version (8.0, 8.1, 8.2). Each writes a line per connection or session through `line`; what
// fails outside those single calls (no connector, no connection, a refused authentication)
// escapes as an exception for the caller to report.
void TerminateSessionsV80(const SessionTarget& target, const SessionLineSink& line);
void TerminateSessionsV81(const SessionTarget& target, const SessionLineSink& line);
void TerminateSessionsV82(const SessionTarget& target, const SessionLineSink& line);
