#pragma once

#include <QByteArray>
#include <QString>

// The metrics file node_exporter's textfile collector reads: mstowly.prom in a folder of its own.

inline constexpr const char* MetricsFileName = "mstowly.prom";
// The collector's folder on Debian (package prometheus-node-exporter).
inline constexpr const char* DefaultMetricsFolder = "/var/lib/prometheus/node-exporter";

// The folder to write to: the one configured (program parameter MetricsFolder) when set, else the
// collector's folder when it exists; empty: no metrics file.
QString ChooseMetricsFolder(const QString& configured,
                            const QString& collectorFolder = QString::fromLatin1(DefaultMetricsFolder));

// Replaces folder/mstowly.prom with `text` at once: written under a temporary name in the same
// folder (one the collector skips, as it reads *.prom only) and renamed over the old file, so the
// collector never reads half a file. Readable by all (0644): the collector runs under an account
// of its own, and the Agent's umask would leave it unreadable. `error` gets the reason of a failure.
bool WriteMetricsFile(const QString& folder, const QByteArray& text, QString* error);
