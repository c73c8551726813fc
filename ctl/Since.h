#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

// The moment `--since` names, counted back from `now`: "30m", "12h", "7d", "2w", or a date
// ("2026-12-01") or moment ("2026-12-01 08:00"). nullopt when the text is none of these.
std::optional<QDateTime> ParseSince(const QString& text, const QDateTime& now);
