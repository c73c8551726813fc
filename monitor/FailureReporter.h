#pragma once

#include <QObject>
#include <QTimer>

class RunFailures;

// Turns the Agent's word that the journal changed into notices of failed runs, paced: a storm of
// failures (a disk gone under every task) is told in a few notices and one count, not in fifty
// notices that never expire. Store errors are logged; the next change tries again.
class FailureReporter final : public QObject
{
    Q_OBJECT

public:
    struct Pace
    {
        int settleMs = 1000;  // runs that end together are looked at together
        int windowMs = 60000; // at most `perWindow` notices in this time
        int perWindow = 5;
    };

    FailureReporter(RunFailures& failures, Pace pace, QObject* parent = nullptr);

    void JournalChanged();

signals:
    // taskId 1 (the root) for the count of the failures not told one by one.
    void Notice(qint64 taskId, const QString& title, const QString& body);

private:
    void Look();
    void WindowEnded();

    RunFailures& m_failures;
    Pace m_pace;
    QTimer m_settle;
    QTimer m_window;
    int m_told = 0; // notices in the current window
    int m_held = 0; // failures not told one by one in it
};
