#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "PeerProcess.h"
#include "gui/MessageBoxes.h"
#include "manager/data/AutostartEntries.h"
#include "manager/data/DataModule.h"
#include "manager/dialogs/ParametersDialog.h"
#include "shared/InstanceRegistry.h"
#include "shared/PasswordCodec.h"
#include "shared/Paths.h"
#include "shared/ServiceManager.h"
#include "shared/SlotMessages.h"
#include "shared/StoreInstaller.h"
#include "shared/SystemdServiceBackend.h"
#include "WidgetTestMain.h"

using namespace Qt::StringLiterals;

// "Параметры программы" against a stand-in systemctl and autostart folders of the test's own.
class TestParametersDialog final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void serviceStatusTexts_data();
    void serviceStatusTexts();
    void failedInstallBringsTheAgentBack_data();
    void failedInstallBringsTheAgentBack();
    void autostartEntriesFollowTheBoxes();
    void aServiceNeedsNoAgentEntry();
    void switchedOffEntryIsOff_data();
    void switchedOffEntryIsOff();
    void execIsQuotedForTheDesktop_data();
    void execIsQuotedForTheDesktop();
    void serviceInstalledAndRemoved();
    void serviceWithAnUnknownAccountIsNotStarted();
    void entriesOfEverySystemFolderCount();
    void refusedAutostartFolderStillSavesTheParameters();
    void passwordsThatDifferChangeNothing();
    void mailTlsParameters();

private:
    using StartProgram = std::function<bool(const QString&, QString*)>;
    std::unique_ptr<ParametersDialog> open(StartProgram startProgram = {});
    // The names must match the dialog's object names letter by letter, odd spellings such as
    // AddMonitorForCurentlUser included. For another name findChild() gives null, and the click
    // that follows would crash.
    QCheckBox* box(const char* name) { return m_dialog->findChild<QCheckBox*>(QString::fromLatin1(name)); }
    void setServiceState(const QByteArray& state)
    {
        QFile file(m_systemd->filePath(u"state-"_s + QString::fromLatin1(AgentServiceName) + u".service"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(state);
    }

    std::unique_ptr<QTemporaryDir> m_systemd;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<SystemdServiceBackend> m_services;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<ParametersDialog> m_dialog;
    // The codes sent, in order, so that a test can tell one broadcast from none or several.
    QList<int> m_broadcasts;
    QStringList m_boxes;
};

void TestParametersDialog::init()
{
    // Parameters saved by one test must not show up in the dialog of the next.
    QFile::remove(DatabaseFile());
    LayDownStore(DatabaseFile());
    m_dm = std::make_unique<TDM>();
    QString error;
    QVERIFY2(m_dm->Open(DatabaseFile(), &error), qPrintable(error));
    m_systemd = std::make_unique<QTemporaryDir>();
    // Both folders exist before the backend is used: it is given the first for its unit files and
    // the second as the sign of a running systemd.
    QDir(m_systemd->path()).mkpath(u"units"_s);
    QDir(m_systemd->path()).mkpath(u"booted"_s);
    qputenv("FAKE_SYSTEMD_DIR", m_systemd->path().toUtf8());
    m_services = std::make_unique<SystemdServiceBackend>(
        SystemdServiceBackend::Paths{QStringLiteral(FAKE_SYSTEMCTL_PATH), m_systemd->filePath(u"units"_s),
                                     m_systemd->filePath(u"booted"_s)});
    m_config = std::make_unique<QTemporaryDir>();
    // The entries of the current user go under the first folder and those for all users under the
    // second. Without these two variables the tests would change the real autostart entries of the
    // account that runs them.
    qputenv("XDG_CONFIG_HOME", m_config->filePath(u"home"_s).toUtf8());
    qputenv("XDG_CONFIG_DIRS", m_config->filePath(u"system"_s).toUtf8());
    m_broadcasts.clear();
    m_boxes.clear();
    // The dialog's messages are noted and answered at once, since a real box would hold up the
    // click that raised it.
    SetMessageBoxHook({[this](MessageBoxHook::Kind, const QString& text) {
        m_boxes << text;
        return true;
    }});
}

void TestParametersDialog::cleanup()
{
    // The dialog was given *m_dm by reference, so it goes before the data module.
    m_dialog.reset();
    m_dm.reset();
    SetMessageBoxHook({});
}

std::unique_ptr<ParametersDialog> TestParametersDialog::open(StartProgram startProgram)
{
    // By default a start is reported as done and nothing is run, which is enough for tests that do
    // not look at the Agent's process.
    if (!startProgram)
        startProgram = [](const QString&, QString*) { return true; };
    // The waiting callback really sleeps, so a test that installs the service takes as long as the
    // dialog chooses to wait.
    auto dialog = std::make_unique<ParametersDialog>(
        *m_dm, ParametersDialog::Peers{*m_services, startProgram, [this](int code) { m_broadcasts << code; },
                                       [](int ms) { QThread::msleep(ulong(ms)); }});
    // show() returns at once, unlike exec(), so the test itself can go on to click the controls.
    dialog->show();
    return dialog;
}

void TestParametersDialog::failedInstallBringsTheAgentBack_data()
{
    QTest::addColumn<QByteArray>("fault"); // a file of the fake systemctl
    QTest::addColumn<QString>("reason");
    // In the first two rows the reason is the text that the test writes into the fault file. In
    // the third the calls succeed, and the box sends the reader to journalctl instead.
    QTest::newRow("the unit is refused") << QByteArray("fail-enable") << u"Access denied"_s;
    QTest::newRow("the start is refused") << QByteArray("fail-start") << u"Access denied"_s;
    // systemd takes the start, and the service fails a moment later.
    QTest::newRow("the service dies at start") << QByteArray("dies-MarvossStowly.service")
                                               << u"Служба не запустилась (journalctl -u MarvossStowly"_s;
}

// An Agent that runs as a program is stopped for the service to take over; when the service
// then does not run, the Agent runs again as before and the box says both.
void TestParametersDialog::failedInstallBringsTheAgentBack()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, reason);
    // A stand-in registered under the Agent's name, as the real one registers.
    QTemporaryDir programs;
    const QString agentProgram = programs.filePath(u"mstagent"_s);
    // No argument below carries the Agent's name, so the copy is given the file name mstagent,
    // under which the instance is looked up at the end of the test.
    QVERIFY(QFile::copy(QStringLiteral(INSTANCEPEER_PATH), agentProgram));
    PeerProcess running;
    QVERIFY(running.start(agentProgram, {u"instance"_s, u"1"_s, u"0"_s}));
    QCOMPARE(running.takeLine(u"first"_s), u"first"_s);
    QFile fail(m_systemd->filePath(QString::fromLatin1(fault)));
    QVERIFY(fail.open(QIODevice::WriteOnly));
    fail.write("Access denied\n");
    fail.close();

    PeerProcess restarted;
    QStringList started;
    m_dialog = open([&](const QString& program, QString*) {
        started << program;
        return restarted.start(agentProgram, {u"instance"_s, u"1"_s, u"0"_s}) &&
               restarted.takeLine(u"first"_s) == u"first"_s;
    });
    m_dialog->findChild<QRadioButton*>(u"VariantStartService"_s)->click();
    m_dialog->findChild<QPushButton*>(u"bnInstallUninstallService"_s)->click();

    // The line shows that the running Agent was asked to close.
    QCOMPARE(running.takeLine(u"closing"_s), u"closing"_s);
    // One start and no more, with the path of the real program beside the Manager.
    QCOMPARE(started, QStringList{ProgramDir() + u"mstagent"_s});
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes[0].contains(reason), qPrintable(m_boxes[0]));
    QVERIFY2(
        m_boxes[0].endsWith(u"\nАгент был остановлен для установки службы и запущен снова как программа."_s),
        qPrintable(m_boxes[0]));
    // No half-installed service keeps the Agent from running as a program.
    QVERIFY(!QFile::exists(m_systemd->filePath(u"units/MarvossStowly.service"_s)));
    QCOMPARE(m_dialog->findChild<QLabel*>(u"lbStatusService"_s)->text(), u"Сервис не установлен."_s);
    QVERIFY(FindInstanceWindow(u"mstagent"_s) != 0);
    QVERIFY(RequestInstanceClose(u"mstagent"_s));
    QCOMPARE(restarted.takeLine(u"closing"_s), u"closing"_s);
}

void TestParametersDialog::serviceStatusTexts_data()
{
    QTest::addColumn<QByteArray>("state"); // the unit's state file, empty: no service
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("button");
    QTest::newRow("no service") << QByteArray() << u"Сервис не установлен."_s
                                << u"Установить службу systemd"_s;
    QTest::newRow("stopped") << QByteArray("LoadState=loaded\nActiveState=inactive\n")
                             << u"Сервис остановлен."_s << u"Удалить службу systemd"_s;
    // The texts are compared whole: this one has no full stop, unlike the other two.
    QTest::newRow("running") << QByteArray("LoadState=loaded\nActiveState=active\n") << u"Сервис запущен"_s
                             << u"Удалить службу systemd"_s;
}

void TestParametersDialog::serviceStatusTexts()
{
    QFETCH(QByteArray, state);
    QFETCH(QString, status);
    QFETCH(QString, button);
    if (!state.isEmpty())
        setServiceState(state);
    m_dialog = open();
    QCOMPARE(m_dialog->findChild<QLabel*>(u"lbStatusService"_s)->text(), status);
    QCOMPARE(m_dialog->findChild<QPushButton*>(u"bnInstallUninstallService"_s)->text(), button);
    // With the service installed the Agent is no application any more.
    auto* application = m_dialog->findChild<QRadioButton*>(u"VariantStartApp"_s);
    // An empty state means no service. Only then can the application variant be chosen, and in the
    // other rows the service variant is already checked.
    QCOMPARE(application->isEnabled(), state.isEmpty());
    QCOMPARE(m_dialog->findChild<QRadioButton*>(u"VariantStartService"_s)->isChecked(), !state.isEmpty());
}

void TestParametersDialog::autostartEntriesFollowTheBoxes()
{
    QString error;
    // The entry names an old path, and the box is checked all the same: what counts is that there
    // is an entry, not which program it starts.
    QVERIFY(WriteAutostart(AutostartScope::CurrentUser, QString::fromLatin1(MonitorAutostartName),
                           u"/old/mstmonitor"_s, &error));
    m_dialog = open();
    QVERIFY(box("AddMonitorForCurentlUser")->isChecked());
    // The two boxes of a program exclude each other.
    box("AddMonitorForAllUser")->click();
    QVERIFY(!box("AddMonitorForCurentlUser")->isChecked());
    box("AddAgentForCurentUser")->click();
    // Nothing on disk is compared before this click. The save then moves the Monitor from the
    // current user to all users, so the old entry must be gone as well as the new one there.
    m_dialog->findChild<QPushButton*>(u"Btn_Save"_s)->click();
    QVERIFY(AutostartExists(AutostartScope::AllUsers, QString::fromLatin1(MonitorAutostartName)));
    QVERIFY(!AutostartExists(AutostartScope::CurrentUser, QString::fromLatin1(MonitorAutostartName)));
    QFile agent(AutostartFile(AutostartScope::CurrentUser, QString::fromLatin1(AgentAutostartName)));
    QVERIFY(agent.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(agent.readAll());
    QVERIFY(entry.contains(u"Name=Marvoss stowly agent\n"_s));
    // A desktop session does not know the data folder the Manager was started with, so the command
    // carries it through env in front of the program.
    QVERIFY2(entry.contains(u"Exec=env \"MSTOWLY_DATA_DIR="_s + qEnvironmentVariable("MSTOWLY_DATA_DIR") +
                            u"\" \""_s + ProgramDir() + u"mstagent\"\n"_s),
             qPrintable(entry));
    // The file name is part of the contract: an entry written under another name would no longer
    // be found when its box is cleared.
    QVERIFY(AutostartFile(AutostartScope::CurrentUser, QString::fromLatin1(AgentAutostartName))
                .endsWith(u"/marvoss-stowly-agent.desktop"_s));
    // One save sends one broadcast, although two programs' entries changed.
    QCOMPARE(m_broadcasts, QList<int>{msgSysvarsChanged});
}

void TestParametersDialog::switchedOffEntryIsOff_data()
{
    QTest::addColumn<QByteArray>("setting");
    // The package 3.0.0 laid the Monitor's entry down for everyone, hidden; an upgrade keeps one
    // that the dialog changed, and an administrator may hide an entry by hand.
    QTest::newRow("hidden") << QByteArray("Hidden=true");
    // The desktop's own startup settings switch an entry off with their key.
    QTest::newRow("switched off by the desktop") << QByteArray("X-GNOME-Autostart-enabled=false");
}

void TestParametersDialog::switchedOffEntryIsOff()
{
    QFETCH(QByteArray, setting);
    const QString entry = QString::fromLatin1(MonitorAutostartName);
    // The file is written by hand, as a package or the desktop would leave it, to have the line
    // that switches the entry off.
    QDir().mkpath(AutostartFolder(AutostartScope::AllUsers));
    QFile packaged(AutostartFile(AutostartScope::AllUsers, entry));
    QVERIFY(packaged.open(QIODevice::WriteOnly));
    packaged.write("[Desktop Entry]\nType=Application\nName=Marvoss stowly "
                   "monitor\nExec=/usr/bin/mstmonitor\n" +
                   setting + "\n");
    packaged.close();
    m_dialog = open();
    // The box shows whether the entry is in effect. The file exists here, yet the box is clear.
    QVERIFY(!box("AddMonitorForAllUser")->isChecked());
    box("AddMonitorForAllUser")->click();
    m_dialog->findChild<QPushButton*>(u"Btn_Save"_s)->click();
    QVERIFY(AutostartExists(AutostartScope::AllUsers, entry));
}

void TestParametersDialog::execIsQuotedForTheDesktop_data()
{
    // The line as the desktop entry's rules want it: the path quoted, \ " ` $ escaped inside the
    // quotes, then every backslash written twice, and % doubled.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("blanks") << u"/opt/marvoss stowly/mstagent"_s
                            << u"Exec=\"/opt/marvoss stowly/mstagent\""_s;
    // In an Exec line % starts a field code, so a plain one has to be doubled.
    QTest::newRow("percent") << u"/opt/100%/mstagent"_s << u"Exec=\"/opt/100%%/mstagent\""_s;
    // The dollar sign becomes \$ inside the quotes, and the second pass doubles that backslash,
    // which gives \\$ in the file.
    QTest::newRow("dollar") << u"/opt/$HOME/mstagent"_s << u"Exec=\"/opt/\\\\$HOME/mstagent\""_s;
    QTest::newRow("quote") << u"/opt/a\"b/mstagent"_s << u"Exec=\"/opt/a\\\\\"b/mstagent\""_s;
    // One backslash becomes two inside the quotes and four after the second pass, so a\b is
    // written as a\\\\b.
    QTest::newRow("backslash") << u"/opt/a\\b/mstagent"_s << u"Exec=\"/opt/a\\\\\\\\b/mstagent\""_s;
}

void TestParametersDialog::execIsQuotedForTheDesktop()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QString error;
    QVERIFY(WriteAutostart(AutostartScope::CurrentUser, QString::fromLatin1(AgentAutostartName), program,
                           &error));
    QFile entry(AutostartFile(AutostartScope::CurrentUser, QString::fromLatin1(AgentAutostartName)));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // On the Manager's data folder, as a user set up with a folder of their own has it.
    const QString dataDir = qEnvironmentVariable("MSTOWLY_DATA_DIR");
    // The expected line is made from the row's own: Exec="/opt/x" becomes Exec=env
    // "MSTOWLY_DATA_DIR=<folder>" "/opt/x". The replacement works on a copy, because the unchanged
    // line is needed for the second half of the test. The folder goes in without escaping, so it
    // must hold none of the characters tested here.
    const QString onDataDir =
        QString(exec).replace(u"Exec="_s, u"Exec=env \"MSTOWLY_DATA_DIR="_s + dataDir + u"\" "_s);
    // Splitting into lines makes contains() compare whole lines, so nothing extra before or after
    // the command goes unnoticed.
    QVERIFY(QString::fromUtf8(entry.readAll()).split(u'\n').contains(onDataDir));
    // Without one, the program alone.
    qunsetenv("MSTOWLY_DATA_DIR");
    QVERIFY(WriteAutostart(AutostartScope::CurrentUser, QString::fromLatin1(AgentAutostartName), program,
                           &error));
    // The variable is put back as soon as the write is done, since the next row reads it again.
    qputenv("MSTOWLY_DATA_DIR", dataDir.toUtf8());
    // The entry has been written anew since it was opened, so it is opened again and read from its
    // start.
    entry.close();
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(entry.readAll()).split(u'\n').contains(exec));
}

void TestParametersDialog::serviceInstalledAndRemoved()
{
    m_dialog = open();
    m_dialog->findChild<QRadioButton*>(u"VariantStartService"_s)->click();
    // The blanks around the name are there on purpose: the unit must say User=root without them.
    m_dialog->findChild<QLineEdit*>(u"ServiceStartUser"_s)->setText(u" root "_s);
    auto* button = m_dialog->findChild<QPushButton*>(u"bnInstallUninstallService"_s);
    button->click();
    QCOMPARE(m_boxes, QStringList{u"Выполнено успешно"_s});
    QCOMPARE(m_dialog->findChild<QLabel*>(u"lbStatusService"_s)->text(), u"Сервис запущен"_s);
    // The same button now offers the removal, so its text has to follow the state after each
    // click.
    QCOMPARE(button->text(), u"Удалить службу systemd"_s);
    QVERIFY(!m_dialog->findChild<QRadioButton*>(u"VariantStartApp"_s)->isEnabled());
    QFile unit(m_systemd->filePath(u"units/MarvossStowly.service"_s));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QVERIFY(unit.readAll().contains("User=root\n"));

    // Escape after installing closes the dialog and leaves the service as it is.
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(QueryServiceState(*m_services, QString::fromLatin1(AgentServiceName)), 4);

    m_boxes.clear();
    // A new dialog reads the state afresh and finds the service installed, so the click below
    // removes it without the service variant being chosen first.
    m_dialog = open();
    m_dialog->findChild<QPushButton*>(u"bnInstallUninstallService"_s)->click();
    QCOMPARE(m_boxes, QStringList{u"Выполнено успешно"_s});
    QCOMPARE(m_dialog->findChild<QLabel*>(u"lbStatusService"_s)->text(), u"Сервис не установлен."_s);
    QVERIFY(!QFile::exists(unit.fileName()));
    QVERIFY(m_dialog->findChild<QRadioButton*>(u"VariantStartApp"_s)->isEnabled());
}

void TestParametersDialog::serviceWithAnUnknownAccountIsNotStarted()
{
    m_dialog = open();
    m_dialog->findChild<QRadioButton*>(u"VariantStartService"_s)->click();
    m_dialog->findChild<QLineEdit*>(u"ServiceStartUser"_s)->setText(u".\\no-such-account-mstowly"_s);
    m_dialog->findChild<QPushButton*>(u"bnInstallUninstallService"_s)->click();
    QCOMPARE(m_boxes,
             QStringList{u"could not username anaccount\nСлужба установлена, но не запущена: задачи не "
                         u"выполняются, пока она не запущена."_s});
    // Installed, as the account is checked once the service exists, but not started.
    QCOMPARE(m_dialog->findChild<QLabel*>(u"lbStatusService"_s)->text(), u"Сервис остановлен."_s);
    QFile calls(m_systemd->filePath(u"calls"_s));
    QVERIFY(calls.open(QIODevice::ReadOnly));
    QVERIFY(!calls.readAll().contains("start "));
}

void TestParametersDialog::aServiceNeedsNoAgentEntry()
{
    QString error;
    for (const AutostartScope scope : {AutostartScope::AllUsers, AutostartScope::CurrentUser})
        QVERIFY(WriteAutostart(scope, QString::fromLatin1(AgentAutostartName), u"/x/mstagent"_s, &error));
    setServiceState("LoadState=loaded\nActiveState=active\n");
    m_dialog = open();
    // No box is clicked: the save alone takes both entries away. Otherwise the desktop would start
    // a second Agent beside the service.
    m_dialog->findChild<QPushButton*>(u"Btn_Save"_s)->click();
    for (const AutostartScope scope : {AutostartScope::AllUsers, AutostartScope::CurrentUser})
        QVERIFY(!AutostartExists(scope, QString::fromLatin1(AgentAutostartName)));
}

void TestParametersDialog::refusedAutostartFolderStillSavesTheParameters()
{
    // A file where the folder belongs: no account, root included, can add the entry.
    QDir().mkpath(QFileInfo(AutostartFolder(AutostartScope::CurrentUser)).absolutePath());
    QFile blocker(AutostartFolder(AutostartScope::CurrentUser));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_dialog = open();
    m_dialog->findChild<QSpinBox*>(u"DepthRecordJournal"_s)->setValue(30);
    m_dialog->findChild<QLineEdit*>(u"ServiceStartPassword"_s)->setText(u"тайна"_s);
    // This box is the one change that cannot be carried out. The number and the password above go
    // into the same save and must get through.
    box("AddMonitorForCurentlUser")->click();
    m_dialog->findChild<QPushButton*>(u"Btn_Save"_s)->click();
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(m_boxes[0].startsWith(u"Не удалось изменить список автозапуска\n"_s));
    QVERIFY(m_boxes[0].endsWith(u"\nПовторите попытку с правами администратора."_s));
    QCOMPARE(m_dm->Params().readInt(Param::DepthRecordJournal), 30);
    // The secret is stored encoded, never as typed.
    const QString stored = m_dm->store()
                               .queryOne(u"SELECT valstr FROM sysvars WHERE name = 'ServiceStartPassword'"_s)
                               ->text(u"valstr"_s);
    QVERIFY(!stored.isEmpty() && !stored.contains(u"тайна"_s));
    // The stored text decodes back to what was typed, so it is an encoding that can be undone and
    // not a hash.
    QCOMPARE(DecodePassword(stored), u"тайна"_s);
    // The other programs are told even though the entry failed, because the parameters did change.
    QCOMPARE(m_broadcasts, QList<int>{msgSysvarsChanged});
}

void TestParametersDialog::passwordsThatDifferChangeNothing()
{
    // A password is already set, so the dialog asks for the old one before it asks for the new one
    // twice.
    m_dm->SaveParam(Param::Psswmng, u"старый"_s);
    m_dialog = open();
    // Old password, then two new ones that differ.
    QStringList answers{u"старый"_s, u"новый"_s, u"другой"_s};
    // The button's click does not return until its modal dialogs are closed, so the answers have
    // to come from timers that run in the dialogs' own event loops. This is a std::function and
    // not auto because the lambda calls itself.
    const std::function<void()> answerNext = [&] {
        QTimer::singleShot(50, [&] {
            // Each shot answers the dialog open at that moment. If none is open yet after 50 ms,
            // no further shot is set.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                if (auto* edit = dialog->findChild<QLineEdit*>(); edit && !answers.isEmpty())
                    edit->setText(answers.takeFirst());
                dialog->accept();
                // The next shot is set only while answers remain, so the three texts serve three
                // dialogs and no timer is left over.
                if (!answers.isEmpty())
                    answerNext();
            }
        });
    };
    answerNext();
    m_dialog->findChild<QPushButton*>(u"btn_SetPassword"_s)->click();
    QCOMPARE(m_boxes, QStringList{u"Пароли не совпадают!"_s});
    // The old password was right, yet it stays in force, because the two new ones differ.
    QCOMPARE(m_dm->Params().readStr(Param::Psswmng), u"старый"_s);
}

void TestParametersDialog::mailTlsParameters()
{
    QTemporaryDir folder;
    const QString ca = folder.filePath(u"Внутренний CA.pem"_s);
    QFile file(ca);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Both values are stored before the dialog is opened, since the dialog takes them from the
    // store then.
    m_dm->SaveParam(Param::MailStartTls, true);
    m_dm->SaveParam(Param::MailCaFile, ca);
    m_dialog = open();
    auto* startTls = box("MailStartTls");
    auto* caFile = m_dialog->findChild<QLineEdit*>(u"MailCaFile"_s);
    QVERIFY(startTls->isChecked());
    QCOMPARE(caFile->text(), ca);

    // A file that is not there is said at once, and nothing is saved.
    startTls->click();
    caFile->setText(folder.filePath(u"missing.pem"_s));
    m_dialog->findChild<QPushButton*>(u"Btn_Save"_s)->click();
    QCOMPARE(m_boxes, QStringList{u"Не найден файл сертификатов CA: "_s + folder.filePath(u"missing.pem"_s)});
    // The dialog stays open for the path to be corrected. The switched StartTLS box was a valid
    // change, but it is held back with the rest, so the store still says true.
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dm->Params().readBool(Param::MailStartTls), true);
    QCOMPARE(m_dm->Params().readStr(Param::MailCaFile), ca);

    // An empty path is allowed and skips the check for the file. This save also carries the
    // StartTLS box that was switched off before the refused one.
    caFile->clear();
    m_dialog->findChild<QPushButton*>(u"Btn_Save"_s)->click();
    QCOMPARE(m_dm->Params().readBool(Param::MailStartTls), false);
    QCOMPARE(m_dm->Params().readStr(Param::MailCaFile), QString());
}

void TestParametersDialog::entriesOfEverySystemFolderCount()
{
    // A desktop puts its own folder before /etc/xdg: an entry in either is on, and turning it off
    // takes it away from both.
    qputenv("XDG_CONFIG_DIRS",
            (m_config->filePath(u"desktop"_s) + u":"_s + m_config->filePath(u"system"_s)).toUtf8());
    const QString entry = QString::fromLatin1(AgentAutostartName);
    QString error;
    QVERIFY(WriteAutostart(AutostartScope::AllUsers, entry, u"/usr/bin/mstagent"_s, &error));
    // With two folders in the list the new entry goes into the system one, which stands last, and
    // not into the desktop's.
    QVERIFY(AutostartFile(AutostartScope::AllUsers, entry).startsWith(m_config->filePath(u"system"_s)));
    m_dialog = open();
    QVERIFY(box("AddAgentForAllUser")->isChecked());
    // The box was checked when the dialog opened, so this click clears it and the save removes the
    // entry.
    box("AddAgentForAllUser")->click();
    m_dialog->findChild<QPushButton*>(u"Btn_Save"_s)->click();
    QVERIFY(!AutostartExists(AutostartScope::AllUsers, entry));
    qputenv("XDG_CONFIG_DIRS", m_config->filePath(u"system"_s).toUtf8());
}

MSTOWLY_WIDGET_TEST_MAIN(TestParametersDialog)
#include "tst_parametersdialog.moc"
