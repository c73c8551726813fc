#pragma once

#include <functional>

#include <QList>

#include "manager/frames/CommonFrames.h"
#include "manager/frames/KindFrame.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

// The pages of the tasks that work on 1C:Enterprise infobases: archiving (kinds 2 and 3), testing
// and repair (6 and 7) and procedure calls (9). Each edits the task's row of its settings table.

// "Подключение" of the 8.x kinds: the platform, the infobase and the login.
class OneC8ConnectionPage final : public TaskFrame
{
    Q_OBJECT

public:
    // `loginAlwaysEnabled`: the login stays open with Windows authentication (testing and repair).
    OneC8ConnectionPage(QString table, bool loginAlwaysEnabled, QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;
    // The infobase variant chosen: 0 a file infobase, 1 on a server.
    int Variant() const;

signals:
    void TaskNamed(const QString& name);

private:
    void UpdateControls();
    void FillFromBase();

    QString m_table;
    bool m_loginAlwaysEnabled;
    QStringList m_platforms;
    QLineEdit* m_executable;
    QComboBox* m_variant;
    QStackedWidget* m_place;
    QLineEdit* m_folder;
    QLineEdit* m_server;
    QLineEdit* m_base;
    QCheckBox* m_windowsLogin;
    QLabel* m_userLabel;
    QLineEdit* m_user;
    QLabel* m_passwordLabel;
    QLineEdit* m_password;
    QLineEdit* m_permissionCode;
};

// "Отключить пользов." of the 8.x kinds: ending the sessions of the infobase's users first.
class TerminatePage final : public TaskFrame
{
    Q_OBJECT

public:
    TerminatePage(QString table, const QString& caption, bool withMoment,
                  std::function<int()> infobaseVariant, QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

private:
    void UpdateControls();

    QString m_table;
    std::function<int()> m_infobaseVariant;
    QCheckBox* m_terminate;
    QLabel* m_momentLabel = nullptr;
    QComboBox* m_moment = nullptr;
    QLabel* m_variantLabel;
    QComboBox* m_variant;
    QStackedWidget* m_ways;
    QGroupBox* m_cluster;
    QLineEdit* m_port;
    QLineEdit* m_admin;
    QLineEdit* m_adminPassword;
    QWidget* m_codeRow;
    QLineEdit* m_code;
};

// "Подключение" of the 7.7 kinds.
class OneC77ConnectionPage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit OneC77ConnectionPage(QString table, QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

signals:
    void TaskNamed(const QString& name);

private:
    void FillFromBase();

    QString m_table;
    QStringList m_platforms;
    QLineEdit* m_executable;
    QLineEdit* m_folder;
    QComboBox* m_user;
    QLineEdit* m_password;
};

// "Тестирование" of the 8.x testing and repair.
class RepairV8Page final : public TaskFrame
{
    Q_OBJECT

public:
    explicit RepairV8Page(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

private:
    void UpdateTestControls();

    QList<QCheckBox*> m_actions; // in the order of their columns
    QButtonGroup* m_repair;
    QButtonGroup* m_badRefs;
    QButtonGroup* m_badData;
    QCheckBox* m_timeLimit;
    QWidget* m_hours;
    QWidget* m_minutes;
};

// "Тестирование" of the 7.7 testing and repair.
class RepairV77Page final : public TaskFrame
{
    Q_OBJECT

public:
    explicit RepairV77Page(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

private:
    QList<QCheckBox*> m_actions;
    QButtonGroup* m_repair;
    QButtonGroup* m_unresolved;
    QButtonGroup* m_reconstruct;
};

// "Выполнение процедуры": which procedure of the configuration runs, with what.
class ProcedurePage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit ProcedurePage(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

    // What each procedure does, as the page describes it.
    static QString Description(int procedure);

private:
    void UpdateProcedureControls();

    QComboBox* m_procedure;
    QLabel* m_parameterLabel;
    QLineEdit* m_parameter;
    QCheckBox* m_updateConfiguration;
    QLabel* m_updateLabel;
    QLabel* m_description;
};

// The pages of one 1C:Enterprise kind (2, 3, 6, 7 or 9).
class OneCFrame final : public KindFrame
{
    Q_OBJECT

public:
    OneCFrame(int kind, QTabWidget* pages);
};
