/*
 * Finds an infobase by name through a late-bound connector and ends its connections or sessions
 * one at a time. The three entry points differ in the route: 8.0 asks one server, 8.1 goes from
 * the agent through clusters to working processes, and 8.2 goes from the agent to the sessions of
 * each cluster. In each, authentication comes before the infobases are listed. The final
 * disconnecting call goes through guarded, which turns its failure into a line so that the walk
 * continues.
 */
#include "agent/onec/ComSessionTermination.h"

#include "agent/onec/LateBinding.h"

namespace {

using Object = std::shared_ptr<DispatchObject>;

// Every item of an array, from its lower bound to its upper bound.
template<class Visit>
void forEach(const Variant& value, Visit visit)
{
    // Both bounds are inclusive. With a lower bound of 1 and three items the indexes are 1, 2 and
    // 3; an empty array has an upper bound one below the lower, so nothing is visited. An
    // exception from visit ends the walk.
    const std::shared_ptr<DispatchArray> array = value.toArray();
    for (int i = array->lowerBound; i <= array->upperBound(); ++i)
        visit(array->at(i));
}

// The first infobase whose name is the task's; null when there is none.
Object findInfobase(const Variant& infobases, const QString& name)
{
    // The search stops at the first match, so a later infobase of the same name is not looked at.
    // An item that is not an object throws rather than being skipped.
    const std::shared_ptr<DispatchArray> array = infobases.toArray();
    for (int i = array->lowerBound; i <= array->upperBound(); ++i) {
        Object infobase = array->at(i).toObject();
        if (SameInfobaseName(infobase->property(QStringLiteral("Name")).toText(), name))
            return infobase;
    }
    return nullptr;
}

// The host property is a parameter because connections are asked for "HostName" and sessions for
// "Host". Any property that cannot be read throws out of here.
QString label(DispatchObject& item, const QString& hostProperty, const QString& appCaption)
{
    return QStringLiteral("Пользователь ") + item.property(QStringLiteral("UserName")).toText() +
           QStringLiteral(", компьютер ") + item.property(hostProperty).toText() + appCaption +
           item.property(QStringLiteral("AppID")).toText();
}

QString agentAddress(const SessionTarget& target)
{
    return QStringLiteral("tcp://") + target.host() + QLatin1Char(':') + target.agentPort;
}

// One guarded call: its success line, or its failure line with the connector's message.
template<class Call>
void guarded(const SessionLineSink& line, const QString& success, const QString& failure,
             const QString& label, Call call)
{
    // The success line is written only after the call has returned. The exception stops here, so
    // the caller's loop moves on to the next item.
    try {
        call();
        line(success + label);
    } catch (const std::exception& error) {
        line(failure + label + QStringLiteral(", ") + QString::fromUtf8(error.what()));
    }
}

// Each text ends with a colon and a space because the label is appended to it directly.
const QString Disconnected80 = QStringLiteral("Отключение соединение: ");
const QString Disconnected81 = QStringLiteral("Отключение соединения: ");
const QString DisconnectFailed = QStringLiteral("Ошибка отключения соединения: ");
const QString SessionEnded = QStringLiteral("Отключение соединение: ");
const QString SessionFailed = QStringLiteral("Ошибка отключения сессии: ");

// The comparison is exact, including case. Only the 8.1 route filters by application.
bool clientApplication(const QString& appId)
{
    return appId == QStringLiteral("1CV8C") || appId == QStringLiteral("1CV8") ||
           appId == QStringLiteral("Designer");
}

} // namespace

// There is no agent or cluster on this route: a single server object authenticates, lists the
// infobases and disconnects.
void TerminateSessionsV80(const SessionTarget& target, const SessionLineSink& line)
{
    const Object connector = ConnectorRegistry::Create(QStringLiteral("V8.COMConnector"));
    const Object server = connector->call(QStringLiteral("ConnectServer"), {target.server}).toObject();
    server->call(QStringLiteral("AddAuthentication"), {target.user, target.password});
    const Object infobase =
        findInfobase(server->call(QStringLiteral("GetInfoBases"), {}), target.infobaseName);
    // An infobase that is not found ends the work quietly, without a line or an exception.
    if (!infobase)
        return;
    forEach(server->call(QStringLiteral("GetIBConnections"), {infobase}), [&](const Variant& item) {
        const Object connection = item.toObject();
        // The label is read before guarded is entered, so a failure here leaves the function and
        // the remaining connections are not visited.
        const QString text = label(*connection, QStringLiteral("HostName"), QStringLiteral(", режим "));
        guarded(line, Disconnected80, DisconnectFailed, text,
                [&] { server->call(QStringLiteral("Disconnect"), {connection}); });
    });
}

// Connections are reached through the working processes, so the same infobase is looked up again
// in every running process of every cluster.
void TerminateSessionsV81(const SessionTarget& target, const SessionLineSink& line)
{
    const Object connector = ConnectorRegistry::Create(QStringLiteral("v81.COMConnector"));
    const Object agent = connector->call(QStringLiteral("ConnectAgent"), {agentAddress(target)}).toObject();
    forEach(agent->call(QStringLiteral("GetClusters"), {}), [&](const Variant& clusterItem) {
        const Object cluster = clusterItem.toObject();
        // Cluster administrators are authenticated per cluster, before its processes are asked
        // for. A refusal escapes and ends the walk over the other clusters too.
        agent->call(QStringLiteral("Authenticate"),
                    {cluster, target.clusterAdmin, target.clusterAdminPassword});
        forEach(
            agent->call(QStringLiteral("GetWorkingProcesses"), {cluster}), [&](const Variant& processItem) {
                const Object process = processItem.toObject();
                // Leaves only this visit; the next process is still tried.
                if (process->property(QStringLiteral("Running")).toInteger() != 1)
                    return;
                // The address comes from the process itself, not from the target, since a process
                // has its own host and port.
                const QString address =
                    QStringLiteral("tcp://") + process->property(QStringLiteral("HostName")).toText() +
                    QLatin1Char(':') +
                    QString::number(process->property(QStringLiteral("MainPort")).toInteger());
                const Object worker =
                    connector->call(QStringLiteral("ConnectWorkingProcess"), {address}).toObject();
                // This takes the infobase user, unlike the cluster administrator given to the
                // agent above.
                worker->call(QStringLiteral("AddAuthentication"), {target.user, target.password});
                const Object infobase =
                    findInfobase(worker->call(QStringLiteral("GetInfoBases"), {}), target.infobaseName);
                if (!infobase)
                    return;
                forEach(worker->call(QStringLiteral("GetInfoBaseConnections"), {infobase}),
                        [&](const Variant& item) {
                            const Object connection = item.toObject();
                            const QString text = label(*connection, QStringLiteral("HostName"),
                                                       QStringLiteral(", приложение "));
                            // Background jobs and other connectors' connections are left alone.
                            if (!clientApplication(connection->property(QStringLiteral("AppID")).toText()))
                                return;
                            // The disconnect must go to the worker that listed the connection, not
                            // to the agent.
                            guarded(line, Disconnected81, DisconnectFailed, text,
                                    [&] { worker->call(QStringLiteral("Disconnect"), {connection}); });
                        });
            });
    });
}

// Sessions are ended through the agent, so no working process is contacted and only the cluster
// administrator's credentials are used.
void TerminateSessionsV82(const SessionTarget& target, const SessionLineSink& line)
{
    const Object connector = ConnectorRegistry::Create(QStringLiteral("v82.COMConnector"));
    const Object agent = connector->call(QStringLiteral("ConnectAgent"), {agentAddress(target)}).toObject();
    forEach(agent->call(QStringLiteral("GetClusters"), {}), [&](const Variant& clusterItem) {
        const Object cluster = clusterItem.toObject();
        agent->call(QStringLiteral("Authenticate"),
                    {cluster, target.clusterAdmin, target.clusterAdminPassword});
        const Object infobase =
            findInfobase(agent->call(QStringLiteral("GetInfoBases"), {cluster}), target.infobaseName);
        // A cluster without the infobase is passed over, and the search goes on in the next one.
        if (!infobase)
            return;
        forEach(agent->call(QStringLiteral("GetInfoBaseSessions"), {cluster, infobase}),
                [&](const Variant& item) {
                    const Object session = item.toObject();
                    // Reading the label is part of the guarded call: a session whose properties cannot be
                    // read gets its failure line (with an empty label) and the walk goes on.
                    QString text;
                    try {
                        text = label(*session, QStringLiteral("Host"), QStringLiteral(", приложение "));
                    } catch (const std::exception& error) {
                        line(SessionFailed + text + QStringLiteral(", ") + QString::fromUtf8(error.what()));
                        return;
                    }
                    // The label is complete by now, so guarded covers just the termination itself.
                    guarded(line, SessionEnded, SessionFailed, text, [&] {
                        agent->call(QStringLiteral("TerminateSession"), {cluster, session});
                    });
                });
    });
}
