/*
 * Takes a subcommand from its raw arguments to an open, registered session, and undoes the
 * registration when the session ends. ParseArguments comes first and needs no store; Open then
 * goes through the store, the password and the slot in that order, so a refused password leaves
 * nothing registered. Failures are told through PrintError where they are found, and callers just
 * pass on an exit code. The password prompt shares the terminal's saved settings with a signal
 * handler through two globals.
 */
#include "ctl/CtlSession.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include <QCommandLineParser>
#include <QFile>

#include "manager/data/ManagerPassword.h"
#include "manager/data/TaskPaths.h"
#include "shared/ClientRegistry.h"
#include "shared/Codes.h"
#include "shared/MailSlot.h"
#include "shared/Paths.h"
#include "shared/StoreError.h"

namespace {

// The terminal's settings while the echo is off, put back if a signal ends the program at the
// prompt: a shell left without echo is a broken terminal.
int promptTerminal = -1;
termios promptSaved{};

// A handler receives just the signal number, hence the globals. After the echo is back, the
// default action is restored and the signal raised again, so the program still ends by that signal
// and its parent sees so.
void restoreEchoAndDie(int signal)
{
    ::tcsetattr(promptTerminal, TCSANOW, &promptSaved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The Manager's password, typed on the terminal without echo; from MSTCTL_PASSWORD where no
// terminal is (a script), so that it never has to stand on a command line.
std::optional<QString> askPassword()
{
    // A variable that is set but empty is not null, so it counts as an answer and no prompt
    // appears.
    const QByteArray fromEnvironment = qgetenv("MSTCTL_PASSWORD");
    if (!fromEnvironment.isNull())
        return QString::fromUtf8(fromEnvironment);
    // The terminal is opened by name because standard input may be taken: "import -" reads its
    // JSON from there.
    QFile terminal(QStringLiteral("/dev/tty"));
    if (!terminal.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return std::nullopt;
    const int fd = terminal.handle();
    terminal.write("Пароль (Marvoss stowly 3): ");
    termios saved{};
    const bool quiet = ::tcgetattr(fd, &saved) == 0;
    struct sigaction previous[3]{};
    const int caught[3] = {SIGINT, SIGTERM, SIGHUP};
    // The order matters: the globals are filled before the handler can run, and the handler is in
    // place before the echo goes off. Otherwise a signal in between would write back empty
    // settings or leave the terminal silent.
    if (quiet) {
        promptTerminal = fd;
        promptSaved = saved;
        struct sigaction restore
        {
        };
        restore.sa_handler = restoreEchoAndDie;
        for (int i = 0; i < 3; ++i)
            ::sigaction(caught[i], &restore, &previous[i]);
        termios silent = saved;
        silent.c_lflag &= tcflag_t(~ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &silent);
    }
    QByteArray line;
    char c = 0;
    // Ends at the newline, at end of input or on a read error. Bytes are gathered first and
    // decoded together afterwards, since a Cyrillic letter takes two of them in UTF-8.
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    // Undone in reverse: the echo returns while the handler is still installed, and then the
    // previous handlers come back.
    if (quiet) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        for (int i = 0; i < 3; ++i)
            ::sigaction(caught[i], &previous[i], nullptr);
    }
    terminal.write("\n");
    return QString::fromUtf8(line);
}

} // namespace

void PrintError(const QString& text)
{
    QString line = text;
    line.replace(u'\n', u' ');
    std::fputs(("mstctl: " + line.toUtf8() + '\n').constData(), stderr);
}

void PrintOut(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    // Without the flush, output into a pipe would sit in the buffer, and a reader of "journal
    // --follow" would see new records late.
    std::fflush(stdout);
}

// Adds the help option itself, so subcommands need not declare it. Parsing comes first: an unknown
// option beside --help gives the usage error, not the help. When the result is true, `exit` is
// left as it was.
bool ParseArguments(QCommandLineParser& parser, const QStringList& arguments, int* exit)
{
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Показать эту справку."));
    parser.addOption(help);
    if (!parser.parse(arguments)) {
        PrintError(parser.errorText());
        *exit = ExitUsage;
        return false;
    }
    if (parser.isSet(help)) {
        PrintOut(parser.helpText());
        *exit = ExitDone;
        return false;
    }
    return true;
}

// Defined here and not in the header because the slot's unique_ptr needs the complete TmdMailSlot
// type, which the header just declares.
CtlSession::CtlSession() = default;

CtlSession::~CtlSession()
{
    // Not set if opening stopped before the registration. An exception must not leave a
    // destructor, so a store error is swallowed here.
    if (m_registered) {
        try {
            UnregisterClient(m_dm.store());
        } catch (const StoreError&) {
            // The row is cleaned away by the next program that registers.
        }
    }
}

bool CtlSession::Open()
{
    QString error;
    if (!m_dm.Open(DatabaseFile(), &error)) {
        PrintError(error);
        return false;
    }
    try {
        if (!CheckManagerPassword(m_dm, askPassword)) {
            PrintError(
                QStringLiteral("неверный пароль менеджера (без терминала он берется из MSTCTL_PASSWORD)"));
            return false;
        }
    } catch (const StoreError& failure) {
        PrintError(failure.text());
        return false;
    }
    return Listen();
}

bool CtlSession::Listen()
{
    if (m_slot)
        return true;
    m_slot = std::make_unique<TmdMailSlot>();
    if (!OpenOwnSlot(*m_slot, ClientManager)) {
        PrintError(QStringLiteral("Ошибка запуска MailSlot"));
        return false;
    }
    // The slot is opened first, so that whoever finds this row has a slot to send to.
    RegisterClient(m_dm.store(), ClientManager);
    m_registered = true;
    return true;
}

void CtlSession::SendToAgent(int code, const QString& data)
{
    SendToClients(m_dm.store(), code, data, true, false, false);
}

std::optional<qint64> CtlSession::Task(const QString& reference)
{
    bool ambiguous = false;
    const std::optional<qint64> id = FindTask(m_dm.store(), reference, &ambiguous);
    if (!id)
        PrintError(ambiguous ? QStringLiteral("имя ") + reference +
                                   QStringLiteral(" носят несколько задач: укажите номер")
                             : QStringLiteral("задача не найдена: ") + reference);
    return id;
}

std::optional<int> OpenForOneTask(const QCommandLineParser& parser, CtlSession& session, qint64* id)
{
    // Checked before the session opens, so that a mistyped command fails with 2 without asking for
    // a password.
    if (parser.positionalArguments().size() != 1) {
        PrintError(QStringLiteral("укажите одну задачу"));
        return ExitUsage;
    }
    if (!session.Open())
        return ExitFailed;
    try {
        const std::optional<qint64> found = session.Task(parser.positionalArguments().first());
        if (!found)
            return ExitFailed;
        *id = *found;
        return std::nullopt;
    } catch (const StoreError& error) {
        PrintError(error.text());
        return ExitFailed;
    }
}
