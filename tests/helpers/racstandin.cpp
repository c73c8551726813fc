// Stands in for the 1C:Enterprise server administration client `rac` in the tests. The server it
// answers for is the JSON file $RAC_STANDIN_STATE:
//   {"user": "...", "password": "...",          the cluster administrator it demands (optional)
//    "clusters": [{"id": "...", "infobases": [{"id": "...", "name": "...",
//        "sessions": [{"session": "...", "user-name": "...", "host": "...", "app-id": "...",
//                      "fail": true}]}]}]}
// It answers "cluster list", "infobase summary list", "session list" and "session terminate"
// with key : value blocks as the real client does, and appends each call's arguments as one JSON
// line to $RAC_STANDIN_RECORD. A refused call writes its error and exits 1.

#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void record(const QStringList& args)
{
    QFile out(qEnvironmentVariable("RAC_STANDIN_RECORD"));
    if (out.fileName().isEmpty() || !out.open(QIODevice::Append))
        return;
    out.write(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact) + '\n');
}

QString option(const QStringList& args, const QString& name)
{
    for (const QString& arg : args)
        if (arg.startsWith(QStringLiteral("--") + name + QLatin1Char('=')))
            return arg.mid(name.size() + 3);
    return {};
}

int refuse(const QString& message)
{
    std::fputs((QStringLiteral("Ошибка операции администрирования\n") + message + QLatin1Char('\n')).toUtf8(),
               stderr);
    return 1;
}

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

QString quotedWhenNeeded(const QString& value)
{
    return value.contains(QLatin1Char(' ')) ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    record(args);
    QFile stateFile(qEnvironmentVariable("RAC_STANDIN_STATE"));
    if (!stateFile.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("Сервер администрирования недоступен"));
    const QJsonObject state = QJsonDocument::fromJson(stateFile.readAll()).object();
    const QJsonArray clusters = state.value(QStringLiteral("clusters")).toArray();
    const auto cluster = [&](const QString& id) {
        for (const auto& c : clusters)
            if (c.toObject().value(QStringLiteral("id")).toString() == id)
                return c.toObject();
        return QJsonObject();
    };
    const auto authenticated = [&] {
        const QString user = state.value(QStringLiteral("user")).toString();
        return user.isEmpty() || (option(args, QStringLiteral("cluster-user")) == user &&
                                  option(args, QStringLiteral("cluster-pwd")) ==
                                      state.value(QStringLiteral("password")).toString());
    };
    const QString command = args.mid(0, 2).join(QLatin1Char(' '));

    if (command == QLatin1String("cluster list")) {
        QList<QList<QPair<QString, QString>>> blocks;
        for (const auto& c : clusters)
            blocks.append({{QStringLiteral("cluster"), c.toObject().value(QStringLiteral("id")).toString()},
                           {QStringLiteral("host"), QStringLiteral("srv")},
                           {QStringLiteral("port"), QStringLiteral("1541")},
                           {QStringLiteral("name"), QStringLiteral("\"Локальный кластер\"")}});
        print(blocks);
        return 0;
    }
    if (!authenticated())
        return refuse(QStringLiteral("Администратор кластера не аутентифицирован"));
    const QJsonObject c = cluster(option(args, QStringLiteral("cluster")));
    if (c.isEmpty())
        return refuse(QStringLiteral("Кластер не найден"));
    const QJsonArray infobases = c.value(QStringLiteral("infobases")).toArray();

    if (command == QLatin1String("infobase summary")) {
        QList<QList<QPair<QString, QString>>> blocks;
        for (const auto& ib : infobases)
            blocks.append({{QStringLiteral("infobase"), ib.toObject().value(QStringLiteral("id")).toString()},
                           {QStringLiteral("name"), quotedWhenNeeded(ib.toObject().value(QStringLiteral("name")).toString())},
                           {QStringLiteral("descr"), QString()}});
        print(blocks);
        return 0;
    }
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
    if (command == QLatin1String("session terminate")) {
        for (const auto& s : sessionsOf(QString()))
            if (s.toObject().value(QStringLiteral("session")).toString() == option(args, QStringLiteral("session")))
                return s.toObject().value(QStringLiteral("fail")).toBool()
                           ? refuse(QStringLiteral("Сеанс не найден"))
                           : 0;
        return refuse(QStringLiteral("Сеанс не найден"));
    }
    return refuse(QStringLiteral("Неизвестная команда"));
}
