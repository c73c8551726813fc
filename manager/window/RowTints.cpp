#include "manager/window/RowTints.h"

#include <QPalette>

QColor FailureBackground(const QPalette& palette)
{
    // A quarter of red over the theme's own base keeps its text readable on light and dark alike.
    const QColor base = palette.color(QPalette::Base);
    const QColor red(220, 40, 40);
    const auto mix = [](int from, int to) { return from + (to - from) / 4; };
    return {mix(base.red(), red.red()), mix(base.green(), red.green()), mix(base.blue(), red.blue())};
}
