#pragma once

#include <functional>

#include <QList>

#include "manager/editor/frames/CommonFrames.h"
#include "manager/editor/frames/KindFrame.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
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
    QFormLayout* m_form;
    QWidget* m_folderRow;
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
    QLineEdit* m_ras;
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

// "Тестирование" of a testing and repair: what is checked and what is done about what is found.
// The 8.x page also limits the time of the check.
class RepairPage final : public TaskFrame
{
    Q_OBJECT

public:
    // `v8`: the 1C:Enterprise 8 page; else the 7.7 one.
    explicit RepairPage(bool v8, QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

private:
    void UpdateTestControls();

    bool m_v8;
    QList<QCheckBox*> m_actions;    // named after their columns
    QList<QButtonGroup*> m_choices; // the action, bad references, lost data; named after columns
    QCheckBox* m_timeLimit = nullptr;
    QSpinBox* m_hours = nullptr;
    QSpinBox* m_minutes = nullptr;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateProcedureControls();

    QComboBox* m_procedure;
    QLabel* m_parameterLabel;
    QLineEdit* m_parameter;
    QLineEdit* m_processor;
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
