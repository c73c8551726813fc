/*
 * Splits a command line into arguments by the Windows quoting rules and quotes a single value so
 * that it can stand in such a line. The splitter treats the first word, the program, apart from
 * the rest, because backslashes have no special meaning in it. QuoteWindowsArgument() writes the
 * form that the splitter's second part reads back.
 */
#include "agent/onec/WindowsArguments.h"

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

QStringList SplitWindowsCommandLine(const QString& commandLine)
{
    QStringList arguments;
    qsizetype i = 0;
    const qsizetype size = commandLine.size();
    while (i < size && isBlank(commandLine[i]))
        ++i;
    if (i >= size)
        return arguments;

    // The program: no escapes, a quoted part ends at the next quote.
    QString program;
    bool quoted = false;
    for (; i < size; ++i) {
        const QChar c = commandLine[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && isBlank(c))
            break;
        program += c;
    }
    arguments << program;

    for (;;) {
        while (i < size && isBlank(commandLine[i]))
            ++i;
        if (i >= size)
            break;
        // Stored even if it stays empty, so a bare "" counts as an argument. An unclosed quote
        // runs to the end of the line.
        QString argument;
        quoted = false;
        while (i < size && (quoted || !isBlank(commandLine[i]))) {
            const QChar c = commandLine[i];
            if (c == QLatin1Char('\\')) {
                qsizetype backslashes = 0;
                while (i < size && commandLine[i] == QLatin1Char('\\')) {
                    ++backslashes;
                    ++i;
                }
                if (i < size && commandLine[i] == QLatin1Char('"')) {
                    // Before a quote, each pair of backslashes is one. Three give one backslash
                    // and a literal quote; two give one backslash, and the quote is left for the
                    // next turn to open or close.
                    argument += QString(backslashes / 2, QLatin1Char('\\'));
                    if (backslashes % 2 == 1) {
                        argument += QLatin1Char('"');
                        ++i;
                    }
                } else {
                    // Not before a quote they are plain characters, so C:\dir stays as it is.
                    argument += QString(backslashes, QLatin1Char('\\'));
                }
                continue;
            }
            if (c == QLatin1Char('"')) {
                if (quoted && i + 1 < size && commandLine[i + 1] == QLatin1Char('"')) {
                    argument += QLatin1Char('"'); // "" inside quotes
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            argument += c;
            ++i;
        }
        arguments << argument;
    }
    return arguments;
}

QString QuoteWindowsArgument(const QString& value)
{
    QString quoted(QLatin1Char('"'));
    qsizetype backslashes = 0;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Doubles the waiting backslashes and adds one to escape the quote: one backslash
            // before a quote becomes three.
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            quoted += QLatin1Char('"');
        } else {
            quoted += QString(backslashes, QLatin1Char('\\'));
            quoted += c;
        }
        backslashes = 0;
    }
    // A value ending in one backslash gets two, otherwise the closing quote would be read as a
    // literal one.
    quoted += QString(backslashes * 2, QLatin1Char('\\')); // before the closing quote
    quoted += QLatin1Char('"');
    return quoted;
}
