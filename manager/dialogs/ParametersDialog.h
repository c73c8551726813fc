#pragma once

#include <functional>

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class ServiceBackend;
class TDM;

// "Параметры программы": the program parameters (saved by "Сохранить"), how the Agent and the
// Monitor start with a session (XDG autostart entries), and what acts at once: the Agent's
// service, starting and stopping the Agent and the Monitor, the Manager's password, compacting
// the store.
class ParametersDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Peers
    {
        ServiceBackend& services;
        // Starts a program of the system beside the Manager; false with the reason when it cannot.
        std::function<bool(const QString& program, QString* error)> startProgram;
        std::function<void(int code)> broadcast; // the parameters changed (111)
        std::function<void(int ms)> wait;
    };

    ParametersDialog(TDM& dm, Peers peers, QWidget* parent = nullptr);

    // The status texts as the timer refreshes them (tests call it directly).
    void UpdateStatus();
    QTabWidget* Pages() const { return m_pages; }

private:
    QWidget* BuildStartPage();
    QWidget* BuildAgentPage();
    QGroupBox* BuildMailBox(QWidget* parent);
    QWidget* BuildJournalPage();
    QWidget* BuildServicePage();
    void LoadParameters();
    void LoadAutostart();
    bool SaveAutostart(QString* error);
    void Save();
    void UpdateVariantControls();
    void UpdateOptionControls();
    void StartStopAgent();
    void StartStopMonitor();
    void InstallOrRemoveService();
    // Installs and starts the service; what the box says. An Agent that runs as a program is
    // stopped first, and started again when the service does not run in the end.
    QString InstallAndStartService();
    // Asks the Agent that runs as a program to end and waits until it has; false, with what to
    // say, when it has not.
    bool StopAgentProgram(QString* failure);
    // Starts the installed service and waits until it runs; false when it does not come up.
    bool ServiceComesUp(QString* failure);
    void SetPassword();
    void Compact();
    bool ServiceInstalled();

    TDM& m_dm;
    Peers m_peers;
    QTimer m_status;
    QTabWidget* m_pages;
    QRadioButton* m_asApplication;
    QCheckBox* m_agentAllUsers;
    QCheckBox* m_agentCurrentUser;
    QPushButton* m_startStopAgent;
    QLabel* m_agentStatus;
    QRadioButton* m_asService;
    QLabel* m_userLabel;
    QLineEdit* m_serviceUser;
    QLabel* m_passwordLabel;
    QLineEdit* m_servicePassword;
    QPushButton* m_installService;
    QLabel* m_serviceStatus;
    QCheckBox* m_monitorAllUsers;
    QCheckBox* m_monitorCurrentUser;
    QPushButton* m_startStopMonitor;
    QLabel* m_monitorStatus;
    QComboBox* m_priority;
    QCheckBox* m_multiThread;
    QLabel* m_maxCountLabel;
    QSpinBox* m_maxCount;
    QComboBox* m_odbcDriver;
    QCheckBox* m_mailStartTls;
    QLineEdit* m_mailCaFile;
    QCheckBox* m_useTempFolder;
    QWidget* m_tempFolderRow;
    QLineEdit* m_tempFolder;
    QSpinBox* m_journalDays;
};

// The ODBC drivers unixODBC knows (odbcinst -q -d), for the Agent's SQL Server driver.
QStringList OdbcDrivers();
