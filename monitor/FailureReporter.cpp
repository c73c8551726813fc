/*
 * Gathers journal changes for a short while, takes the new failures in one look and passes them on
 * as notices. Two single-shot timers drive it: m_settle leads to Look, and m_window to
 * WindowEnded, which tells the number of failures held back.
 */
#include "monitor/FailureReporter.h"

#include <climits>

#include "monitor/RunFailures.h"
#include "shared/DateTexts.h"
#include "shared/Log.h"
#include "shared/StoreError.h"

namespace {

// A name or a message as one line of a notice.
QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

} // namespace

FailureReporter::FailureReporter(RunFailures& failures, Pace pace, QObject* parent)
    : QObject(parent)
    , m_failures(failures)
    , m_pace(pace)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(m_pace.settleMs);
    connect(&m_settle, &QTimer::timeout, this, &FailureReporter::Look);
    m_window.setSingleShot(true);
    m_window.setInterval(m_pace.windowMs);
    connect(&m_window, &QTimer::timeout, this, &FailureReporter::WindowEnded);
}

void FailureReporter::JournalChanged()
{
    // A running timer is not restarted, so steady changes cannot put the look off for ever.
    if (!m_settle.isActive())
        m_settle.start();
}

void FailureReporter::Look()
{
    QList<RunFailure> failures;
    try {
        // Taken without a limit, because failures beyond the pace must still be counted.
        failures = m_failures.TakeNew(INT_MAX);
    } catch (const StoreError& error) {
        WriteLog(QStringLiteral("Журнал не прочитан: ") + error.text());
        return;
    }
    for (const RunFailure& failure : std::as_const(failures)) {
        // With perWindow 5, eight failures in a fresh window give five notices and m_held 3.
        if (m_told >= m_pace.perWindow) {
            ++m_held;
            continue;
        }
        if (!m_window.isActive())
            m_window.start();
        ++m_told;
        emit Notice(failure.taskId,
                    QStringLiteral("Задача «") + oneLine(failure.taskName) +
                        QStringLiteral("» выполнена с ошибками"),
                    DisplayDateTime(failure.at) + QLatin1Char('\n') + oneLine(failure.message));
    }
}

void FailureReporter::WindowEnded()
{
    m_told = 0;
    if (m_held == 0)
        return;
    emit Notice(1, QStringLiteral("Ошибки выполнения задач"),
                QStringLiteral("Еще задач с ошибками: ") + QString::number(m_held) +
                    QStringLiteral(" (журнал менеджера)"));
    m_held = 0;
    // The count is itself the first notice of the next window, leaving four of five.
    m_told = 1;
    m_window.start();
}
