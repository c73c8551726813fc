/*
 * Runs the administration client as a child process and turns its text answers into blocks of keys
 * and values, from which one infobase is found, locked, restored and cleared of sessions.
 * RacInfobase works out its address and credentials once, in the constructor. locate() has to
 * succeed before the other commands, because it fills the cluster and infobase identifiers they
 * put into their arguments. Every command passes through run(); list() and update() turn a failed
 * outcome into an exception, while terminateSessions() looks at the outcome itself, so that one
 * stubborn session does not end the walk.
 */
#include "agent/onec/RacAdministration.h"

#include <stdexcept>

#include <QRegularExpression>

#include "shared/ChildProcess.h"
#include "shared/Cp1251.h"

namespace {

const QString SessionEnded = QStringLiteral("Отключение соединение: ");
const QString SessionFailed = QStringLiteral("Ошибка отключения сессии: ");

// A value as rac writes it: bare, or between double quotes when it holds blanks or quotes.
QString unquoted(QString value)
{
    // The size check keeps a lone quote from counting as both the opening and the closing one;
    // such a value is returned as it came.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
        value = value.mid(1, value.size() - 2);
        // An inner quote may be doubled or stand after a backslash; both forms become a plain
        // quote, so "a ""b""" gives a "b".
        value.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    }
    return value;
}

// "host:port" split; the port is `fallback` when none (or none that reads) is given.
std::pair<QString, int> hostAndPort(const QString& address, int fallback)
{
    const QString text = address.trimmed();
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Without a colon the whole text is the host, and an empty address gives an empty host with
    // the fallback port.
    if (colon < 0)
        return {text, fallback};
    bool number = false;
    const int port = text.mid(colon + 1).toInt(&number);
    // The host is cut at the colon even when the port is refused: "srv1:1641" gives srv1 and 1641,
    // "srv1:70000" gives srv1 and the fallback.
    return {text.left(colon).trimmed(), number && port > 0 && port < 65536 ? port : fallback};
}

bool sameHost(const QString& a, const QString& b)
{
    // A cluster may name its host without the domain the task's server string has, or the other
    // way round.
    const auto shortName = [](const QString& host) { return host.section(QLatin1Char('.'), 0, 0); };
    // The full names are tried first, then the parts before the first dot, so srv1 matches
    // SRV1.office.
    return a.compare(b, Qt::CaseInsensitive) == 0 ||
           shortName(a).compare(shortName(b), Qt::CaseInsensitive) == 0;
}

// Writes the words that lockState() reads, so a flag survives the way from lockState() to
// restore().
QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

RacRunner RacProgram(const QString& rac, int timeoutMs)
{
    // The path and the limit are captured by value, because the runner is called after this
    // function has returned.
    return [rac, timeoutMs](const QStringList& args) {
        RacOutcome outcome;
        ChildProcess process;
        process.keepOutput(16 * 1024 * 1024);
        // When the start fails, ran stays false, and that is what makes failureText() show the
        // error instead of the output.
        if (!process.startProgram(rac, args, {}, QString(), &outcome.error))
            return outcome;
        // A run over the limit counts as not run: the process is stopped and its output so far is
        // left out. The message has whole seconds, so 1500 ms reads as 1.
        if (!process.waitFor(timeoutMs)) {
            process.stopAll(1000);
            outcome.error = QStringLiteral("сервер администрирования не ответил за ") +
                            QString::number(timeoutMs / 1000) + QStringLiteral(" с");
            return outcome;
        }
        // Says only that the process came to its end. A failed command also has ran true, so
        // callers check the exit code as well.
        outcome.ran = true;
        outcome.exitCode = process.exitCode();
        outcome.output = DecodeOutsideText(process.output());
        return outcome;
    };
}

// Gathers lines into one block until a line that is blank or has no colon closes it. Several such
// lines in a row add no empty blocks, empty output gives an empty list, and a key repeated within
// a block keeps its last value.
QList<QHash<QString, QString>> ParseRacBlocks(const QString& output)
{
    QList<QHash<QString, QString>> blocks;
    QHash<QString, QString> block;
    for (QString line : output.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Only the first colon divides the line, so a value may hold colons: "name : a:b" gives
        // the key name and the value a:b.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (line.trimmed().isEmpty() || colon < 0) {
            // Hands the finished block over and leaves an empty one, so no key of this object
            // leaks into the next.
            if (!block.isEmpty())
                blocks << std::exchange(block, {});
            continue;
        }
        block.insert(line.left(colon).trimmed(), unquoted(line.mid(colon + 1).trimmed()));
    }
    // The last block may end with the output, without a blank line to close it.
    if (!block.isEmpty())
        blocks << block;
    return blocks;
}

// For "srv1:1641,srv2" and no setting this gives the hosts srv1 and srv2, cluster port 1641 and
// ras at srv1:1545.
RacAddress RacAddressOf(const QString& server, const QString& rasSetting)
{
    RacAddress address;
    for (const QString& entry : server.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto [host, port] = hostAndPort(entry, DefaultClusterPort);
        if (host.isEmpty())
            continue;
        // The cluster port comes from the first entry that has a host, so this test must stand
        // before the host is appended.
        if (address.clusterHosts.isEmpty())
            address.clusterPort = port;
        address.clusterHosts << host;
    }
    const auto [rasHost, rasPort] = hostAndPort(rasSetting, DefaultRasPort);
    // A setting may give the port alone: ":1645" has an empty host, so the first cluster host is
    // used with port 1645.
    const QString host = !rasHost.isEmpty() ? rasHost : address.clusterHosts.value(0);
    address.ras = host + QLatin1Char(':') + QString::number(rasPort);
    return address;
}

// Keeps its own copies of the target and the runner. A credential that is not set adds no argument
// at all, rather than one with an empty value.
RacInfobase::RacInfobase(const SessionTarget& target, const RacRunner& rac)
    : m_target(target)
    , m_rac(rac)
    , m_address(RacAddressOf(target.server, target.rasAddress))
{
    if (!target.clusterAdmin.isEmpty())
        m_clusterCredentials << QStringLiteral("--cluster-user=") + target.clusterAdmin;
    if (!target.clusterAdminPassword.isEmpty())
        m_clusterCredentials << QStringLiteral("--cluster-pwd=") + target.clusterAdminPassword;
    // Kept apart from the cluster credentials, since only the infobase info and update commands
    // add them; run() adds the others.
    if (!target.user.isEmpty())
        m_infobaseCredentials << QStringLiteral("--infobase-user=") + target.user;
    if (!target.password.isEmpty())
        m_infobaseCredentials << QStringLiteral("--infobase-pwd=") + target.password;
}

// Asks for the clusters without credentials, then for the chosen cluster's infobases with them.
// The identifiers are stored as rac printed them and go back to it in later arguments.
void RacInfobase::locate()
{
    // Of the clusters the administration server knows, the one whose manager the task's server
    // string names: the same port, and one of its hosts where several clusters share the port.
    QStringList byPort;
    QString byHost;
    for (const auto& cluster : list({QStringLiteral("cluster"), QStringLiteral("list")}, false)) {
        // A missing or unreadable port reads as 0, which is never the wanted port, so such a
        // cluster is passed over.
        if (cluster.value(QStringLiteral("port")).toInt() != m_address.clusterPort)
            continue;
        const QString id = cluster.value(QStringLiteral("cluster"));
        byPort << id;
        for (const QString& host : std::as_const(m_address.clusterHosts))
            if (byHost.isEmpty() && sameHost(cluster.value(QStringLiteral("host")), host))
                byHost = id;
    }
    // One cluster on the port is the one, whatever name its host goes by (an address, an alias);
    // of several, only one on a host the task names: another server's sessions are never ended.
    if (byHost.isEmpty() && byPort.size() > 1)
        throw std::runtime_error(
            (QStringLiteral("Сервер администрирования ") + m_address.ras +
             QStringLiteral(" знает несколько кластеров с портом ") + QString::number(m_address.clusterPort) +
             QStringLiteral(", и ни один не на ") + m_address.clusterHosts.join(QStringLiteral(", ")))
                .toStdString());
    // With no match by host, byPort holds at most one identifier here; if it is empty, value(0)
    // gives an empty string and the next check throws.
    m_cluster = !byHost.isEmpty() ? byHost : byPort.value(0);
    if (m_cluster.isEmpty())
        throw std::runtime_error((QStringLiteral("Сервер администрирования ") + m_address.ras +
                                  QStringLiteral(" не знает кластера с портом ") +
                                  QString::number(m_address.clusterPort))
                                     .toStdString());
    for (const auto& candidate : list({QStringLiteral("infobase"), QStringLiteral("summary"),
                                       QStringLiteral("list"), QStringLiteral("--cluster=") + m_cluster},
                                      true)) {
        // The first name that matches ends the search; leaving the loop without a match leads to
        // the exception below.
        if (SameInfobaseName(candidate.value(QStringLiteral("name")), m_target.infobaseName)) {
            m_infobase = candidate.value(QStringLiteral("infobase"));
            return;
        }
    }
    throw std::runtime_error((QStringLiteral("В кластере ") + m_address.clusterHosts.value(0) +
                              QLatin1Char(':') + QString::number(m_address.clusterPort) +
                              QStringLiteral(" нет информационной базы ") + m_target.infobaseName)
                                 .toStdString());
}

// To be read before lock(), which overwrites all four of these settings. A key that rac did not
// print reads as an empty string, so its flag comes out false.
RacLockState RacInfobase::lockState() const
{
    const auto blocks = list(QStringList{QStringLiteral("infobase"), QStringLiteral("info"),
                                         QStringLiteral("--cluster=") + m_cluster,
                                         QStringLiteral("--infobase=") + m_infobase} +
                                 m_infobaseCredentials,
                             true);
    const QHash<QString, QString> info = blocks.value(0);
    RacLockState state;
    state.sessionsDenied = info.value(QStringLiteral("sessions-deny")) == QLatin1String("on");
    state.scheduledJobsDenied = info.value(QStringLiteral("scheduled-jobs-deny")) == QLatin1String("on");
    state.deniedMessage = info.value(QStringLiteral("denied-message"));
    state.permissionCode = info.value(QStringLiteral("permission-code"));
    return state;
}

// Each setting is one element of the argument list, so blanks in the message do not split it.
void RacInfobase::lock(const QString& code, const QString& message) const
{
    update({QStringLiteral("--sessions-deny=on"), QStringLiteral("--scheduled-jobs-deny=on"),
            QStringLiteral("--denied-message=") + message, QStringLiteral("--permission-code=") + code});
}

// Sends all four settings, empty ones included: leaving out an empty message or code would not ask
// rac to replace what lock() wrote.
void RacInfobase::restore(const RacLockState& state) const
{
    update({QStringLiteral("--sessions-deny=") + onOff(state.sessionsDenied),
            QStringLiteral("--scheduled-jobs-deny=") + onOff(state.scheduledJobsDenied),
            QStringLiteral("--denied-message=") + state.deniedMessage,
            QStringLiteral("--permission-code=") + state.permissionCode});
}

// Shared by lock() and restore(). The settings go in a single run, so one outcome decides for all
// of them.
void RacInfobase::update(const QStringList& settings) const
{
    const RacOutcome outcome = run(QStringList{QStringLiteral("infobase"), QStringLiteral("update"),
                                               QStringLiteral("--cluster=") + m_cluster,
                                               QStringLiteral("--infobase=") + m_infobase} +
                                       m_infobaseCredentials + settings,
                                   true);
    if (!outcome.ran || outcome.exitCode != 0)
        throw std::runtime_error(failureText(outcome).toStdString());
}

// The sessions are listed once, at the start, and one opened later is not ended. A caller that
// needs the infobase to stay free therefore locks it first. A failure of the listing itself
// throws.
void RacInfobase::terminateSessions(const SessionLineSink& line) const
{
    const QString clusterArg = QStringLiteral("--cluster=") + m_cluster;
    const auto sessions = list({QStringLiteral("session"), QStringLiteral("list"), clusterArg,
                                QStringLiteral("--infobase=") + m_infobase},
                               true);
    for (const auto& item : sessions) {
        const QString label = QStringLiteral("Пользователь ") + item.value(QStringLiteral("user-name")) +
                              QStringLiteral(", компьютер ") + item.value(QStringLiteral("host")) +
                              QStringLiteral(", приложение ") + item.value(QStringLiteral("app-id"));
        // Uses run() and not list(), whose exception would leave the remaining sessions untouched.
        const RacOutcome outcome = run({QStringLiteral("session"), QStringLiteral("terminate"), clusterArg,
                                        QStringLiteral("--session=") + item.value(QStringLiteral("session"))},
                                       true);
        if (outcome.ran && outcome.exitCode == 0)
            line(SessionEnded + label);
        else
            line(SessionFailed + label + QStringLiteral(", ") + failureText(outcome));
    }
}

// The exit code is checked before parsing, so the text of a failed command is never taken for
// objects. Only the cluster list is asked without credentials.
QList<QHash<QString, QString>> RacInfobase::list(const QStringList& command, bool authenticated) const
{
    const RacOutcome outcome = run(command, authenticated);
    if (!outcome.ran || outcome.exitCode != 0)
        throw std::runtime_error(failureText(outcome).toStdString());
    return ParseRacBlocks(outcome.output);
}

// Puts the arguments in the order command, credentials, ras address, and leaves judging the
// outcome to the caller.
RacOutcome RacInfobase::run(const QStringList& command, bool authenticated) const
{
    QStringList args = command;
    if (authenticated)
        args << m_clusterCredentials;
    args << m_address.ras;
    return m_rac(args);
}

QString RacInfobase::failureText(const RacOutcome& outcome) const
{
    if (!outcome.ran)
        return outcome.error;
    // Masked before anything is reformatted, so that a password matches as it was given.
    QString said = outcome.output;
    // An empty password is skipped, because replacing an empty string would insert the mask
    // throughout the text.
    for (const QString& password : {m_target.clusterAdminPassword, m_target.password})
        if (!password.isEmpty())
            said.replace(password, QStringLiteral("***"));
    // To the line's end: a password may hold blanks, and rac may show it quoted.
    static const QRegularExpression passwordArgument(QStringLiteral("--(cluster|infobase)-pwd=[^\\n]*"));
    // The captured word keeps the argument's name, so "--infobase-pwd=a b" becomes
    // "--infobase-pwd=***". This has to come before simplified(): once the line breaks are blanks,
    // the pattern would swallow the rest of the message.
    said.replace(passwordArgument, QStringLiteral("--\\1-pwd=***"));
    said = said.simplified();
    // A command that failed without a word still gets a reason, its exit code.
    return said.isEmpty() ? QStringLiteral("rac завершился с кодом ") + QString::number(outcome.exitCode)
                          : said;
}
