#include "shared/SlotMessages.h"

#include <QRegularExpression>

#include "shared/SystemInfo.h"

namespace {

// Trimmed of every character up to and including the blank, as the receiver compares messages.
QString trimControl(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= ' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

bool parseDecimal(const QString& text, int& value)
{
    // Leading blanks, an optional sign and digits, as a decimal conversion accepts them.
    static const QRegularExpression decimal(QStringLiteral("^ *[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return false;
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

QString ComposeSlotMessage(int code, const QString& data)
{
    const QString separator = QLatin1String(SlotMessageSeparator);
    return QString::number(code) + separator + data + separator + NewGuidString();
}

SlotMessage ParseSlotMessage(const QString& text)
{
    QString split = text;
    split.replace(QLatin1String(SlotMessageSeparator), QStringLiteral("\r\n"));
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = split.split(lineBreak);
    // A final line break ends the last line rather than starting an empty one.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();

    SlotMessage message;
    if (!text.isEmpty() && !lines.isEmpty() && !parseDecimal(lines[0], message.code))
        message.code = 0;
    if (lines.size() >= 2)
        message.data = lines[1];
    return message;
}

SlotMessage SlotMessageReceiver::receive(const QString& text)
{
    const QString trimmed = trimControl(text);
    if (trimmed == m_lastSlotMessage)
        return {};
    m_lastSlotMessage = trimmed;
    SlotMessage message = ParseSlotMessage(text);
    if (!m_handledCodes.contains(message.code))
        return {};
    return message;
}
