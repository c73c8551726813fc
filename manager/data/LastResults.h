#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// How the last run of a task ended, as the tree and the next-run list show it at a glance.
struct LastResult
{
    enum State
    {
        Never,
        Success,
        Errors
    };
    State state = Never;
    QDateTime at;         // the end of the last run
    bool running = false; // a run goes on now
};

// By task id; a task that never ran and does not run now has no entry.
using LastResults = QHash<qint64, LastResult>;

// "Успешно 18.12.2026 03:40", "Ошибки …", "Выполняется", "Не выполнялась".
QString LastResultText(const LastResult& result);
