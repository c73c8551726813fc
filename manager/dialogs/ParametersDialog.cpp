/*
 * Builds the settings window in four tabs, fills it from the stored parameters and the autostart
 * entries, and writes those back only on Save. The buttons for the Agent, the Monitor, the
 * service, the password and compacting act at once instead. A one-second timer keeps status texts
 * and captions in step with what runs. Installing the service first stops an Agent that runs as a
 * program; if the service then fails, that Agent is started again. The pages must be built before
 * the parameters are loaded, because loading writes into their controls.
 */
#include "manager/dialogs/ParametersDialog.h"

#include <type_traits>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/DialogWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/WindowPlace.h"
#include "manager/data/AutostartEntries.h"
#include "manager/data/DataModule.h"
#include "manager/dialogs/SmallDialogs.h"
#include "manager/editor/frames/CommonFrames.h"
#include "shared/InstanceRegistry.h"
#include "shared/Paths.h"
#include "shared/ServiceManager.h"
#include "shared/SlotMessages.h"
#include "shared/StoreError.h"
#include "shared/SysVars.h"

namespace {

// The executable names serve twice: to look up or close a running instance, and, after
// ProgramDir(), as the path of the program to start.
const QString Agent = QString::fromLatin1(AgentExecutableName);
const QString Monitor = QString::fromLatin1(MonitorExecutableName);
// LoadAutostart and SaveAutostart must use the same entry names, or a saved choice would not be
// found at the next opening.
const QString AgentEntry = QString::fromLatin1(AgentAutostartName);
const QString MonitorEntry = QString::fromLatin1(MonitorAutostartName);

// Turns the number from QueryServiceState into the words that follow "Сервис " in UpdateStatus: 4
// gives "запущен". Numbers outside 1 to 7, 0 among them, read as not installed.
QString serviceStateText(int state)
{
    switch (state) {
    case 1:
        return QStringLiteral("остановлен.");
    case 2:
        return QStringLiteral("запускается...");
    case 3:
        return QStringLiteral("останавливается...");
    case 4:
        return QStringLiteral("запущен");
    case 5:
        return QStringLiteral("возобновление...");
    case 6:
        return QStringLiteral("приостанавливается ...");
    case 7:
        return QStringLiteral("приостановлен");
    default:
        return QStringLiteral("не установлен.");
    }
}

QLabel* boldStatus(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #8b0000; font-weight: bold"));
    return label;
}

// Two checkboxes of which at most one is checked.
void exclusive(QCheckBox* one, QCheckBox* other)
{
    // The signal is clicked, not toggled: setChecked does not emit it, so the two handlers cannot
    // set each other off and loading the boxes from code does not trigger them. Unchecking a box
    // leaves both off, which a pair of radio buttons would not allow.
    QObject::connect(one, &QCheckBox::clicked, other, [other](bool checked) {
        if (checked)
            other->setChecked(false);
    });
    QObject::connect(other, &QCheckBox::clicked, one, [one](bool checked) {
        if (checked)
            one->setChecked(false);
    });
}

// The range also limits values set from code: a stored 8 in a box with maximum 5 loads as 5, and
// Save then writes 5.
QSpinBox* numberBox(int maximum, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(0, maximum);
    // A box left blank holds 0.
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return box;
}

} // namespace

// Takes the driver names from the section headers that odbcinst prints: the line "[PostgreSQL]"
// has 12 characters, and the 10 after the first bracket give "PostgreSQL". Other lines are passed
// over.
QStringList OdbcDrivers()
{
    QProcess odbcinst;
    odbcinst.start(QStringLiteral("odbcinst"), {QStringLiteral("-q"), QStringLiteral("-d")});
    // False when odbcinst cannot be started as well as when it takes over five seconds; both give
    // an empty list. The wait blocks the opening of the window, since the list is read while the
    // Agent page is built.
    if (!odbcinst.waitForFinished(5000))
        return {};
    QStringList drivers;
    for (const QString& line :
         QString::fromLocal8Bit(odbcinst.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
            drivers << name.mid(1, name.size() - 2);
    }
    return drivers;
}

// "Параметры запуска": how the Agent starts, and the Monitor's autostart.
QWidget* ParametersDialog::BuildStartPage()
{
    auto* start = new QWidget(m_pages);
    auto* startLayout = new QVBoxLayout(start);
    auto* startBox = new QGroupBox(QStringLiteral("Параметры запуска агента"), start);
    auto* startBoxLayout = new QVBoxLayout(startBox);
    m_asApplication = new QRadioButton(QStringLiteral("Запускать агент как приложение"), startBox);
    m_asApplication->setObjectName(QStringLiteral("VariantStartApp"));
    startBoxLayout->addWidget(m_asApplication);
    auto* appGroup = new QGroupBox(startBox);
    auto* appLayout = new QGridLayout(appGroup);
    m_agentAllUsers =
        new QCheckBox(QStringLiteral("Добавить агента в автозапуск для всех пользователей"), appGroup);
    m_agentAllUsers->setObjectName(QStringLiteral("AddAgentForAllUser"));
    m_agentCurrentUser =
        new QCheckBox(QStringLiteral("Добавить агента в автозапуск для текущего пользователей"), appGroup);
    m_agentCurrentUser->setObjectName(QStringLiteral("AddAgentForCurentUser"));
    // This caption and the status texts on the page last only until UpdateStatus runs at the end
    // of the constructor.
    m_startStopAgent = new QPushButton(QStringLiteral("Запустить агента"), appGroup);
    m_startStopAgent->setObjectName(QStringLiteral("bnStartStopApp"));
    m_startStopAgent->setToolTip(QStringLiteral("Запустить/остановить агента"));
    m_agentStatus = boldStatus(QStringLiteral("Агент не запущен"), appGroup);
    m_agentStatus->setObjectName(QStringLiteral("lbStatusStartApp"));
    appLayout->addWidget(m_agentAllUsers, 0, 0, 1, 2);
    appLayout->addWidget(m_agentCurrentUser, 1, 0, 1, 2);
    appLayout->addWidget(m_startStopAgent, 2, 0);
    appLayout->addWidget(m_agentStatus, 2, 1);
    startBoxLayout->addWidget(appGroup);
    // Both radio buttons have startBox as their parent, and that is what makes Qt keep at most one
    // of them checked. Moving one into another box would break the pair.
    m_asService = new QRadioButton(QStringLiteral("Запускать агент как сервис"), startBox);
    m_asService->setObjectName(QStringLiteral("VariantStartService"));
    startBoxLayout->addWidget(m_asService);
    auto* serviceGroup = new QGroupBox(startBox);
    auto* serviceLayout = new QGridLayout(serviceGroup);
    m_userLabel = new QLabel(QStringLiteral("Имя пользователя:"), serviceGroup);
    m_serviceUser = new QLineEdit(serviceGroup);
    m_serviceUser->setObjectName(QStringLiteral("ServiceStartUser"));
    m_passwordLabel = new QLabel(QStringLiteral("Пароль пользователя:"), serviceGroup);
    m_servicePassword = new QLineEdit(serviceGroup);
    m_servicePassword->setObjectName(QStringLiteral("ServiceStartPassword"));
    m_servicePassword->setEchoMode(QLineEdit::Password);
    m_servicePassword->setStyleSheet(QStringLiteral("lineedit-password-character: 45")); // "-"
    m_installService = new QPushButton(QStringLiteral("Инсталлировать сервис"), serviceGroup);
    m_installService->setObjectName(QStringLiteral("bnInstallUninstallService"));
    m_installService->setToolTip(QStringLiteral("Инсталлировать/деинсталлировать сервис"));
    m_serviceStatus = new QLabel(QStringLiteral("не установлен"), serviceGroup);
    m_serviceStatus->setObjectName(QStringLiteral("lbStatusService"));
    serviceLayout->addWidget(m_userLabel, 0, 0);
    serviceLayout->addWidget(m_serviceUser, 0, 1);
    serviceLayout->addWidget(m_passwordLabel, 1, 0);
    serviceLayout->addWidget(m_servicePassword, 1, 1);
    serviceLayout->addWidget(m_installService, 2, 0);
    serviceLayout->addWidget(m_serviceStatus, 2, 1);
    startBoxLayout->addWidget(serviceGroup);
    startLayout->addWidget(startBox);
    auto* monitorBox = new QGroupBox(QStringLiteral("Отображение монитора в системном трее"), start);
    auto* monitorLayout = new QGridLayout(monitorBox);
    m_monitorAllUsers =
        new QCheckBox(QStringLiteral("Добавить монитор в автозапуск для всех пользователей"), monitorBox);
    m_monitorAllUsers->setObjectName(QStringLiteral("AddMonitorForAllUser"));
    m_monitorCurrentUser =
        new QCheckBox(QStringLiteral("Добавить монитор в автозапуск для текущего пользователей"), monitorBox);
    m_monitorCurrentUser->setObjectName(QStringLiteral("AddMonitorForCurentlUser"));
    m_startStopMonitor = new QPushButton(QStringLiteral("Запустить монитор"), monitorBox);
    m_startStopMonitor->setObjectName(QStringLiteral("bnStartStopMonitor"));
    m_startStopMonitor->setToolTip(QStringLiteral("Запустить/остановить монитор"));
    m_monitorStatus = new QLabel(QStringLiteral("Монитор не запущен"), monitorBox);
    m_monitorStatus->setObjectName(QStringLiteral("bStatusStartMonitor"));
    monitorLayout->addWidget(m_monitorAllUsers, 0, 0, 1, 2);
    monitorLayout->addWidget(m_monitorCurrentUser, 1, 0, 1, 2);
    monitorLayout->addWidget(m_startStopMonitor, 2, 0);
    monitorLayout->addWidget(m_monitorStatus, 2, 1);
    startLayout->addWidget(monitorBox);
    startLayout->addStretch();
    return start;
}

// "Параметры агента": the runs' threads, the ODBC driver, the temporary folder.
QWidget* ParametersDialog::BuildAgentPage()
{
    auto* agent = new QWidget(m_pages);
    auto* agentLayout = new QVBoxLayout(agent);
    auto* agentBox = new QGroupBox(QStringLiteral("Параметры работы агента"), agent);
    auto* agentBoxLayout = new QVBoxLayout(agentBox);
    auto* threads = new QGroupBox(QStringLiteral("Параметры работы потоков задач"), agentBox);
    auto* threadsForm = new QFormLayout(threads);
    m_priority = new QComboBox(threads);
    m_priority->setObjectName(QStringLiteral("ThreadPriority"));
    // The number beside each text is what is stored. Loading finds the item by it and Save reads
    // it back, so texts and order may change but the numbers may not.
    m_priority->addItem(QStringLiteral("Нормальный"), 0);
    m_priority->addItem(QStringLiteral("Низкий"), 1);
    m_priority->addItem(QStringLiteral("Самый низкий"), 2);
    threadsForm->addRow(QStringLiteral("Приоритет потоков"), m_priority);
    m_multiThread = new QCheckBox(QStringLiteral("Разрешить паралельную работу потоков задач"), threads);
    m_multiThread->setObjectName(QStringLiteral("EnableMultiThread"));
    threadsForm->addRow(m_multiThread);
    m_maxCountLabel = new QLabel(QStringLiteral("Максимальное количество"), threads);
    m_maxCount = numberBox(5, threads);
    m_maxCount->setObjectName(QStringLiteral("MaxCountMultiThread"));
    threadsForm->addRow(m_maxCountLabel, m_maxCount);
    agentBoxLayout->addWidget(threads);
    auto* sql = new QGroupBox(QStringLiteral("Архивы баз MS SQL и T-SQL скрипты"), agentBox);
    auto* sqlForm = new QFormLayout(sql);
    m_odbcDriver = new QComboBox(sql);
    m_odbcDriver->setObjectName(QStringLiteral("SqlOdbcDriver"));
    // Editable because the list may be empty and the stored driver may be missing from it. Loading
    // and saving therefore work with the text of the field, not with an item.
    m_odbcDriver->setEditable(true);
    m_odbcDriver->addItems(OdbcDrivers());
    sqlForm->addRow(QStringLiteral("Драйвер ODBC:"), m_odbcDriver);
    agentBoxLayout->addWidget(sql);
    agentBoxLayout->addWidget(BuildMailBox(agentBox));
    auto* temp = new QGroupBox(QStringLiteral("Каталог временных файлов"), agentBox);
    auto* tempLayout = new QVBoxLayout(temp);
    m_useTempFolder = new QCheckBox(QStringLiteral("Использовать указанный каталог временных файлов "), temp);
    m_useTempFolder->setObjectName(QStringLiteral("UseTempFolder"));
    tempLayout->addWidget(m_useTempFolder);
    // The field and its button sit in a widget of their own, so that UpdateOptionControls can hide
    // both with one call.
    m_tempFolderRow = new QWidget(temp);
    auto* tempRow = new QHBoxLayout(m_tempFolderRow);
    tempRow->setContentsMargins(0, 0, 0, 0);
    m_tempFolder = new QLineEdit(m_tempFolderRow);
    m_tempFolder->setObjectName(QStringLiteral("TempFolder"));
    auto* browse = new QToolButton(m_tempFolderRow);
    browse->setText(QStringLiteral("..."));
    tempRow->addWidget(m_tempFolder);
    tempRow->addWidget(browse);
    tempLayout->addWidget(m_tempFolderRow);
    agentBoxLayout->addWidget(temp);
    agentLayout->addWidget(agentBox);
    agentLayout->addStretch();
    connect(browse, &QToolButton::clicked, this, [this] {
        QString folder = m_tempFolder->text();
        if (ChooseFolder(this, folder, QStringLiteral("Каталог временных файлов...")))
            m_tempFolder->setText(folder);
    });
    return agent;
}

// How report mail is protected where a task's SSL box is off: STARTTLS is the administrator's
// knowing choice, since a relay whose certificate cannot be checked then gets no mail at all.
QGroupBox* ParametersDialog::BuildMailBox(QWidget* parent)
{
    auto* mail = new QGroupBox(QStringLiteral("Отправка отчетов по почте"), parent);
    auto* mailLayout = new QVBoxLayout(mail);
    m_mailStartTls = new QCheckBox(QStringLiteral("STARTTLS с проверкой сертификата"), mail);
    m_mailStartTls->setObjectName(QStringLiteral("MailStartTls"));
    m_mailStartTls->setToolTip(
        QStringLiteral("Для задач без флажка SSL: письмо уходит только через STARTTLS. Сервер без "
                       "STARTTLS или с непроверенным сертификатом письма не получит."));
    mailLayout->addWidget(m_mailStartTls);
    // Kept to one line: the tab widget sizes its pages without the height a wrapped label needs.
    auto* note =
        new QLabel(QStringLiteral("Без SSL в задаче и без STARTTLS письмо уходит без шифрования."), mail);
    mailLayout->addWidget(note);
    mailLayout->addWidget(new QLabel(QStringLiteral("Доверенный центр сертификации (файл CA):"), mail));
    auto* caRow = new QHBoxLayout;
    m_mailCaFile = new QLineEdit(mail);
    m_mailCaFile->setObjectName(QStringLiteral("MailCaFile"));
    // Shown while the field is blank. A blank path is a valid setting, and Save looks for the file
    // only when one is named.
    m_mailCaFile->setPlaceholderText(QStringLiteral("только системные сертификаты"));
    m_mailCaFile->setToolTip(
        QStringLiteral("Сертификат внутреннего центра сертификации или самоподписанный сертификат "
                       "сервера (PEM); системные сертификаты остаются доверенными."));
    auto* browse = new QToolButton(mail);
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Выбрать файл сертификатов"));
    caRow->addWidget(m_mailCaFile, 1);
    caRow->addWidget(browse);
    mailLayout->addLayout(caRow);
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Файл сертификатов CA"), m_mailCaFile->text().trimmed(),
            QStringLiteral("Сертификаты (*.pem *.crt *.cer);;Все файлы (*)"));
        if (!file.isEmpty())
            m_mailCaFile->setText(file);
    });
    return mail;
}

// "Журнал": how long the journal keeps its records.
QWidget* ParametersDialog::BuildJournalPage()
{
    auto* journal = new QWidget(m_pages);
    auto* journalLayout = new QVBoxLayout(journal);
    auto* journalBox = new QGroupBox(QStringLiteral("Автоматическое удаление записей журнала"), journal);
    auto* journalBoxLayout = new QVBoxLayout(journalBox);
    auto* daysRow = new QHBoxLayout;
    daysRow->addWidget(new QLabel(QStringLiteral("Автоматически удалять записи журнала старше"), journalBox));
    // Zero has to stay in the range: as the note below tells, it switches the automatic clearing
    // off.
    m_journalDays = numberBox(999, journalBox);
    m_journalDays->setObjectName(QStringLiteral("DepthRecordJournal"));
    daysRow->addWidget(m_journalDays);
    daysRow->addWidget(new QLabel(QStringLiteral("дней"), journalBox));
    daysRow->addStretch();
    journalBoxLayout->addLayout(daysRow);
    journalBoxLayout->addWidget(
        new QLabel(QStringLiteral("0 – автоматическая очистка журнала не производится"), journalBox));
    journalLayout->addWidget(journalBox);
    journalLayout->addStretch();
    return journal;
}

// "Сервис": the Manager's password and compacting the store.
QWidget* ParametersDialog::BuildServicePage()
{
    auto* service = new QWidget(m_pages);
    auto* serviceLayout = new QVBoxLayout(service);
    auto* serviceBox = new QGroupBox(QStringLiteral("Сервисные параметры"), service);
    auto* serviceForm = new QFormLayout(serviceBox);
    auto* setPassword = new QPushButton(QStringLiteral("Установить"), serviceBox);
    setPassword->setObjectName(QStringLiteral("btn_SetPassword"));
    serviceForm->addRow(QStringLiteral("Установить пароль на вход в менеджер:"), setPassword);
    auto* vacuum = new QPushButton(QStringLiteral("Выполнить"), serviceBox);
    vacuum->setObjectName(QStringLiteral("btn_Vacuum"));
    serviceForm->addRow(QStringLiteral("Сжать файл внутренней базы данных:"), vacuum);
    auto* note = new QLabel(
        QStringLiteral("Перед выполнением сжатия рекомендуем остановить работу модуля АГЕНТ"), serviceBox);
    note->setWordWrap(true);
    serviceForm->addRow(note);
    serviceLayout->addWidget(serviceBox);
    serviceLayout->addStretch();
    // Both buttons on this page take effect at once, and "Отмена" does not undo them.
    connect(setPassword, &QPushButton::clicked, this, &ParametersDialog::SetPassword);
    connect(vacuum, &QPushButton::clicked, this, &ParametersDialog::Compact);
    return service;
}

ParametersDialog::ParametersDialog(TDM& dm, Peers peers, QWidget* parent)
    : QDialog(parent, DialogFlags)
    , m_dm(dm)
    , m_peers(std::move(peers))
{
    setWindowTitle(QStringLiteral("Параметры программы"));
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    layout->addWidget(m_pages, 1);

    m_pages->addTab(BuildStartPage(), QStringLiteral("Параметры запуска"));
    m_pages->addTab(BuildAgentPage(), QStringLiteral("Параметры агента"));
    m_pages->addTab(BuildJournalPage(), QStringLiteral("Журнал"));
    m_pages->addTab(BuildServicePage(), QStringLiteral("Сервис"));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("Btn_Save"));
    save->setToolTip(QStringLiteral("Сохранить и закрыть"));
    save->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Btn_cancel"));
    cancel->setToolTip(QStringLiteral("Закрыть без сохранения"));
    layout->addWidget(buttons);

    exclusive(m_agentAllUsers, m_agentCurrentUser);
    exclusive(m_monitorAllUsers, m_monitorCurrentUser);
    // One radio button is enough to listen to: when the choice moves between the two, this one
    // toggles as well.
    connect(m_asApplication, &QRadioButton::toggled, this, &ParametersDialog::UpdateVariantControls);
    connect(m_multiThread, &QCheckBox::toggled, this, &ParametersDialog::UpdateOptionControls);
    connect(m_useTempFolder, &QCheckBox::toggled, this, &ParametersDialog::UpdateOptionControls);
    connect(m_startStopAgent, &QPushButton::clicked, this, &ParametersDialog::StartStopAgent);
    connect(m_startStopMonitor, &QPushButton::clicked, this, &ParametersDialog::StartStopMonitor);
    connect(m_installService, &QPushButton::clicked, this, &ParametersDialog::InstallOrRemoveService);
    connect(buttons, &QDialogButtonBox::accepted, this, &ParametersDialog::Save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_status.setInterval(1000);
    connect(&m_status, &QTimer::timeout, this, &ParametersDialog::UpdateStatus);
    // Loading comes after the connections, so an option that changes here already updates the
    // controls that depend on it.
    LoadParameters();
    (ServiceInstalled() ? m_asService : m_asApplication)->setChecked(true);
    // Called by hand because with an installed service only m_asService gets checked.
    // m_asApplication stays unchecked, emits no toggled, and the enabled states would remain
    // unset.
    UpdateVariantControls();
    UpdateStatus();
    // UpdateStatus restarts the timer only for a visible window, and this one is not shown yet, so
    // the first start has to be made here. If the window is still hidden at the first tick,
    // polling ends with that tick.
    m_status.start();
    // An option stored as off leaves its checkbox unchanged and emits no signal. Without this call
    // the temporary folder row would stay visible with UseTempFolder off.
    UpdateOptionControls();
    FitToScreen(this, sizeHint());
}

// Asked anew at each call and not remembered, since the install button changes the answer while
// the window is open. Any state but 0 counts, so a stopped service is an installed one too.
bool ParametersDialog::ServiceInstalled()
{
    return QueryServiceState(m_peers.services, QString::fromLatin1(AgentServiceName)) != 0;
}

void ParametersDialog::LoadParameters()
{
    // One try covers all the reads: the first StoreError is shown, and the fields after it keep
    // what they were built with. The autostart boxes are loaded in either case, since they do not
    // come from these parameters.
    try {
        m_serviceUser->setText(m_dm.Params().readStr(Param::ServiceStartUser));
        m_servicePassword->setText(m_dm.Params().readStr(Param::ServiceStartPassword));
        // A stored number that matches no item gives index -1, which leaves the box with nothing
        // selected.
        m_priority->setCurrentIndex(m_priority->findData(m_dm.Params().readInt(Param::ThreadPriority)));
        m_multiThread->setChecked(m_dm.Params().readBool(Param::EnableMultiThread));
        m_useTempFolder->setChecked(m_dm.Params().readBool(Param::UseTempFolder));
        m_tempFolder->setText(m_dm.Params().readStr(Param::TempFolder));
        m_journalDays->setValue(m_dm.Params().readInt(Param::DepthRecordJournal));
        m_maxCount->setValue(m_dm.Params().readInt(Param::MaxCountMultiThread));
        m_odbcDriver->setEditText(m_dm.Params().readStr(Param::SqlOdbcDriver));
        m_mailStartTls->setChecked(m_dm.Params().readBool(Param::MailStartTls));
        m_mailCaFile->setText(m_dm.Params().readStr(Param::MailCaFile));
    } catch (const StoreError& error) {
        ShowError(this, error.text());
    }
    LoadAutostart();
}

void ParametersDialog::LoadAutostart()
{
    // At most one box of a pair ends up checked, and the entry for all users wins. If both entries
    // exist, only that box is shown checked, and saving the window like this deletes the entry of
    // the current user.
    const auto load = [](const QString& entry, QCheckBox* all, QCheckBox* current) {
        all->setChecked(false);
        current->setChecked(false);
        if (AutostartExists(AutostartScope::AllUsers, entry))
            all->setChecked(true);
        else if (AutostartExists(AutostartScope::CurrentUser, entry))
            current->setChecked(true);
    };
    load(AgentEntry, m_agentAllUsers, m_agentCurrentUser);
    load(MonitorEntry, m_monitorAllUsers, m_monitorCurrentUser);
}

void ParametersDialog::UpdateVariantControls()
{
    // While a service is installed the choice of running as an application is closed; the service
    // has to be removed first. The other radio button stays open, as the way to the install button
    // leads through it.
    m_asApplication->setEnabled(!ServiceInstalled());
    const bool application = m_asApplication->isChecked();
    // The casts give the braced list one element type; from different pointer types the compiler
    // could not deduce it.
    for (QWidget* widget : {static_cast<QWidget*>(m_agentAllUsers), static_cast<QWidget*>(m_agentCurrentUser),
                            static_cast<QWidget*>(m_startStopAgent), static_cast<QWidget*>(m_agentStatus)})
        widget->setEnabled(application);
    for (QWidget* widget : {static_cast<QWidget*>(m_userLabel), static_cast<QWidget*>(m_serviceUser),
                            static_cast<QWidget*>(m_passwordLabel), static_cast<QWidget*>(m_servicePassword),
                            static_cast<QWidget*>(m_installService), static_cast<QWidget*>(m_serviceStatus)})
        widget->setEnabled(!application);
}

void ParametersDialog::UpdateOptionControls()
{
    // Greyed and hidden fields keep their values and Save writes them all the same, so switching
    // an option off and later on again does not lose the number or the folder.
    m_maxCountLabel->setEnabled(m_multiThread->isChecked());
    m_maxCount->setEnabled(m_multiThread->isChecked());
    m_tempFolderRow->setVisible(m_useTempFolder->isChecked());
}

void ParametersDialog::UpdateStatus()
{
    // Stopped here and started again at the end, so the second is counted from the finished
    // lookup. A call from a button thus also puts off the next tick.
    m_status.stop();
    const int state = QueryServiceState(m_peers.services, QString::fromLatin1(AgentServiceName));
    m_installService->setText(state != 0 ? QStringLiteral("Удалить службу systemd")
                                         : QStringLiteral("Установить службу systemd"));
    m_serviceStatus->setText(QStringLiteral("Сервис ") + serviceStateText(state));
    // Beside an installed service a found instance is not counted as the program. With the service
    // running, this line reads "Агент не запущен" while the service line reads "запущен".
    const bool agent = state == 0 && FindInstanceWindow(Agent) != 0;
    m_agentStatus->setText(agent ? QStringLiteral("Агент запущен") : QStringLiteral("Агент не запущен"));
    m_startStopAgent->setText(agent ? QStringLiteral("Выгрузить агента")
                                    : QStringLiteral("Запустить агента"));
    const bool monitor = FindInstanceWindow(Monitor) != 0;
    m_monitorStatus->setText(monitor ? QStringLiteral("Монитор запущен")
                                     : QStringLiteral("Монитор не запущен"));
    m_startStopMonitor->setText(monitor ? QStringLiteral("Выгрузить монитор")
                                        : QStringLiteral("Запустить монитор"));
    if (isVisible())
        m_status.start();
}

void ParametersDialog::StartStopAgent()
{
    QString error;
    // What runs now decides, not the caption of the button, which may be out of date since the
    // last tick.
    if (FindInstanceWindow(Agent) != 0) {
        if (!RequestInstanceClose(Agent, &error))
            ShowError(this, QStringLiteral("Ошибка при завершении работы агента!\n") + error);
    } else if (!ServiceInstalled()) {
        // Reached only when no service is installed, because next to one the Agent cannot run as a
        // program. With a service installed and no instance found, the click does nothing but
        // refresh the status.
        if (!m_peers.startProgram(ProgramDir() + Agent, &error))
            return ShowError(this, QStringLiteral("Ошибка при запуске агента!\n") + error);
    }
    // Half a second for the Agent to come up or go away before the status is read. A slower change
    // shows at a later tick of the timer.
    m_peers.wait(500);
    UpdateStatus();
}

void ParametersDialog::StartStopMonitor()
{
    QString error;
    // The same steps as for the Agent, but without asking about a service: the Monitor is started
    // only as a program here.
    if (FindInstanceWindow(Monitor) != 0) {
        if (!RequestInstanceClose(Monitor, &error))
            ShowError(this, QStringLiteral("Ошибка при завершении работы монитора!\n") + error);
    } else if (!m_peers.startProgram(ProgramDir() + Monitor, &error)) {
        return ShowError(this, QStringLiteral("Ошибка при запуске монитора!\n") + error);
    }
    m_peers.wait(500);
    UpdateStatus();
}

void ParametersDialog::InstallOrRemoveService()
{
    // No tick may change the captions in the middle of the work. Each way out of this method calls
    // UpdateStatus, which starts the timer again.
    m_status.stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString service = QString::fromLatin1(AgentServiceName);
    QString outcome;
    if (!ServiceInstalled()) {
        // The Agent ends its runs to let the service take its place: not without asking.
        int running = 0;
        try {
            // The store is asked only when an Agent is found, because without one no run goes on
            // even if the store still lists it as running.
            running = FindInstanceWindow(Agent) != 0 ? m_dm.CurrentRuns().running : 0;
        } catch (const StoreError&) {
            running = 0; // the store says nothing: the Agent's own stop is orderly all the same
        }
        if (running > 0 &&
            !AskYesNo(this,
                      QStringLiteral("Выполняется задач: ") + QString::number(running) +
                          QStringLiteral(". Агент прервет их, чтобы служба заняла его место. Продолжить?"))) {
            // Nothing has been changed at this point, so putting back the cursor and the timer is
            // all a refusal needs.
            QApplication::restoreOverrideCursor();
            UpdateStatus();
            return;
        }
        setEnabled(false); // no second click while the Agent ends and the service starts
        outcome = InstallAndStartService();
        setEnabled(true);
    } else {
        TServiceManager manager(m_peers.services);
        manager.sleep = m_peers.wait;
        // Each step runs only if the one before it succeeded. The result of the chain is dropped,
        // because the error text read next decides: an empty one is reported as success.
        manager.ConnectManager() && manager.OpenNamedService(service) && manager.StopAndDelete();
        outcome = LastErrorText();
    }
    QApplication::restoreOverrideCursor();
    // The service may have come or gone, so the application choice has to be locked or opened
    // again.
    UpdateVariantControls();
    UpdateStatus();
    if (outcome.isEmpty())
        ShowInfo(this, QStringLiteral("Выполнено успешно"));
    else
        ShowError(this, outcome);
}

// Returns true when no Agent runs, whether there was none or it has ended. On false the reason is
// in failure and the caller must not install the service.
bool ParametersDialog::StopAgentProgram(QString* failure)
{
    if (FindInstanceWindow(Agent) == 0)
        return true;
    QString refused;
    if (!RequestInstanceClose(Agent, &refused)) {
        *failure = QStringLiteral("Агент не остановлен: ") + refused +
                   QStringLiteral("\nСлужба не установлена, агент работает как прежде.");
        return false;
    }
    // The Agent puts back what its runs changed before it ends (an infobase's lock may take
    // minutes); the service could not take its lock before.
    for (int poll = 0; poll < 1500 && FindInstanceWindow(Agent) != 0; ++poll)
        m_peers.wait(100);
    // Looked up once more because the loop ends in two ways: the Agent has gone, or the polls have
    // run out.
    if (FindInstanceWindow(Agent) == 0)
        return true;
    *failure = QStringLiteral("Агент не завершил работу за 2,5 минуты и еще завершает ее: служба не "
                              "установлена. Когда агент завершится, запустите его снова или установите "
                              "службу.");
    return false;
}

// Starts the installed service and waits until it runs. The caller goes by the failure text and
// not by the result, so the text has to be set on each way that returns false and left alone on
// success.
bool ParametersDialog::ServiceComesUp(QString* failure)
{
    TServiceManager manager(m_peers.services);
    if (!(manager.ConnectManager() && manager.OpenNamedService(QString::fromLatin1(AgentServiceName)) &&
          manager.Start())) {
        *failure = LastErrorText();
        return false;
    }
    // systemd takes the start as a job: the service runs once the Agent has said it is ready, and
    // an Agent that cannot start ends it as failed.
    for (int poll = 0; poll < 150; ++poll) {
        // At most 150 polls of 100 ms, 15 seconds in all. Stopped counts as a failure only from
        // poll 20 on, about two seconds in, while NotInstalled ends the waiting at once.
        const int state = manager.CurrentState();
        if (state == ServiceBackend::Running)
            return true;
        // A start job may wait a moment in the queue before the unit shows as activating.
        if (state == ServiceBackend::NotInstalled || (state == ServiceBackend::Stopped && poll >= 20))
            break;
        m_peers.wait(100);
    }
    // Reached after an early break and after the last poll alike, so a service that is still
    // starting when the time is up is stopped too.
    manager.StopService(); // no half-started service stays behind
    *failure = QStringLiteral("Служба не запустилась (journalctl -u ") +
               QString::fromLatin1(AgentServiceName) + QStringLiteral(" скажет почему)");
    return false;
}

// Returns an empty text on success, otherwise the reason together with the state the Agent is left
// in. The order matters: note whether the Agent ran, stop it, install, grant the right, start.
// After a failure the installed service is taken out again only if the Agent had been running as a
// program.
QString ParametersDialog::InstallAndStartService()
{
    const QString service = QString::fromLatin1(AgentServiceName);
    // Has to be read before the Agent is stopped. Afterwards it would always be false, and a
    // failed installation would leave the Agent off.
    const bool agentRan = FindInstanceWindow(Agent) != 0;
    QString failure;
    // Nothing needs undoing on this way out: the Agent either goes on running or is still ending,
    // and the text tells which.
    if (!StopAgentProgram(&failure))
        return failure;
    const QString account = m_serviceUser->text().trimmed();
    const bool installed =
        InstallService(m_peers.services, ProgramDir() + Agent, service,
                       QString::fromLatin1(AgentServiceDisplayName), account, m_servicePassword->text());
    if (!installed) {
        failure = LastErrorText();
    } else {
        // The account must be able to run the service; if not, the service is not started.
        try {
            // A right is granted only to a named account. The prefix ".\" marks a local account in
            // Windows notation and is cut off first, so ".\backup" becomes "backup".
            if (!account.isEmpty())
                GrantAccountRight(QString(account).remove(QStringLiteral(".\\")),
                                  QString::fromLatin1(ServiceLogonRight));
            ServiceComesUp(&failure);
        } catch (const std::exception& error) {
            // If granting the right throws, the start above is skipped, and the failure is handled
            // below like a failed start.
            failure = QString::fromUtf8(error.what());
        }
    }
    if (failure.isEmpty())
        return {};
    // With no Agent running beforehand there is nothing to bring back, so a service that was
    // installed but did not start stays installed, and the message says so.
    if (!agentRan)
        return installed ? failure + QStringLiteral("\nСлужба установлена, но не запущена: задачи не "
                                                    "выполняются, пока она не запущена.")
                         : failure;
    // Backups never stop silently: the Agent that ran goes back to running as a program, which
    // it cannot while a service of it is installed.
    if (installed) {
        TServiceManager manager(m_peers.services);
        manager.sleep = m_peers.wait;
        manager.ConnectManager() && manager.OpenNamedService(service) && manager.StopAndDelete();
    }
    QString error;
    // The first failure stays at the head of the message in both outcomes; what became of the
    // Agent is added after it.
    if (m_peers.startProgram(ProgramDir() + Agent, &error))
        return failure + QStringLiteral("\nАгент был остановлен для установки службы и запущен снова как "
                                        "программа.");
    // Here neither the service nor the program runs, so the message carries both reasons and says
    // that tasks are not carried out.
    return failure + QStringLiteral("\nАгент был остановлен для установки службы и не запустился снова: ") +
           error + QStringLiteral("\nЗадачи не выполняются!");
}

void ParametersDialog::SetPassword()
{
    try {
        const QString stored = m_dm.Params().readStr(Param::Psswmng).trimmed();
        // The old password is asked for only when one is stored, so the first one can be set
        // directly.
        if (!stored.isEmpty()) {
            const std::optional<QString> old =
                InputPassword(this, QString(), QStringLiteral("Введите старый пароль"));
            // No value means the question was cancelled, which ends the change without a message.
            // An empty text is still an answer and goes on to the comparison.
            if (!old)
                return;
            if (*old != stored)
                return ShowError(this, QStringLiteral("Не верный пароль!"));
        }
        const std::optional<QString> first =
            InputPassword(this, QString(), QStringLiteral("Введите новый пароль"));
        if (!first)
            return;
        const std::optional<QString> second =
            InputPassword(this, QString(), QStringLiteral("Повторите новый пароль"));
        if (!second)
            return;
        if (*first != *second)
            return ShowError(this, QStringLiteral("Пароли не совпадают!"));
        // The inner try marks a refused write with its own prefix; the outer one catches a failure
        // to read the stored password.
        try {
            m_dm.SaveParam(Param::Psswmng, *first);
        } catch (const StoreError& error) {
            return ShowError(this, QStringLiteral("SysVarsSaveStr Error: ") + error.text());
        }
        ShowInfo(this, QStringLiteral("Пароль установлен!"));
    } catch (const StoreError& error) {
        ShowError(this, error.text());
    }
}

void ParametersDialog::Compact()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The error is kept until the cursor has been restored, so that the message box does not
    // appear under the wait cursor.
    std::optional<QString> failure;
    try {
        m_dm.CompactStore();
    } catch (const StoreError& error) {
        failure = QStringLiteral("Ошибка сжатия файла базы данных: ") + error.text();
    }
    QApplication::restoreOverrideCursor();
    if (failure)
        ShowError(this, *failure);
    else
        ShowInfo(this, QStringLiteral("Выполнено успешно"));
}

// Stops at the first change that fails, with the reason in error. Changes made before it stay in
// place.
bool ParametersDialog::SaveAutostart(QString* error)
{
    const auto apply = [error](const QString& entry, AutostartScope scope, bool wanted,
                               const QString& program) {
        // An entry already in the wanted state is not touched. A person without administrator
        // rights can therefore save the window as long as the entries for all users stay as they
        // are.
        if (AutostartExists(scope, entry) == wanted)
            return true;
        // The program is needed only for writing, so the calls that just remove an entry may pass
        // an empty one.
        return wanted ? WriteAutostart(scope, entry, program, error) : DeleteAutostart(scope, entry, error);
    };
    if (m_asApplication->isChecked()) {
        if (!apply(AgentEntry, AutostartScope::AllUsers, m_agentAllUsers->isChecked(),
                   ProgramDir() + Agent) ||
            !apply(AgentEntry, AutostartScope::CurrentUser, m_agentCurrentUser->isChecked(),
                   ProgramDir() + Agent))
            return false;
    } else if (!apply(AgentEntry, AutostartScope::AllUsers, false, {}) ||
               !apply(AgentEntry, AutostartScope::CurrentUser, false, {})) {
        return false; // a service needs no autostart entry
    }
    // The Monitor's entries follow their boxes in both variants, because installing the service
    // replaces only the Agent's autostart. They are reached only if the Agent's entries went
    // through.
    return apply(MonitorEntry, AutostartScope::AllUsers, m_monitorAllUsers->isChecked(),
                 ProgramDir() + Monitor) &&
           apply(MonitorEntry, AutostartScope::CurrentUser, m_monitorCurrentUser->isChecked(),
                 ProgramDir() + Monitor);
}

void ParametersDialog::Save()
{
    // Both checks come before the first write, so a refusal leaves the store as it was and the
    // window open.
    if (m_useTempFolder->isChecked() && m_tempFolder->text().trimmed().isEmpty())
        return ShowError(this, QStringLiteral("Не указан временный каталог пользователя"));
    // Checked here, where it can be put right, rather than in every report that would fail.
    const QString caFile = m_mailCaFile->text().trimmed();
    if (!caFile.isEmpty() && !QFileInfo(caFile).isFile())
        return ShowError(this, QStringLiteral("Не найден файл сертификатов CA: ") + caFile);
    // From here on the window closes whatever happens, so the status is no longer polled behind
    // the messages that may follow.
    m_status.stop();
    std::optional<QString> failure;
    // Every parameter is tried; the first refusal is told, named by its column's type.
    const auto keep = [this, &failure](Param param, const auto& value) {
        try {
            m_dm.SaveParam(param, value);
        } catch (const StoreError& error) {
            using Value = std::decay_t<decltype(value)>;
            // The type name is derived from the value passed in, stripped of const and reference:
            // a refused MailStartTls gives "SysVarsSaveBool Error: " and the store's text, a
            // refused TempFolder "SysVarsSaveStr Error: ".
            const QString type = std::is_same_v<Value, bool>  ? QStringLiteral("Bool")
                                 : std::is_same_v<Value, int> ? QStringLiteral("Int")
                                                              : QStringLiteral("Str");
            if (!failure)
                failure = QStringLiteral("SysVarsSave") + type + QStringLiteral(" Error: ") + error.text();
        }
    };
    keep(Param::ServiceStartUser, m_serviceUser->text());
    keep(Param::ServiceStartPassword, m_servicePassword->text());
    // With nothing selected the current data is an invalid value, which converts to 0, so a stored
    // number that matched no item is replaced by "Нормальный".
    keep(Param::ThreadPriority, std::max(0, m_priority->currentData().toInt()));
    keep(Param::EnableMultiThread, m_multiThread->isChecked());
    keep(Param::UseTempFolder, m_useTempFolder->isChecked());
    keep(Param::TempFolder, m_tempFolder->text());
    keep(Param::DepthRecordJournal, m_journalDays->value());
    keep(Param::MaxCountMultiThread, m_maxCount->value());
    keep(Param::SqlOdbcDriver, m_odbcDriver->currentText().trimmed());
    keep(Param::MailStartTls, m_mailStartTls->isChecked());
    // The trimmed path is stored, the same one that was checked above.
    keep(Param::MailCaFile, caFile);
    if (failure)
        ShowError(this, *failure);
    QString reason;
    // Tried even when a parameter was refused, and a failure here does not take back the
    // parameters already saved.
    if (!SaveAutostart(&reason))
        ShowError(this, QStringLiteral("Не удалось изменить список автозапуска\n") + reason +
                            QStringLiteral("\nПовторите попытку с правами администратора."));
    // Sent after all the writes, so that a program reading the parameters on this message finds
    // the new values. The function may be left unset, and then nobody is told.
    if (m_peers.broadcast)
        m_peers.broadcast(msgSysvarsChanged);
    // Reached after failed writes as well: the messages above have told of them.
    accept();
}
