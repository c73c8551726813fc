// mstctl: what the Manager does, on a server without a desktop. It opens the store as the Manager
// does (the same data folder and group rights, the Manager's password) and talks to the Agent
// through the slots.

#include <QCoreApplication>

#include "ctl/Commands.h"
#include "ctl/CtlSession.h"
#include "restore/ZipExtract.h"

namespace {

// One row of the command table: the word typed after mstctl, the function that carries it out and
// whose result becomes the exit code, and the line shown in the help.
struct Subcommand
{
    const char* name;
    int (*run)(const QStringList&);
    const char* summary;
};

// Both the help text and the dispatch in main walk this table, so a row added here appears in
// both, and the order of the rows is the order in the help.
const Subcommand Subcommands[] = {
    {"tasks", TasksCommand, "дерево задач с расписанием, последним результатом и следующим запуском"},
    {"run", RunCommand, "выполнить задачу сейчас (--wait: дождаться конца)"},
    {"stop", StopCommand, "прервать выполнение задачи"},
    {"journal", JournalCommand, "записи журнала (--errors, --since 7d, --follow, --full)"},
    {"files", FilesCommand, "архивы задачи с копиями, размерами и отметкой фиксации"},
    {"restore", RestoreCommand, "восстановить из архива задачи или из файла архива"},
    {"verify", VerifyCommand, "проверить последний архив задачи восстановлением"},
    {"export", ExportCommand, "выгрузить определения задач в JSON"},
    {"import", ImportCommand, "загрузить определения задач из JSON"},
};

QString usage()
{
    QString text = QStringLiteral("Использование: mstctl КОМАНДА [ПАРАМЕТРЫ]\n\nКоманды:\n");
    // Names are padded to ten characters so that the summaries line up: "restore" has seven and
    // gets three blanks. A name longer than ten would not be cut, it would only push its summary
    // to the right.
    for (const Subcommand& command : Subcommands)
        text += QStringLiteral("  %1%2\n")
                    .arg(QString::fromLatin1(command.name).leftJustified(10, u' '),
                         QString::fromUtf8(command.summary));
    text += QStringLiteral("\nmstctl КОМАНДА --help описывает параметры команды.\n"
                           "Коды завершения: 0 выполнено, 1 ошибка выполнения, 2 ошибка в параметрах.\n");
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    PrepareUtf8Names(); // before any thread: archive names pass as they are
    QCoreApplication::setApplicationName(QStringLiteral("mstctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MSTOWLY_VERSION));
    const QStringList arguments = QCoreApplication::arguments();
    // value() gives an empty string when no command was typed, so a bare call ends in the usage
    // error below instead of reading past the list.
    const QString command = arguments.value(1);
    if (command.isEmpty()) {
        PrintError(QStringLiteral("укажите команду (mstctl --help)"));
        return ExitUsage;
    }
    if (command == QStringLiteral("-h") || command == QStringLiteral("--help") ||
        command == QStringLiteral("help")) {
        PrintOut(usage());
        return ExitDone;
    }
    if (command == QStringLiteral("--version")) {
        PrintOut(QStringLiteral("mstctl " MSTOWLY_VERSION "\n"));
        return ExitDone;
    }
    // The command's own name stays first in the list it receives, as the program's name does in
    // argv: "mstctl run 5 --wait" passes "run", "5" and "--wait".
    for (const Subcommand& subcommand : Subcommands)
        if (command == QLatin1String(subcommand.name))
            return subcommand.run(arguments.mid(1));
    PrintError(QStringLiteral("неизвестная команда: ") + command + QStringLiteral(" (mstctl --help)"));
    return ExitUsage;
}
