#pragma once

#include "manager/editor/frames/CommonFrames.h"
#include "manager/editor/frames/KindFrame.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class TDM;

// "Основные" of a copying task: the task whose newest archive is copied, and where to.
class CopySourcePage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit CopySourcePage(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;
    // 0: to a local or network folder, 1: to an FTP server.
    int CopyTarget() const;

signals:
    void TargetChanged();

private:
    void ChooseSource();

    TDM* m_dm = nullptr;
    qint64 m_source = 0;
    QLineEdit* m_sourceName;
    QComboBox* m_target;
};

// "Настройка архивов FTP": the server, the proxy before it, the connection test, and the archives
// kept in the server's folder.
class FtpPage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit FtpPage(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;
    ArchiveNaming Naming() const;
    void SetNaming(const ArchiveNaming& naming);

private:
    void TestConnection();

    QLineEdit* m_server;
    QLineEdit* m_port;
    QCheckBox* m_passive;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_path;
    QComboBox* m_proxy;
    QLineEdit* m_proxyServer;
    QLineEdit* m_proxyPort;
    QLineEdit* m_proxyUser;
    QLineEdit* m_proxyPassword;
    QSpinBox* m_maxCount;
    QLineEdit* m_prefix;
    QComboBox* m_postfix;
};

// The pages of a copying task: "Основные", "Настройка архивов FTP" (to a server) or "Настройка
// архивов" (to a folder), "Команды", "Расписание", "Завершение".
class CopyingFrame final : public KindFrame
{
    Q_OBJECT

public:
    explicit CopyingFrame(QTabWidget* pages);
    void Load(const TaskDraft& draft) override;

private:
    void UpdateControls();

    CopySourcePage* m_source;
    FtpPage* m_ftp;
    ArchiveFilesFrame* m_archives;
    int m_shownTarget = -1; // the target whose page shows the archive names
};
