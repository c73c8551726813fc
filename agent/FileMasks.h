#pragma once

#include <functional>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Selecting files by masks, as the archiving of arbitrary data does.

// Exclude masks: each matches a whole path without regard to case; "*" is any run of characters,
// "/" included, "?" one character, "[a-z]" one of a set or range, "[!...]" one not in it. A "\"
// counts as "/", so masks written the Windows way still work.
class ExcludeMasks final
{
public:
    explicit ExcludeMasks(const QStringList& masks);
    bool excludes(const QString& path) const;
    bool isEmpty() const { return m_patterns.isEmpty(); }

private:
    QList<QRegularExpression> m_patterns;
};

// Include masks: a mask is a folder part and a file-name pattern ("docs/*.doc"). A mask that is
// absolute ("/…") is used as it is; any other is taken relative to the base folder. With
// `recursive`, the pattern also selects files in every folder below the mask's folder. Every file
// found is offered to `visit` with its full path; a folder reached through a link is not entered.
// `visit` returns false to stop the walk. Errors reading a folder are handed to `failure`.
void SelectFiles(const QString& baseFolder, const QString& mask, bool recursive,
                 const std::function<bool(const QString& path)>& visit,
                 const std::function<void(const QString& message)>& failure);

// The name a file takes inside the archive: its path relative to the base folder; a file outside
// the base folder keeps its full path without the leading "/".
QString StoredName(const QString& baseFolder, const QString& path);
