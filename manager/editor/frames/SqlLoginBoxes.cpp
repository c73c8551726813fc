/*
 * Adds the SQL Server login rows to a form that another page owns and moves their values to and
 * from a settings row the caller passes in. The two drop-downs look up their names through
 * callbacks, and the database lookup logs in with whatever the boxes hold at that moment. Load
 * also reads the ODBC driver from the program parameters, which Login then adds to the boxes'
 * values.
 */
#include "manager/editor/frames/SqlLoginBoxes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "manager/data/DataModule.h"
#include "manager/data/StagedRow.h"
#include "manager/data/TaskDraft.h"
#include "manager/editor/frames/FrameWidgets.h"
#include "manager/editor/frames/SqlLists.h"
#include "shared/StoreError.h"
#include "shared/SysVars.h"

SqlLoginBoxes::SqlLoginBoxes(QFormLayout* form, QWidget* owner)
    : QObject(owner)
{
    auto* server = new FillOnOpenComboBox(owner);
    server->fill = [owner] { return SqlServersForList(owner); };
    m_server = server;
    m_server->setObjectName(QStringLiteral("SQL_Server"));
    form->addRow(QStringLiteral("Сервер SQL:"), m_server);
    m_sqlLogin = new QCheckBox(QStringLiteral("SQL-авторизация"), owner);
    m_sqlLogin->setObjectName(QStringLiteral("SQL_Authorise"));
    form->addRow(QString(), m_sqlLogin);
    m_userLabel = new QLabel(QStringLiteral("Пользователь:"), owner);
    m_user = new QLineEdit(owner);
    m_user->setObjectName(QStringLiteral("SQL_User"));
    form->addRow(m_userLabel, m_user);
    m_passwordLabel = new QLabel(QStringLiteral("Пароль:"), owner);
    m_password = NewPasswordBox(owner, QStringLiteral("SQL_Pass"));
    form->addRow(m_passwordLabel, m_password);
    auto* base = new FillOnOpenComboBox(owner);
    // Login() is called inside the callback, not once here, so a server or user changed since the
    // last lookup is taken into account.
    base->fill = [this, owner] { return SqlDatabasesForList(owner, Login()); };
    m_base = base;
    m_base->setObjectName(QStringLiteral("SQL_Base"));
    form->addRow(QStringLiteral("База:"), m_base);
    connect(m_sqlLogin, &QCheckBox::toggled, this, &SqlLoginBoxes::UpdateControls);
    // The check box has not toggled yet, so this call is what disables the user and password at
    // the start.
    UpdateControls();
}

void SqlLoginBoxes::UpdateControls()
{
    // The casts give the braced list a single element type, which the loop needs.
    for (QWidget* widget : {static_cast<QWidget*>(m_user), static_cast<QWidget*>(m_userLabel),
                            static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_passwordLabel)})
        widget->setEnabled(m_sqlLogin->isChecked());
}

void SqlLoginBoxes::Load(const TaskDraft& draft, const StagedRow& settings)
{
    m_server->setEditText(settings.Value(QStringLiteral("SQL_Server")).toString());
    m_sqlLogin->setChecked(settings.Value(QStringLiteral("SQL_Authorise")).toBool());
    m_user->setText(settings.Value(QStringLiteral("SQL_User")).toString());
    SetPasswordUntyped(m_password, settings.Value(QStringLiteral("SQL_Pass")).toString());
    m_base->setEditText(settings.Value(QStringLiteral("SQL_Base")).toString());
    try {
        m_driver = draft.Module().Params().readStr(Param::SqlOdbcDriver);
    } catch (const StoreError&) {
        m_driver.clear(); // the default driver, as the Agent takes it
    }
    UpdateControls();
}

// The user name is saved even when SQL authorisation is off, so switching it back on finds the
// name again.
void SqlLoginBoxes::Store(StagedRow& settings) const
{
    settings.SetValue(QStringLiteral("SQL_Server"), m_server->currentText());
    settings.SetValue(QStringLiteral("SQL_Authorise"), m_sqlLogin->isChecked());
    settings.SetValue(QStringLiteral("SQL_User"), m_user->text());
    if (PasswordTyped(m_password))
        settings.SetValue(QStringLiteral("SQL_Pass"), m_password->text());
    settings.SetValue(QStringLiteral("SQL_Base"), m_base->currentText());
}

// Names are trimmed here but not in Store: " srv1 " connects as "srv1" and is saved as typed. The
// password is passed untrimmed, since spaces may belong to it.
OdbcLogin SqlLoginBoxes::Login() const
{
    OdbcLogin login;
    login.driver = m_driver;
    login.server = m_server->currentText().trimmed();
    login.database = m_base->currentText().trimmed();
    login.serverAuthentication = m_sqlLogin->isChecked();
    login.user = m_user->text().trimmed();
    login.password = m_password->text();
    return login;
}
