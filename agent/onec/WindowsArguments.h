#pragma once

#include <QString>
#include <QStringList>

// 1C:Enterprise command lines are written as one text the Windows way. On Linux the Agent starts
// the executable directly, never through a shell, so it splits that text into arguments by the
// rules the Windows C runtime uses, and quotes the values it puts into such a text so that they
// come out of the split unchanged (a password with blanks, quotes or "$" among them).

// The arguments of a Windows command line: blanks and tabs separate arguments outside double
// quotes; 2n backslashes before a double quote give n backslashes and the quote opens or closes a
// quoted part, 2n+1 give n backslashes and a literal quote; "" inside a quoted part is a literal
// quote; backslashes elsewhere stay as they are. The first argument (the program) ends at the next
// blank, or, when quoted, at the next quote, with no backslash rules.
QStringList SplitWindowsCommandLine(const QString& commandLine);

// The value between double quotes, with its quotes and the backslashes before them escaped so that
// SplitWindowsCommandLine gives it back as it was. A value without a quote and without a trailing
// backslash reads as plain DQ + value + DQ.
QString QuoteWindowsArgument(const QString& value);
