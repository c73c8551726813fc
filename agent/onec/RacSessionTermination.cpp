/*
 * Walks from the clusters of a server to the infobase and on to its sessions, each answer giving
 * the identifier that the next command needs, and passes one journal line per session to the
 * caller. RacSession holds what the commands share, the ras address and the cluster credentials.
 * Its list() throws when a command fails, while run() hands the outcome back, which lets the walk
 * go on after a session that could not be ended.
 */
#include "agent/onec/RacSessionTermination.h"

#include <stdexcept>

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString SessionEnded = QStringLiteral("Отключение соединение: ");
const QString SessionFailed = QStringLiteral("Ошибка отключения сессии: ");

// A value as rac writes it: bare, or between double quotes when it holds blanks or quotes.
QString unquoted(QString value)
{
    // Needs two characters at least, or a single quote would be stripped as both ends of a pair.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
        value = value.mid(1, value.size() - 2);
        value.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    }
    return value;
}

// Made for one walk. It holds the runner by reference, so the runner must outlive it, as the
// parameter of TerminateSessionsRac() does.
class RacSession
{
public:
    // The port in the server string is dropped in favour of rasPort: "srv1:1641" with 1545 gives
    // srv1:1545.
    RacSession(const SessionTarget& target, int rasPort, const RacRunner& rac)
        : m_rac(rac)
        , m_password(target.clusterAdminPassword)
        , m_address(target.host() + QLatin1Char(':') + QString::number(rasPort))
    {
        if (!target.clusterAdmin.isEmpty())
            m_credentials << QStringLiteral("--cluster-user=") + target.clusterAdmin;
        if (!target.clusterAdminPassword.isEmpty())
            m_credentials << QStringLiteral("--cluster-pwd=") + target.clusterAdminPassword;
    }

    // The blocks of a command that must succeed; throws with rac's message otherwise.
    QList<QHash<QString, QString>> list(const QStringList& command, bool authenticated) const
    {
        const RacOutcome outcome = run(command, authenticated);
        // A process that never ran and one that ended with a nonzero code are both failures;
        // failureText() tells them apart.
        if (!outcome.ran || outcome.exitCode != 0)
            throw std::runtime_error(failureText(outcome).toUtf8().toStdString());
        return ParseRacBlocks(outcome.output);
    }

    RacOutcome run(const QStringList& command, bool authenticated) const
    {
        QStringList args = command;
        if (authenticated)
            args << m_credentials;
        // The address goes last, after the command and any credentials.
        args << m_address;
        return m_rac(args);
    }

    // What rac said when it failed, on one line for the journal: its own words (never the
    // password it was given), or why it could not run.
    QString failureText(const RacOutcome& outcome) const
    {
        if (!outcome.ran)
            return outcome.error;
        // Masked before anything is reformatted, so that the password matches as it was given.
        QString said = outcome.output;
        // Replacing an empty string would scatter the mask through the whole message, hence the
        // check.
        if (!m_password.isEmpty())
            said.replace(m_password, QStringLiteral("***"));
        static const QRegularExpression passwordArgument(QStringLiteral("--cluster-pwd=\\S*"));
        said.replace(passwordArgument, QStringLiteral("--cluster-pwd=***"));
        said = said.simplified();
        // Falls back to the exit code when the output holds nothing but blanks.
        return said.isEmpty() ? QStringLiteral("rac завершился с кодом ") + QString::number(outcome.exitCode)
                              : said;
    }

private:
    const RacRunner& m_rac;
    QString m_password;
    QString m_address;
    QStringList m_credentials;
};

} // namespace

QString RacBeside(const QString& executable)
{
    // Takes the folder from the absolute path, so a relative executable works too: /opt/x/1cv8
    // leads to /opt/x/rac.
    const QFileInfo rac(QFileInfo(executable).absolutePath() + QStringLiteral("/rac"));
    // A folder of that name, or a file without the right to execute, counts as no rac.
    return rac.isFile() && rac.isExecutable() ? rac.filePath() : QString();
}

// Reads "a : 1", "b : 2", a blank line and "a : 3" as two blocks, the first with a and b, the
// second with a alone.
QList<QHash<QString, QString>> ParseRacBlocks(const QString& output)
{
    QList<QHash<QString, QString>> blocks;
    QHash<QString, QString> block;
    for (QString line : output.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Divides at the first colon only, so times and addresses in a value stay whole.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (line.trimmed().isEmpty() || colon < 0) {
            // Runs of separator lines add nothing, since an empty block is not stored.
            if (!block.isEmpty())
                blocks << std::exchange(block, {});
            continue;
        }
        block.insert(line.left(colon).trimmed(), unquoted(line.mid(colon + 1).trimmed()));
    }
    // Output that ends without a blank line still has its last object in hand.
    if (!block.isEmpty())
        blocks << block;
    return blocks;
}

void TerminateSessionsRac(const SessionTarget& target, int rasPort, const RacRunner& rac,
                          const SessionLineSink& line)
{
    const RacSession session(target, rasPort, rac);
    // Listing the clusters takes no credentials; the commands inside a cluster do.
    for (const auto& cluster : session.list({QStringLiteral("cluster"), QStringLiteral("list")}, false)) {
        const QString clusterArg = QStringLiteral("--cluster=") + cluster.value(QStringLiteral("cluster"));
        // Declared inside the loop so that each cluster starts with none; an identifier from the
        // previous cluster must not carry over.
        QString infobase;
        for (const auto& candidate : session.list(
                 {QStringLiteral("infobase"), QStringLiteral("summary"), QStringLiteral("list"), clusterArg},
                 true)) {
            if (SameInfobaseName(candidate.value(QStringLiteral("name")), target.infobaseName)) {
                infobase = candidate.value(QStringLiteral("infobase"));
                break;
            }
        }
        // A cluster without the infobase is no error. If no cluster has it, the walk ends without
        // a line and without an exception.
        if (infobase.isEmpty())
            continue;
        // A list taken once, before the first termination; sessions that start later are not in
        // it.
        const auto sessions = session.list({QStringLiteral("session"), QStringLiteral("list"), clusterArg,
                                            QStringLiteral("--infobase=") + infobase},
                                           true);
        for (const auto& item : sessions) {
            const QString label = QStringLiteral("Пользователь ") + item.value(QStringLiteral("user-name")) +
                                  QStringLiteral(", компьютер ") + item.value(QStringLiteral("host")) +
                                  QStringLiteral(", приложение ") + item.value(QStringLiteral("app-id"));
            // The outcome is examined here instead of thrown, so each listed session gets its
            // attempt and its line.
            const RacOutcome outcome =
                session.run({QStringLiteral("session"), QStringLiteral("terminate"), clusterArg,
                             QStringLiteral("--session=") + item.value(QStringLiteral("session"))},
                            true);
            if (outcome.ran && outcome.exitCode == 0)
                line(SessionEnded + label);
            else
                line(SessionFailed + label + QStringLiteral(", ") + session.failureText(outcome));
        }
    }
}
