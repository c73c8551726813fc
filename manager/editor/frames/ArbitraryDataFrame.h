#pragma once

#include "manager/editor/frames/CommonFrames.h"
#include "manager/editor/frames/KindFrame.h"

class MaskList;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SqlLoginBoxes;
class TDM;

// " Основные" of an archive of arbitrary data: files, a database backup, or both.
class DataChoicePage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit DataChoicePage(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

    bool Files() const;
    bool Sql() const;
    // 0: MS-SQL, 1: PostgreSQL.
    int ServerType() const;
    void SetFiles(bool on);
    void SetSql(bool on);
    QPushButton* ChooseBaseButton() const { return m_chooseBase; }

signals:
    void ChoicesChanged();

private:
    void UpdateControls();

    QPushButton* m_chooseBase;
    QCheckBox* m_files;
    QCheckBox* m_sql;
    QComboBox* m_serverType;
};

// "Файлы": the folder and the masks of the files taken and left out.
class FilesPage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit FilesPage(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;

    void SetFolder(const QString& folder);
    MaskList* Included() const { return m_included; }

private:
    QLineEdit* m_folder;
    QCheckBox* m_recursive;
    MaskList* m_included;
    MaskList* m_excluded;
};

// "База MS SQL": the instance, the login, the database and what is backed up.
class MsSqlPage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit MsSqlPage(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

private:
    SqlLoginBoxes* m_sql;
    QComboBox* m_variant;
};

// "База PostgreSQL": pg_dump, the server, the login and the dump format.
class PostgresPage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit PostgresPage(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

private:
    QLineEdit* m_pgDump;
    QLineEdit* m_server;
    QLineEdit* m_port;
    QLineEdit* m_base;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QComboBox* m_format;
};

// "Параметры упаковки": compression and encryption of the archive.
class ZipPage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit ZipPage(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

private:
    void UpdateControls();

    QComboBox* m_level;
    QCheckBox* m_encrypt;
    QLabel* m_passwordLabel;
    QLineEdit* m_password;
    QLabel* m_confirmLabel;
    QLineEdit* m_confirm;
    QLabel* m_methodLabel;
    QComboBox* m_method;
};

// The pages of an archive of arbitrary data, in their order: " Основные", "Файлы", "База MS SQL",
// "База PostgreSQL", "Настройка архивов", "Параметры упаковки", "Команды", "Расписание",
// "Завершение"; the data pages shown as the choices on the first page say.
class ArbitraryDataFrame final : public KindFrame
{
    Q_OBJECT

public:
    explicit ArbitraryDataFrame(QTabWidget* pages);
    void Load(const TaskDraft& draft) override;

private:
    void UpdateControls();
    void ChooseAndFill();

    DataChoicePage* m_choice;
    FilesPage* m_files;
    MsSqlPage* m_msSql;
    PostgresPage* m_postgres;
    TaskDraft* m_draft = nullptr;
};
