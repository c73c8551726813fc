// Stands in for the 1C:Enterprise server administration client `rac` in the tests. The server it
// answers for is the JSON file $RAC_STANDIN_STATE:
//   {"user": "...", "password": "...",          the cluster administrator it demands (optional)
//    "ras": "host:port",                         the only address it answers at (optional)
//    "echo": true,                               a refusal repeats the call, shell-quoted
//    "clusters": [{"id": "...", "host": "srv", "port": 1541,   (these two by default)
//        "infobases": [{"id": "...", "name": "...",
//        "sessions-deny": "off", "scheduled-jobs-deny": "off", "denied-message": "", "permission-code": "",
//        "lockFails": true, "unlockFails": true,  (refusals of "infobase update" turning the lock on/off)
//        "lockHangs": true,                        (locks, then never answers)
//        "sessions": [{"session": "...", "user-name": "...", "host": "...", "app-id": "...",
//                      "fail": true}]}]}]}
// It answers "cluster list", "infobase summary list", "infobase info", "infobase update" (kept
// in the state file), "session list" and "session terminate" with key : value blocks as the
// real client does, and appends each call's arguments as one JSON line to $RAC_STANDIN_RECORD. A
// refused call writes its error and exits 1.

#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

// Adds one compact JSON array per start and creates the file when it is missing. main calls it
// before any check, so refused calls are on record too.
void record(const QStringList& args)
{
    // An unset variable gives an empty file name, and then nothing is recorded while the call goes
    // on as usual.
    QFile out(qEnvironmentVariable("RAC_STANDIN_RECORD"));
    if (out.fileName().isEmpty() || !out.open(QIODevice::Append))
        return;
    out.write(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact) + '\n');
}

// Returns the value of the first "--name=value" argument. The "=" belongs to the match, so asking
// for "cluster" does not pick up "--cluster-user=...". A missing option and one with an empty
// value both come back as an empty string.
QString option(const QStringList& args, const QString& name)
{
    for (const QString& arg : args)
        if (arg.startsWith(QStringLiteral("--") + name + QLatin1Char('=')))
            return arg.mid(name.size() + 3);
    return {};
}

// Writes to stderr only and returns the exit code 1, so that a caller in main can end with "return
// refuse(...)".
int refuse(const QString& message)
{
    std::fputs((QStringLiteral("Ошибка операции администрирования\n") + message + QLatin1Char('\n')).toUtf8(),
               stderr);
    return 1;
}

// Each inner list is one block of key and value pairs. Keys are padded to 32 columns, and an empty
// line ends each block, the last one included. No blocks means no output, which is how an empty
// list is answered.
void print(const QList<QList<QPair<QString, QString>>>& blocks)
{
    QString out;
    for (const auto& block : blocks) {
        for (const auto& [key, value] : block)
            out += key.leftJustified(32) + QStringLiteral(" : ") + value + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    std::fputs(out.toUtf8().constData(), stdout);
}

// Only a space brings the quotes: a name like My base is printed as "My base", while Base stays
// bare. "infobase summary" uses this; "infobase info" prints the name as it is stored.
QString quotedWhenNeeded(const QString& value)
{
    return value.contains(QLatin1Char(' ')) ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

} // namespace

// The checks run in a fixed order: the state file, the address (compared with the last argument),
// the administrator, the cluster, then the command. A call wrong in several ways gets the refusal
// of the first check it fails.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    record(args);
    QFile stateFile(qEnvironmentVariable("RAC_STANDIN_STATE"));
    // The state is read afresh at each start, so a change made by one call is seen by the next. A
    // file that cannot be opened is answered like a server that cannot be reached.
    if (!stateFile.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("Сервер администрирования недоступен"));
    const QJsonObject state = QJsonDocument::fromJson(stateFile.readAll()).object();
    const QJsonArray clusters = state.value(QStringLiteral("clusters")).toArray();
    // "ras": the only address it answers at (optional).
    if (state.contains(QStringLiteral("ras")) &&
        args.value(args.size() - 1) != state.value(QStringLiteral("ras")).toString())
        return refuse(QStringLiteral("Сервер администрирования недоступен"));
    // Gives an empty object for an unknown id, which the caller tests with isEmpty().
    const auto cluster = [&](const QString& id) {
        for (const auto& c : clusters)
            if (c.toObject().value(QStringLiteral("id")).toString() == id)
                return c.toObject();
        return QJsonObject();
    };
    // With no user in the state every call passes and the password is not looked at. Otherwise
    // both the name and the password must match exactly.
    const auto authenticated = [&] {
        const QString user = state.value(QStringLiteral("user")).toString();
        return user.isEmpty() || (option(args, QStringLiteral("cluster-user")) == user &&
                                  option(args, QStringLiteral("cluster-pwd")) ==
                                      state.value(QStringLiteral("password")).toString());
    };
    // Only the first two arguments name the command, so they must come before the options;
    // "infobase summary list" is matched as "infobase summary".
    const QString command = args.mid(0, 2).join(QLatin1Char(' '));

    // Answered ahead of the administrator check, so the clusters can be listed without credentials
    // and without a --cluster option.
    if (command == QLatin1String("cluster list")) {
        QList<QList<QPair<QString, QString>>> blocks;
        for (const auto& c : clusters)
            blocks.append({{QStringLiteral("cluster"), c.toObject().value(QStringLiteral("id")).toString()},
                           {QStringLiteral("host"),
                            c.toObject().value(QStringLiteral("host")).toString(QStringLiteral("srv"))},
                           {QStringLiteral("port"),
                            QString::number(c.toObject().value(QStringLiteral("port")).toInt(1541))},
                           {QStringLiteral("name"), QStringLiteral("\"Локальный кластер\"")}});
        print(blocks);
        return 0;
    }
    if (!authenticated()) {
        // "echo": a client that repeats its call, shell-quoted, when it refuses it.
        if (state.value(QStringLiteral("echo")).toBool()) {
            QStringList quoted;
            // A quote inside an argument closes the quoting, adds an escaped quote and opens it
            // again: it's becomes 'it'\''s'. A password given in --cluster-pwd is repeated in this
            // form as well.
            for (const QString& arg : args)
                quoted << QLatin1Char('\'') +
                              QString(arg).replace(QStringLiteral("'"), QStringLiteral("'\\''")) +
                              QLatin1Char('\'');
            return refuse(QStringLiteral("Администратор кластера не аутентифицирован: ") +
                          quoted.join(QLatin1Char(' ')));
        }
        return refuse(QStringLiteral("Администратор кластера не аутентифицирован"));
    }
    // From here on each command needs a --cluster option with a known id.
    const QJsonObject c = cluster(option(args, QStringLiteral("cluster")));
    if (c.isEmpty())
        return refuse(QStringLiteral("Кластер не найден"));
    const QJsonArray infobases = c.value(QStringLiteral("infobases")).toArray();

    if (command == QLatin1String("infobase summary")) {
        QList<QList<QPair<QString, QString>>> blocks;
        for (const auto& ib : infobases)
            blocks.append({{QStringLiteral("infobase"), ib.toObject().value(QStringLiteral("id")).toString()},
                           {QStringLiteral("name"),
                            quotedWhenNeeded(ib.toObject().value(QStringLiteral("name")).toString())},
                           {QStringLiteral("descr"), QString()}});
        print(blocks);
        return 0;
    }
    const QString infobaseId = option(args, QStringLiteral("infobase"));
    if (command == QLatin1String("infobase info") || command == QLatin1String("infobase update")) {
        // A copy to edit: changing it leaves clusters and state as they were read. The walk goes
        // by index because the changed entries have to be put back in their places.
        QJsonArray all = clusters;
        for (qsizetype ci = 0; ci < all.size(); ++ci) {
            QJsonObject cl = all[ci].toObject();
            if (cl.value(QStringLiteral("id")).toString() != c.value(QStringLiteral("id")).toString())
                continue;
            QJsonArray ibs = cl.value(QStringLiteral("infobases")).toArray();
            for (qsizetype ii = 0; ii < ibs.size(); ++ii) {
                QJsonObject ib = ibs[ii].toObject();
                if (ib.value(QStringLiteral("id")).toString() != infobaseId)
                    continue;
                const QStringList keys{QStringLiteral("sessions-deny"), QStringLiteral("scheduled-jobs-deny"),
                                       QStringLiteral("denied-message"), QStringLiteral("permission-code")};
                if (command == QLatin1String("infobase info")) {
                    QList<QPair<QString, QString>> block{
                        {QStringLiteral("infobase"), infobaseId},
                        {QStringLiteral("name"), ib.value(QStringLiteral("name")).toString()}};
                    // A key the state does not hold reads as "off" for the two "-deny" switches
                    // and as empty text for the message and the code.
                    for (const QString& key : keys)
                        block.append({key, ib.value(key).toString(key.endsWith(QLatin1String("deny"))
                                                                      ? QStringLiteral("off")
                                                                      : QString())});
                    print({block});
                    return 0;
                }
                // An update without --sessions-deny=on counts as unlocking, even if it changes
                // other keys only, so unlockFails refuses it. The refusal comes before the state
                // is touched.
                const bool on = option(args, QStringLiteral("sessions-deny")) == QLatin1String("on");
                if (ib.value(on ? QStringLiteral("lockFails") : QStringLiteral("unlockFails")).toBool())
                    return refuse(QStringLiteral("Недостаточно прав пользователя на информационную базу"));
                // Looks for the argument itself because option() cannot tell a missing key from an
                // empty one: "--denied-message=" clears the stored message, while leaving it out
                // keeps the old one.
                for (const QString& key : keys)
                    for (const QString& arg : args)
                        if (arg.startsWith(QStringLiteral("--") + key + QLatin1Char('=')))
                            ib.insert(key, option(args, key));
                // ib and cl are copies, so the change is put back from the inside out: infobase,
                // cluster, list of clusters. Without any one of these steps it would not reach the
                // file.
                ibs[ii] = ib;
                cl.insert(QStringLiteral("infobases"), ibs);
                all[ci] = cl;
                // Starts from the whole state so that the user, the address and the other settings
                // survive the rewrite.
                QJsonObject updated = state;
                updated.insert(QStringLiteral("clusters"), all);
                QFile out(stateFile.fileName());
                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    return refuse(QStringLiteral("state file cannot be written"));
                out.write(QJsonDocument(updated).toJson());
                // Closed before the endless wait below, so the new lock is already in the file
                // while the caller still waits for its answer.
                out.close();
                // A server that locked but whose answer never comes.
                if (on && ib.value(QStringLiteral("lockHangs")).toBool())
                    for (;;)
                        QThread::sleep(60);
                return 0;
            }
        }
        return refuse(QStringLiteral("Информационная база не найдена"));
    }
    // An empty id selects the sessions of all infobases of the chosen cluster. "session list"
    // without --infobase and "session terminate" rely on this.
    const auto sessionsOf = [&](const QString& infobase) {
        QJsonArray all;
        for (const auto& ib : infobases)
            if (infobase.isEmpty() || ib.toObject().value(QStringLiteral("id")).toString() == infobase)
                for (const auto& s : ib.toObject().value(QStringLiteral("sessions")).toArray())
                    all.append(s);
        return all;
    };
    if (command == QLatin1String("session list")) {
        QList<QList<QPair<QString, QString>>> blocks;
        for (const auto& s : sessionsOf(option(args, QStringLiteral("infobase")))) {
            const QJsonObject o = s.toObject();
            blocks.append({{QStringLiteral("session"), o.value(QStringLiteral("session")).toString()},
                           {QStringLiteral("id"), QStringLiteral("1")},
                           {QStringLiteral("infobase"), option(args, QStringLiteral("infobase"))},
                           {QStringLiteral("user-name"), o.value(QStringLiteral("user-name")).toString()},
                           {QStringLiteral("host"), o.value(QStringLiteral("host")).toString()},
                           {QStringLiteral("app-id"), o.value(QStringLiteral("app-id")).toString()}});
        }
        print(blocks);
        return 0;
    }
    // The first session with the given number decides, whichever infobase it belongs to. Success
    // prints nothing and leaves the state file alone, so a later "session list" still shows the
    // session. One marked "fail" is refused with the same text as an unknown one.
    if (command == QLatin1String("session terminate")) {
        for (const auto& s : sessionsOf(QString()))
            if (s.toObject().value(QStringLiteral("session")).toString() ==
                option(args, QStringLiteral("session")))
                return s.toObject().value(QStringLiteral("fail")).toBool()
                           ? refuse(QStringLiteral("Сеанс не найден"))
                           : 0;
        return refuse(QStringLiteral("Сеанс не найден"));
    }
    // Reached only with a valid administrator and cluster; without them an unknown command gets
    // one of the earlier refusals.
    return refuse(QStringLiteral("Неизвестная команда"));
}
