#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QString>

// The names' own bytes that the Agent's archives keep for files whose names are not UTF-8 (an
// extra field of the central directory, see ZipEntryRecord::originalName), by the entry's UTF-8
// name. Read from the central directory directly: general readers pass over such fields. Empty when
// the archive has none, or its directory cannot be read (the names then come back as stored).
QHash<QByteArray, QByteArray> ReadOriginalNames(const QString& archive);

// The number of entries the archive's end record promises; nullopt when there is no end record.
std::optional<quint64> ZipDeclaredEntries(const QString& archive);
