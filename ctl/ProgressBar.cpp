/*
 * Keeps one status line redrawn in place on standard error: update draws it after a carriage
 * return and without a newline, so finish, or the destructor, has to end it before other text is
 * printed.
 */
#include "ctl/ProgressBar.h"

#include <unistd.h>

#include <cstdio>

ProgressBar::ProgressBar()
    : m_shown(::isatty(STDERR_FILENO) == 1)
{
    m_started.start();
}

ProgressBar::~ProgressBar()
{
    finish();
}

QString SizeText(quint64 bytes)
{
    const char* units[] = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return (unit == 0 ? QString::number(bytes) : QString::number(value, 'f', 1)) + QLatin1Char(' ') +
           QString::fromUtf8(units[unit]);
}

void ProgressBar::update(quint64 done, quint64 total)
{
    if (!m_shown)
        return;
    const qint64 now = m_started.elapsed();
    // m_lastDraw starts at -1000, so the first call draws at once, and a call with done equal to
    // total gets past the throttle too.
    if (now - m_lastDraw < 100 && done < total)
        return;
    m_lastDraw = now;
    constexpr int Width = 30;
    const int filled = total ? int(Width * double(done) / double(total)) : Width;
    QString line = QStringLiteral("\r[") + QString(filled, u'#') + QString(Width - filled, u'.') +
                   QStringLiteral("] ") + SizeText(done) + QStringLiteral(" из ") + SizeText(total);
    if (done > 0 && total > done && now > 1000) {
        // With 25 of 100 bytes done after 10000 ms, 10000 * 75 / 25 / 1000 gives 30 seconds, shown
        // as 0:30.
        const qint64 left = qint64(double(now) * double(total - done) / double(done) / 1000);
        line += QStringLiteral(", осталось %1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    line += QStringLiteral("   ");
    std::fputs(line.toUtf8().constData(), stderr);
    m_drawn = true;
}

void ProgressBar::finish()
{
    if (m_drawn)
        std::fputs("\n", stderr);
    // Cleared so that the destructor, coming after an explicit finish, prints no second newline.
    m_drawn = false;
}
