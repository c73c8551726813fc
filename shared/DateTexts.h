#pragma once

#include <QDateTime>
#include <QString>

// Date and time as the user reads them: in the log, the next-run list, journal headers and report
// mail. A fixed Russian format, independent of the account's regional settings.
inline constexpr const char* DisplayDateTimeFormat = "dd.MM.yyyy H:mm:ss";
QString DisplayDateTime(const QDateTime& moment);

// The moment as "yyyymmddhhnnss", for archive and file names.
QString DateStamp(const QDateTime& moment);
