#pragma once

#include <mutex>

#include <QString>
#include <QStringList>

// The journal text of one run: its lines, shared by the run's thread and, when the work list has
// to give up on a run, the main thread.
class JournalText final
{
public:
    void add(const QString& line);
    void add(const QStringList& lines);
    // Replaces the first line equal to `line`; false when there is none.
    bool replaceFirst(const QString& line, const QString& replacement);
    QStringList lines() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
