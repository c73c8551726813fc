#pragma once

#include <QColor>

class QPalette;

// The background of a row whose run failed: a pale red, darker on a dark theme, that no one
// takes for a selection that lost its focus.
QColor FailureBackground(const QPalette& palette);
