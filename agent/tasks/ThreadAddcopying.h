#pragma once

#include <memory>

#include "agent/run/ThreadTask.h"
#include "net/FtpClient.h"

// Additional copying (kind 8): the newest archive another task registered is copied into a
// folder, with the archive bookkeeping of every archiving kind, or onto an FTP server, where the
// task also rotates its old copies.
class TThreadAddcopying final : public TThreadTask
{
    Q_OBJECT

public:
    using TThreadTask::TThreadTask;

protected:
    void Execute() override;

private:
    bool LoadSettings();
    void CopyStep();
    bool Upload(const QString& source);
    // A connection in the task's folder; null (with the journal line and the error flag) when
    // there is none.
    std::unique_ptr<TFTP> ConnectForTask();
    void RotateFtpCopies();

    qint64 m_sourceTask = 0;
    int m_copyType = 0; // 0 a folder, other an FTP server
    TFTPrec m_ftp;
    QString m_ftpFolder;
};
