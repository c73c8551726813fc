#include "shared/SystemdServiceBackend.h"

#include <algorithm>

#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include "shared/Paths.h"

namespace {

const QString NotBootedText =
    QStringLiteral("System has not been booted with systemd as init system (PID 1). Can't operate.");

// A value as one word of a unit file's command line: quoted, with the characters systemd treats
// specially ("\", quotes, "%" specifiers, "$" variables) escaped.
QString unitWord(const QString& value)
{
    QString escaped;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            escaped += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            escaped += QLatin1Char('%');
        if (c == QLatin1Char('$'))
            escaped += QLatin1Char('$');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool isSafeServiceName(const QString& name)
{
    if (name.isEmpty() || name.size() > 200)
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_') &&
            c != QLatin1Char('.'))
            return false;
    return true;
}

bool hasControlCharacters(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() < 32 || c.unicode() == 127; });
}

// An account name as systemd takes it for User=: nothing that could end the line or the word.
bool isSafeAccount(const QString& account)
{
    if (account.isEmpty() || account.size() > 64 || account.startsWith(QLatin1Char('-')))
        return false;
    return std::all_of(account.cbegin(), account.cend(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') ||
               c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('@');
    });
}

} // namespace

SystemdServiceBackend::SystemdServiceBackend()
    : SystemdServiceBackend(Paths())
{
}

SystemdServiceBackend::SystemdServiceBackend(Paths paths)
    : m_paths(std::move(paths))
{
}

std::unique_ptr<ServiceBackend> CreateServiceBackend()
{
    return std::make_unique<SystemdServiceBackend>();
}

int SystemdServiceBackend::StateFromUnit(const QString& loadState, const QString& activeState,
                                         const QString& unitFileState)
{
    if (loadState != QLatin1String("loaded"))
        return NotInstalled; // not-found, masked, bad-setting, error
    // A unit the package put in place counts once it is enabled (or runs): disabled by the
    // administrator (or never enabled, as 3.0.0 shipped it), it is a service nobody installed,
    // and the Agent may run as an application.
    const bool idle = activeState == QLatin1String("inactive") || activeState == QLatin1String("failed");
    if (unitFileState == QLatin1String("disabled") && idle)
        return NotInstalled;
    if (activeState == QLatin1String("active") || activeState == QLatin1String("reloading") ||
        activeState == QLatin1String("refreshing"))
        return Running;
    if (activeState == QLatin1String("activating"))
        return StartPending;
    if (activeState == QLatin1String("deactivating") || activeState == QLatin1String("maintenance"))
        return StopPending;
    return Stopped; // inactive, failed
}

QString SystemdServiceBackend::UnitText(const InstallRequest& request, const QString& dataDirectory)
{
    QString text = QStringLiteral("[Unit]\nDescription=") + request.displayName +
                   QStringLiteral("\nDocumentation=man:mstagent(8) man:mstctl(1)\n"
                                  // Tasks run after boot copy to FTP servers and mail reports.
                                  "Wants=network-online.target\nAfter=network-online.target\n\n"
                                  "[Service]\nType=notify\nExecStart=") +
                   unitWord(request.programPath) + QLatin1Char('\n');
    if (!dataDirectory.isEmpty())
        text += QStringLiteral("Environment=") +
                unitWord(QStringLiteral("MSTOWLY_DATA_DIR=") + dataDirectory) + QLatin1Char('\n');
    if (!request.account.isEmpty())
        text += QStringLiteral("User=") + request.account + QLatin1Char('\n');
    // A crashed Agent comes back: backups must not stop without anyone noticing.
    text += QStringLiteral("Restart=on-failure\nRestartSec=10\nKillMode=mixed\nTimeoutStopSec=120\n");
    // What a backup agent that runs free commands, database tools, 1C:Enterprise and Wine never
    // needs. The file system stays open (backups read and write anywhere; 1C and xvfb-run use
    // /tmp), as do 32-bit system calls (the 7.7 configurator is i386 code under Wine). A blocked
    // call fails with EPERM instead of killing the command that made it.
    text += QStringLiteral(
        "UMask=0007\n"
        "NoNewPrivileges=yes\n"
        "ProtectKernelTunables=yes\n"
        "ProtectKernelModules=yes\n"
        "ProtectKernelLogs=yes\n"
        "ProtectControlGroups=yes\n"
        "ProtectClock=yes\n"
        "ProtectHostname=yes\n"
        "RestrictRealtime=yes\n"
        "RestrictSUIDSGID=yes\n"
        "LockPersonality=yes\n"
        "RestrictNamespaces=yes\n"
        "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
        "SystemCallFilter=~@swap @reboot @module @raw-io @obsolete @clock\n"
        "SystemCallErrorNumber=EPERM\n"
        "CapabilityBoundingSet=~CAP_SYS_BOOT CAP_SYS_PACCT CAP_SYS_TTY_CONFIG CAP_MAC_ADMIN CAP_MAC_OVERRIDE "
        "CAP_BLOCK_SUSPEND\n");
    text += QStringLiteral("\n[Install]\nWantedBy=multi-user.target\n");
    return text;
}

QString SystemdServiceBackend::unitFile(const QString& serviceName) const
{
    return WithTrailingSlash(m_paths.unitDirectory) + serviceName + QStringLiteral(".service");
}

bool SystemdServiceBackend::systemctl(const QStringList& args, QString* output)
{
    if (!isAvailable()) {
        m_error = NotBootedText;
        return false;
    }
    QProcess process;
    process.start(m_paths.systemctl, args);
    if (!process.waitForStarted(10000)) {
        m_error = process.errorString();
        return false;
    }
    process.closeWriteChannel();
    // A question about the state is asked every second while a window shows it: a systemd that
    // does not answer must not hold the window for long. Changes may take their time.
    const bool question = args.value(0) == QLatin1String("show");
    if (!process.waitForFinished(question ? 5000 : 60000)) {
        process.kill();
        process.waitForFinished();
        m_error = QStringLiteral("systemctl did not answer in time");
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QString::fromUtf8(process.readAllStandardError()).trimmed();
        if (m_error.isEmpty())
            m_error = QStringLiteral("systemctl ") + args.join(QLatin1Char(' ')) +
                      QStringLiteral(": exit code ") + QString::number(process.exitCode());
        return false;
    }
    m_error.clear();
    return true;
}

bool SystemdServiceBackend::isAvailable()
{
    return QFileInfo(m_paths.bootedMarker).isDir();
}

int SystemdServiceBackend::state(const QString& serviceName)
{
    if (!isSafeServiceName(serviceName))
        return NotInstalled;
    QString output;
    if (!systemctl({QStringLiteral("show"), QStringLiteral("--property=LoadState,ActiveState,UnitFileState"),
                    serviceName + QStringLiteral(".service")},
                   &output))
        return NotInstalled;
    QString load;
    QString active;
    QString unitFile;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("LoadState=")))
            load = line.mid(10).trimmed();
        else if (line.startsWith(QLatin1String("ActiveState=")))
            active = line.mid(12).trimmed();
        else if (line.startsWith(QLatin1String("UnitFileState=")))
            unitFile = line.mid(14).trimmed();
    }
    return StateFromUnit(load, active, unitFile);
}

bool SystemdServiceBackend::install(const InstallRequest& request)
{
    if (!isSafeServiceName(request.serviceName)) {
        m_error = QStringLiteral("Недопустимое имя службы: ") + request.serviceName;
        return false;
    }
    if (hasControlCharacters(request.programPath) || hasControlCharacters(request.displayName) ||
        (!request.account.isEmpty() && !isSafeAccount(request.account))) {
        m_error = QStringLiteral("Недопустимые параметры службы");
        return false;
    }
    if (!isAvailable()) {
        m_error = NotBootedText;
        return false;
    }
    const QString file = unitFile(request.serviceName);
    // A link there is a mask (to /dev/null: the package's removal, systemctl mask) or the
    // administrator's own arrangement; writing through it would replace what it points to.
    if (QFileInfo(file).isSymLink()) {
        m_error = QStringLiteral("Служба ") + request.serviceName +
                  QStringLiteral(" заблокирована в systemd (") + file +
                  QStringLiteral(" — ссылка); снимите блокировку: systemctl unmask ") + request.serviceName;
        return false;
    }
    // A unit file of ours that was disabled meanwhile is written anew.
    if (QFileInfo::exists(file) && state(request.serviceName) != NotInstalled) {
        m_error = QStringLiteral("Указанная служба уже существует.");
        return false;
    }
    QSaveFile unit(file);
    unit.setDirectWriteFallback(false);
    if (!unit.open(QIODevice::WriteOnly) ||
        unit.write(UnitText(request, qEnvironmentVariable("MSTOWLY_DATA_DIR")).toUtf8()) < 0 ||
        !unit.commit()) {
        m_error = unit.errorString();
        return false;
    }
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!systemctl({QStringLiteral("daemon-reload")}) ||
        !systemctl({QStringLiteral("enable"), request.serviceName + QStringLiteral(".service")})) {
        const QString reason = m_error;
        QFile::remove(file);
        systemctl({QStringLiteral("daemon-reload")});
        m_error = reason;
        return false;
    }
    return true;
}

bool SystemdServiceBackend::start(const QString& serviceName)
{
    return isSafeServiceName(serviceName) && systemctl({QStringLiteral("start"), QStringLiteral("--no-block"),
                                                        serviceName + QStringLiteral(".service")});
}

bool SystemdServiceBackend::stop(const QString& serviceName)
{
    return isSafeServiceName(serviceName) && systemctl({QStringLiteral("stop"), QStringLiteral("--no-block"),
                                                        serviceName + QStringLiteral(".service")});
}

bool SystemdServiceBackend::remove(const QString& serviceName)
{
    if (!isSafeServiceName(serviceName))
        return false;
    // The unit is ours in the unit folder, or the package's, which is only disabled.
    const QString file = unitFile(serviceName);
    const bool ours = QFileInfo::exists(file);
    if (!ours && state(serviceName) == NotInstalled) {
        m_error = QStringLiteral("Указанная служба не установлена.");
        return false;
    }
    if (!systemctl({QStringLiteral("disable"), serviceName + QStringLiteral(".service")}))
        return false;
    if (ours && !QFile::remove(file)) {
        m_error = QStringLiteral("Не удалось удалить файл ") + file;
        return false;
    }
    return systemctl({QStringLiteral("daemon-reload")});
}
