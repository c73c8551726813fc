// Stands in for the 1C:Enterprise executables (1cv8, ibcmd and the 7.7 configurator) in the
// tests. It honours the command lines and parameter files the Agent hands them:
//   8.x: "/Out" LOG gets a UTF-8 log (with its mark), "/DumpIB" FILE gets a dump (the container's
//        header, then a text naming the infobase); "/Execute" runs the call of the launch
//        parameter "/C N;RESULT<line break>PARAMETER": RESULT gets $ONEC_STANDIN_CALL_RESULT, by default
//        "status=ok", "value=1", "changed=0" ("none": nothing, "fifo": a named pipe);
//   ibcmd (started by that name): "infobase dump --db-path=FOLDER FILE" gets a dump as above;
//        "infobase create --db-path=FOLDER … --restore=FILE" makes FOLDER/1Cv8.1CD when FILE is there;
//   7.7: "/@FILE" names a CP1251 parameter file whose "Output=" gets a CP1251 log and whose
//        "UnloadToFile=" gets a ZIP archive of one entry.
// Started as "wine" it stands in for Wine running the 7.7 configurator: the first argument is the
// program, and the paths it is handed are those of Wine's drive Z: ("Z:\srv\x" is /srv/x).
// Every start appends one JSON line to $ONEC_STANDIN_RECORD: {"args": [...], "params": "...",
// "display": "...", "program": "...", "wine": "the program under wine, or empty"}.
// $ONEC_STANDIN_MODE asks for trouble: "hang" never ends, "fail" prints its command line, writes
// its log and half a dump and exits 3, "nodump" writes no dump or unload file, "emptydump" an
// empty one and exits 0.

#include <cstdio>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "shared/Cp1251.h"

namespace {

// A path the program was handed, as a path of this system.
QString localPath(const QString& path, bool underWine)
{
    if (!underWine || !path.startsWith(QLatin1String("Z:\\"), Qt::CaseInsensitive))
        return path;
    return path.mid(2).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void record(const QStringList& args, const QString& params, const QString& wineProgram)
{
    const QString file = qEnvironmentVariable("ONEC_STANDIN_RECORD");
    if (file.isEmpty())
        return;
    QFile out(file);
    if (!out.open(QIODevice::Append))
        return;
    const QJsonObject entry{
        {QStringLiteral("args"), QJsonArray::fromStringList(args)},
        {QStringLiteral("params"), params},
        {QStringLiteral("display"), qEnvironmentVariable("DISPLAY")},
        {QStringLiteral("program"), QFileInfo(QCoreApplication::arguments().value(0)).fileName()},
        {QStringLiteral("wine"), wineProgram}};
    out.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QString valueAfter(const QStringList& args, const QString& key)
{
    const qsizetype at = args.indexOf(key);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

// The value of "Key=" in a parameter file, its quotes taken off.
QString parameter(const QStringList& lines, const QString& key)
{
    for (const QString& line : lines)
        if (line.startsWith(key + QLatin1Char('='))) {
            QString value = line.mid(key.size() + 1);
            if (value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')) && value.size() >= 2)
                value = value.mid(1, value.size() - 2);
            return value;
        }
    return {};
}

// What the 8.x configurator or user mode says about the switch it was given.
QString logLineV8(const QStringList& args)
{
    for (const QString& arg : args) {
        if (arg == QLatin1String("/DumpIB"))
            return QStringLiteral("Выгрузка информационной базы успешно завершена");
        if (arg == QLatin1String("/IBCheckAndRepair"))
            return QStringLiteral("Тестирование и исправление информационной базы завершено");
        if (arg == QLatin1String("/Execute"))
            return QStringLiteral("Внешняя обработка открыта");
        if (arg == QLatin1String("/UpdateDBCfg"))
            return QStringLiteral("Обновление конфигурации базы данных успешно завершено");
        if (arg.startsWith(QLatin1String("/C")))
            return QStringLiteral("Параметр запуска: ") + arg.mid(2);
    }
    return QStringLiteral("Запуск выполнен");
}

// A dump as 1C:Enterprise 8 writes it begins with its container's header; what follows names the
// infobase, for the tests to find it again.
QByteArray dumpOf(const QString& infobase)
{
    QByteArray dump = QByteArray("\xFF\xFF\xFF\x7F\x00\x02\x00\x00", 8) + QByteArray(8, '\0');
    dump += "1C dump of " + infobase.toUtf8() + '\n';
    return dump + QByteArray(1024, '.');
}

// What the mode asks the dump to be: nothing, empty, half or whole.
void writeDump(const QString& path, const QString& mode, const QString& infobase)
{
    if (path.isEmpty() || mode == QLatin1String("nodump"))
        return;
    writeFile(path, mode == QLatin1String("fail")        ? QByteArray("half a dump")
                    : mode == QLatin1String("emptydump") ? QByteArray()
                                                         : dumpOf(infobase));
}

int ibcmd(const QStringList& args, const QString& mode)
{
    if (mode == QLatin1String("hang"))
        for (;;)
            QThread::sleep(60);
    QString folder;
    for (const QString& arg : args)
        if (arg.startsWith(QLatin1String("--db-path=")))
            folder = arg.mid(10);
    if (args.mid(0, 2) == QStringList{QStringLiteral("infobase"), QStringLiteral("create")} &&
        !folder.isEmpty()) {
        // A restore into a new file infobase: the infobase file appears where it was asked for.
        QString dump;
        for (const QString& arg : args)
            if (arg.startsWith(QLatin1String("--restore=")))
                dump = arg.mid(10);
        if (mode == QLatin1String("fail") || !QFileInfo(dump).isFile()) {
            std::fputs("Ошибка восстановления информационной базы\n", stderr);
            return 3;
        }
        writeFile(folder + QStringLiteral("/1Cv8.1CD"), QByteArray("1CDBMS"));
        return 0;
    }
    if (args.mid(0, 2) != QStringList{QStringLiteral("infobase"), QStringLiteral("dump")} ||
        folder.isEmpty()) {
        std::fputs("ibcmd: unknown command\n", stderr);
        return 1;
    }
    writeDump(args.last(), mode, folder);
    if (mode == QLatin1String("fail")) {
        // Like a program that complains with its whole command line.
        std::fputs(
            (QStringLiteral("ibcmd ") + args.join(QLatin1Char(' ')) + QLatin1Char('\n')).toUtf8().constData(),
            stdout);
        std::fflush(stdout);
        std::fputs("Ошибка доступа к базе\n", stderr);
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bool underWine = QFileInfo(app.arguments().constFirst()).fileName() == QLatin1String("wine");
    const QString wineProgram = underWine ? app.arguments().value(1) : QString();
    const QStringList args = app.arguments().mid(underWine ? 2 : 1);
    const QString mode = qEnvironmentVariable("ONEC_STANDIN_MODE");

    QString paramsFile;
    for (const QString& arg : args)
        if (arg.startsWith(QLatin1String("/@")))
            paramsFile = localPath(arg.mid(2), underWine);
    QString params;
    if (!paramsFile.isEmpty()) {
        QFile file(paramsFile);
        if (file.open(QIODevice::ReadOnly))
            params = DecodeCp1251(file.readAll()).value_or(QStringLiteral("<not CP1251>"));
    }
    record(args, params, wineProgram);
    if (QFileInfo(app.arguments().value(0)).fileName() == QLatin1String("ibcmd"))
        return ibcmd(args, mode);
    if (mode == QLatin1String("fail")) {
        // Like a program that complains with its whole command line.
        std::fputs((QStringLiteral("usage error in: ") + args.join(QLatin1Char(' ')) + QLatin1Char('\n'))
                       .toUtf8()
                       .constData(),
                   stdout);
        std::fflush(stdout);
    }
    if (mode == QLatin1String("hang"))
        for (;;)
            QThread::sleep(60);

    if (!paramsFile.isEmpty()) {
        const QStringList lines = params.split(QStringLiteral("\r\n"));
        const bool unload = parameter(lines, QStringLiteral("UnloadData")) == QLatin1String("1");
        const QString output = localPath(parameter(lines, QStringLiteral("Output")), underWine);
        if (!output.isEmpty())
            writeFile(output,
                      EncodeCp1251((mode == QLatin1String("fail") ? QStringLiteral("Ошибка доступа к базе")
                                    : unload ? QStringLiteral("Выгрузка данных успешно завершена")
                                             : QStringLiteral("Тестирование завершено")) +
                                   QStringLiteral("\r\n")));
        const QString unloadFile = localPath(parameter(lines, QStringLiteral("UnloadToFile")), underWine);
        if (!unloadFile.isEmpty() && mode == QLatin1String("emptydump"))
            writeFile(unloadFile, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        else if (!unloadFile.isEmpty() && mode != QLatin1String("nodump") && mode != QLatin1String("fail"))
            writeFile(unloadFile,
                      QByteArray::fromHex(
                          "504b03041400000000002e08925d4d48d5a5110000001100000007000000314376372e444473"
                          "74616e642d696e20756e6c6f61640d0a504b010214031400000000002e08925d4d48d5a51100"
                          "000011000000070000000000000000000000800100000000314376372e4444504b0506000000"
                          "000100010035000000360000000000"));
        return mode == QLatin1String("fail") ? 3 : 0;
    }

    const QString log = valueAfter(args, QStringLiteral("/Out"));
    if (!log.isEmpty())
        writeFile(log, "\xEF\xBB\xBF" +
                           (mode == QLatin1String("fail") ? QStringLiteral("Ошибка доступа к базе")
                                                          : logLineV8(args))
                               .toUtf8() +
                           "\n");
    writeDump(valueAfter(args, QStringLiteral("/DumpIB")), mode,
              valueAfter(args, QStringLiteral("/F")) + valueAfter(args, QStringLiteral("/S")));
    if (args.contains(QStringLiteral("/Execute")) && mode != QLatin1String("fail")) {
        // "/C N;RESULT", a line break, then the parameter.
        const QString call = valueAfter(args, QStringLiteral("/C"));
        const QString head = call.section(QLatin1Char('\n'), 0, 0);
        const QString result = head.mid(head.indexOf(QLatin1Char(';')) + 1);
        const QString answer = qEnvironmentVariableIsSet("ONEC_STANDIN_CALL_RESULT")
                                   ? qEnvironmentVariable("ONEC_STANDIN_CALL_RESULT")
                                   : QStringLiteral("status=ok\nvalue=1\nchanged=0\n");
        if (answer == QLatin1String("fifo"))
            ::mkfifo(QFile::encodeName(result).constData(), 0600);
        else if (!result.isEmpty() && answer != QLatin1String("none"))
            writeFile(result, answer.toUtf8());
    }
    return mode == QLatin1String("fail") ? 3 : 0;
}
