#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QSet>
#include <QStringList>

#include "agent/run/ThreadTask.h"
#include "agent/zip/ZipWriter.h"

struct FoundFile;

// Archiving of arbitrary data (kind 1): files chosen by include and exclude masks, and optionally
// a SQL Server backup or a PostgreSQL dump, packed into one ZIP archive in the temporary folder,
// which the archive bookkeeping then copies, registers and rotates.
class TThreadArchivingFree final : public TThreadTask
{
    Q_OBJECT

public:
    using TThreadTask::TThreadTask;

protected:
    void Execute() override;

private:
    struct Settings
    {
        bool files = false;
        QString baseFolder;
        bool recursive = false;
        bool sql = false;
        int serverType = 0;
        QString sqlServer;
        bool sqlAuthorise = false;
        QString sqlUser;
        QString sqlPassword;
        QString sqlBase;
        int sqlVariant = 0;
        int compressLevel = 2;
        int encryptionMethod = 0;
        bool usePassword = false;
        QString zipPassword;
        QString pgDump;
        QString pgServer;
        QString pgBase;
        QString pgUser;
        QString pgPassword;
        int pgPort = 0;
        int pgFormat = 0;
        QStringList includeMasks;
        QStringList excludeMasks;
    };

    bool LoadSettings();
    bool BuildArchive();
    bool PrepareArchive();
    bool AddFiles();
    // Tells whether a file found is one of the task's own archives (or lies in an archive folder
    // below the folder archived), and says so once per folder; empty when the task's archive
    // records could not be read (the run has failed).
    std::function<bool(const FoundFile&)> OwnArchiveFilter();
    // Adds a file found to the archive and journals what became of it; false ends the selection
    // (a stop, or an archive that can take no more).
    bool AddFound(const FoundFile& file, const QString& convertedLine, const std::function<bool()>& stop,
                  bool* stopped, QString* fatal);
    bool AddSql();
    // A dump left by another process that still holds it: reported, and the step fails.
    bool FailIfDumpFileLocked();
    bool SqlServerStep();
    bool PostgreSqlStep();
    // Adds a dump under its bare name; false when it could not be added.
    bool AddDump(const QString& file, const QString& storedName);
    bool CloseArchive();
    // Reads the closed archive back and checks every entry, unless the parameter turns it off.
    bool VerifyArchive();
    void flushFailures();
    // Adds the journal line that the task's own files in `folder` are left out, once per folder.
    void announceOnce(const QString& folder, const QString& line);
    // The file's name in the archive, fitted to the names' limit and free: an adjusted name adds
    // its journal line to `lines`.
    QString ArchiveNameOf(const FoundFile& file, QStringList* lines) const;

    Settings m_settings;
    ZipWriter m_zip;
    QString m_password; // the archive's, for reading it back
    QStringList m_failures;
    QHash<QString, QString> m_storedNames; // name in the archive -> the file's path
    QSet<QString> m_announcedFolders;
    QSet<QByteArray> m_addedFiles; // by the names the file system has
};
