#pragma once

#include <QObject>

#include "shared/OdbcScript.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QWidget;
class StagedRow;
class TaskDraft;

// The SQL Server login of a settings row (SQL_Server, SQL_Authorise, SQL_User, SQL_Pass,
// SQL_Base): the server and database drop-downs list what is found when they open, and the user
// and password are open only for an SQL login.
class SqlLoginBoxes final : public QObject
{
    Q_OBJECT

public:
    // Adds the rows to `form`; `owner` shows the lookups' boxes.
    SqlLoginBoxes(QFormLayout* form, QWidget* owner);

    void Load(const TaskDraft& draft, const StagedRow& settings);
    void Store(StagedRow& settings) const;
    // The login as the boxes stand, with the ODBC driver the Agent uses.
    OdbcLogin Login() const;

    QComboBox* Server() const { return m_server; }
    QComboBox* Base() const { return m_base; }
    QCheckBox* SqlLogin() const { return m_sqlLogin; }
    QLineEdit* User() const { return m_user; }

private:
    void UpdateControls();

    QComboBox* m_server;
    QCheckBox* m_sqlLogin;
    QLabel* m_userLabel;
    QLineEdit* m_user;
    QLabel* m_passwordLabel;
    QLineEdit* m_password;
    QComboBox* m_base;
    QString m_driver;
};
