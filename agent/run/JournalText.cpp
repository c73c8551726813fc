/*
 * Guards the list of lines with a mutex, each call being one step for other threads.
 */
#include "agent/run/JournalText.h"

void JournalText::add(const QString& line)
{
    const std::lock_guard lock(m_mutex);
    m_lines << line;
}

void JournalText::add(const QStringList& lines)
{
    const std::lock_guard lock(m_mutex);
    m_lines << lines;
}

bool JournalText::replaceFirst(const QString& line, const QString& replacement)
{
    // Search and replacement share one lock, so the index still fits.
    const std::lock_guard lock(m_mutex);
    const qsizetype at = m_lines.indexOf(line);
    if (at < 0)
        return false;
    m_lines[at] = replacement;
    return true;
}

QStringList JournalText::lines() const
{
    const std::lock_guard lock(m_mutex);
    return m_lines;
}
