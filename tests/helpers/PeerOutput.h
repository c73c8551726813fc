#pragma once

#include <cstdio>

#include <QString>

// One line to the test that started this helper, at once (the test waits for it).
inline void say(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}
