#pragma once

#include <QDateTime>

// Where the Agent reads the current moment. Tests put a clock of their own in its place, so that
// nothing in a test waits for real minutes.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
