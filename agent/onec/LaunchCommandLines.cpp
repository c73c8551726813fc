/*
 * Builds the texts that start 1C:Enterprise or connect to it, purely from the settings given; no
 * program is started and no file written here. Each text grows from left to right, and an optional
 * part is added only when its setting is filled. Two quoting rules are in use and must not be
 * mixed: command lines follow Windows argument quoting, while the connection string doubles its
 * inner quotes.
 */
#include "agent/onec/LaunchCommandLines.h"

#include "agent/onec/WindowsArguments.h"
#include "shared/Cp1251.h"
#include "shared/WinePaths.h"

namespace {

const QString SP = QStringLiteral(" ");

// A value of the 7.7 command line, written bare as 1C:Enterprise 7.7 expects it, and quoted only
// when a blank or a quote would otherwise cut it apart.
QString bareOrQuoted(const QString& value)
{
    // An empty value comes back as nothing at all, not as a pair of quotes, so a caller must test
    // for empty before it writes the switch in front.
    for (const QChar c : value)
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('"'))
            return QuoteWindowsArgument(value);
    return value;
}

// A value of the connection string between double quotes, a quote in it doubled.
QString connectionValue(const QString& value)
{
    // The copy is needed because replace() changes its string in place. The value A"B comes out as
    // "A""B".
    return QLatin1Char('"') + QString(value).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

} // namespace

QString CommandLine1C(const LaunchParamsV8& params, int launchMode, bool withPermissionCode)
{
    QString line = QuoteWindowsArgument(params.executable);
    line += launchMode == 1 ? QStringLiteral(" CONFIG ") : QStringLiteral(" ENTERPRISE ");
    // Server and infobase name travel as one argument joined by a backslash: srv and acc give /S
    // "srv\acc".
    if (params.isServerInfobase())
        line += QStringLiteral("/S ") +
                QuoteWindowsArgument(params.server + QLatin1Char('\\') + params.infobaseName) + SP;
    else
        line += QStringLiteral(" /F ") + QuoteWindowsArgument(params.infobaseFolder) + SP;
    if (params.windowsAuthentication) {
        line += QStringLiteral("/WA+ ");
    } else {
        line += QStringLiteral("/WA- ");
        // The password is nested under the user: without a user name neither is written.
        if (!params.user.isEmpty()) {
            line += QStringLiteral("/n ") + QuoteWindowsArgument(params.user) + SP;
            if (!params.password.isEmpty())
                line += QStringLiteral("/p ") + QuoteWindowsArgument(params.password) + SP;
        }
    }
    if (withPermissionCode && !params.permissionCode.isEmpty())
        line += PermissionCodeElement(params.permissionCode);
    line += QStringLiteral("/AU- /DisableStartupMessages /DisableStartupDialogs ");
    line += QStringLiteral("/Out ") + QuoteWindowsArgument(params.logFile) + SP;
    // The line ends in a blank, so the next switch can be appended directly.
    return line;
}

QString PermissionCodeElement(const QString& code)
{
    // "/UC" and its code are one argument: a code with a blank is quoted as a whole.
    return SP + bareOrQuoted(QStringLiteral("/UC") + code) + SP;
}

QString ConnectionString1C(const LaunchParamsV8& params)
{
    // For server srv, infobase acc, user u and password p the text begins Srvr="srv";Ref="acc";
    // Usr="u";Pwd="p".
    QString text = params.isServerInfobase()
                       ? QStringLiteral("Srvr=") + connectionValue(params.server) + QStringLiteral(";Ref=") +
                             connectionValue(params.infobaseName)
                       : QStringLiteral("File=") + connectionValue(params.infobaseFolder);
    if (!params.windowsAuthentication && !params.user.isEmpty()) {
        text += QStringLiteral("; Usr=") + connectionValue(params.user);
        if (!params.password.isEmpty())
            text += QStringLiteral(";Pwd=") + connectionValue(params.password) + SP;
    }
    return text;
}

QString PathForV77(const LaunchParamsV7& params, const QString& path)
{
    return IsWindowsProgram(params.executable) ? WinePathOf(path) : path;
}

QString CommandLineV77(const LaunchParamsV7& params)
{
    QString line = QuoteWindowsArgument(params.executable) + QStringLiteral(" CONFIG ");
    line += QStringLiteral(" /d ") + QuoteWindowsArgument(PathForV77(params, params.infobaseFolder)) + SP;
    if (!params.user.isEmpty()) {
        line += QStringLiteral("/n ") + bareOrQuoted(params.user) + SP;
        if (!params.password.isEmpty())
            line += QStringLiteral("/p ") + bareOrQuoted(params.password) + SP;
    }
    // The switch and its path form one argument, so no blank may stand between them.
    line += QStringLiteral(" /@") + QuoteWindowsArgument(PathForV77(params, params.parameterFile));
    return line;
}

QByteArray ParameterFileHeaderV77(const QString& logFile)
{
    // The log path goes in as given, with neither PathForV77 nor quote doubling applied.
    return EncodeCp1251(QStringLiteral("[General]\r\nOutput=\"") + logFile +
                        QStringLiteral("\"\r\nQuit=1\r\n"));
}

QString NewInfobaseTitle(const QStringList& titles)
{
    // The loop ends because a finite list can occupy only so many numbers. Gaps are filled: with
    // #1 and #3 taken the result is #2.
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("Информационная База #") + QString::number(n);
        if (!titles.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
}
