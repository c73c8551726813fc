#pragma once

#include <QElapsedTimer>
#include <QString>

// A bar on the terminal's standard error: bytes done of the whole and the time left, redrawn at
// most ten times a second. Nothing at all when standard error is not a terminal (a log, a pipe).
class ProgressBar final
{
public:
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(quint64 done, quint64 total);
    // Ends the bar's line.
    void finish();

private:
    bool m_shown;
    bool m_drawn = false;
    QElapsedTimer m_started;
    qint64 m_lastDraw = -1000;
};

// "512 Б", "12.3 КБ", "1.2 ГБ".
QString SizeText(quint64 bytes);
