/*
 * Serves a procedure call that a processor inside 1C carries out: it composes the launch parameter
 * and later reads the key=value file left as the result. Successful results pass through
 * AddCallResult, so they are judged like those of a direct call.
 */
#include "agent/onec/ProcessorCall.h"

#include <QHash>
#include <QStringList>

namespace {

// A value as the journal takes it: one line of printable characters, of a size a person reads.
QString journalValue(QString value)
{
    constexpr qsizetype Longest = 2000;
    if (value.size() > Longest)
        value = value.left(Longest) + QStringLiteral("…");
    // Tabs and line breaks become blanks one for one, so the length stays the same.
    for (QChar& c : value)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return value;
}

} // namespace

QString ProcessorLaunchParameter(int procedure, const QString& resultFile, const QString& parameter)
{
    // Procedure 3 with file /tmp/r gives "3;/tmp/r", a line break and the parameter. The parameter
    // stands last because it may itself contain semicolons and line breaks.
    return QString::number(procedure) + QLatin1Char(';') + resultFile + QLatin1Char('\n') + parameter;
}

ProcedureCallOutcome ReadProcessorResult(bool exists, const QByteArray& content, int procedure,
                                         bool askConfigurationChanged)
{
    ProcedureCallOutcome outcome;
    if (const QString line = ProcedureCallLine(procedure); !line.isEmpty())
        outcome.lines << line;
    if (!exists) {
        outcome.failure = QStringLiteral("обработка не записала результат вызова (её журнал выше)");
        return outcome;
    }
    QByteArray bytes = content;
    // Left in place, the byte order mark would stick to the first key, and a status on that line
    // would not be found.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QHash<QString, QString> values;
    for (QString line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Only the first equals sign divides: value=a=b gives "a=b". Lines without a key are
        // skipped, and a repeated key keeps its last value.
        if (equals > 0)
            values.insert(line.left(equals).trimmed().toLower(), journalValue(line.mid(equals + 1)));
    }
    const QString status = values.value(QStringLiteral("status")).trimmed().toLower();
    if (status == QLatin1String("error")) {
        const QString error = values.value(QStringLiteral("error")).trimmed();
        outcome.failure =
            error.isEmpty() ? QStringLiteral("обработка сообщила об ошибке без описания") : error;
        return outcome;
    }
    // An empty file or one without a status ends here as well.
    if (status != QLatin1String("ok")) {
        outcome.failure = QStringLiteral("обработка записала результат, который не читается");
        return outcome;
    }
    const bool exchange = procedure == ProcedureExchange || procedure == ProcedureExchangeObsolete;
    const bool changed = exchange && askConfigurationChanged &&
                         values.value(QStringLiteral("changed")).trimmed() == QLatin1String("1");
    AddCallResult(outcome, procedure, values.value(QStringLiteral("value")), changed);
    return outcome;
}
