#pragma once

#include <functional>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Selecting files by masks, as the archiving of arbitrary data does. Masks match without regard
// to case, as on the systems they were first written for.

// Exclude masks: each matches a whole path; "*" is any run of characters, "/" included, "?" one
// character, "[a-z]" one of a set or range, "[!...]" one not in it. A "\" counts as "/", so masks
// written the Windows way still work.
class ExcludeMasks final
{
public:
    explicit ExcludeMasks(const QStringList& masks);
    bool excludes(const QString& path) const;
    bool isEmpty() const { return m_patterns.isEmpty(); }

private:
    QList<QRegularExpression> m_patterns;
};

// A file the masks chose. Linux names are bytes: `localPath` is the path as the file system has
// it, `path` the same as text, where a name that is not UTF-8 is read as CP1251 (or has its
// invalid sequences replaced) and so may not open.
struct FoundFile
{
    QString path;
    QByteArray localPath;
    bool converted = false; // its own name is not UTF-8
};

// What SelectFiles reports besides the files.
struct SelectionReport
{
    // A folder below the mask's folder that could not be read: its files are missing.
    std::function<void(const QString& message)> failure;
    // A folder whose name is not UTF-8, entered or named by the mask: its full path as converted.
    // (A file with such a name comes with FoundFile::converted.)
    std::function<void(const QString& path)> convertedName;
};

// Include masks: a mask is a folder part and a file-name pattern ("docs/*.doc"); "*.*" matches
// names with or without a dot. A mask that is absolute ("/…") is used as it is; any other is taken
// relative to the base folder. The folder part matches folders whatever their case. With
// `recursive`, the pattern also selects files in every folder below the mask's folder. Every file
// found is offered to `visit`, which returns false to stop the walk; a folder reached through a
// link is not entered. Returns false, with the reason in `error`, when the mask's folder does not
// exist or cannot be read: nothing of the mask is selected then.
bool SelectFiles(const QString& baseFolder, const QString& mask, bool recursive,
                 const std::function<bool(const FoundFile& file)>& visit, const SelectionReport& report,
                 QString* error);

// The name a file takes inside the archive: its path relative to the base folder; a file outside
// the base folder keeps its full path without the leading "/".
QString StoredName(const QString& baseFolder, const QString& path);
// The file system's bytes of the name relative to the base folder, when the archive stores the file
// under another name (`stored`: converted from another locale's bytes, or numbered or cut to tell it
// from a name that reads alike); empty when the stored name is those very bytes.
QByteArray OriginalStoredName(const QString& baseFolder, const QByteArray& localPath, const QString& stored);

// `stored` with every part cut to the 255 bytes of UTF-8 that Linux file systems allow for one
// name, so that the archive restores with standard tools: a name written by a CP1251 system can
// take up to twice its bytes once converted. `suffix` (" (2)") goes at the end of the last part,
// before its extension; the extension is kept.
QString FittedStoredName(const QString& stored, const QString& suffix = {});
