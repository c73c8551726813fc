/*
 * Words a task's last result: a run in progress outranks whatever the earlier run left, and only a
 * finished run shows its time.
 */
#include "manager/data/LastResults.h"

#include "shared/DateTexts.h"

QString LastResultText(const LastResult& result)
{
    if (result.running)
        return QStringLiteral("Выполняется");
    switch (result.state) {
    case LastResult::Success:
        return QStringLiteral("Успешно ") + DisplayDateTime(result.at);
    case LastResult::Errors:
        return QStringLiteral("Ошибки ") + DisplayDateTime(result.at);
    case LastResult::Never:
        break;
    }
    return QStringLiteral("Не выполнялась");
}
