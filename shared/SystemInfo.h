#pragma once

#include <QString>

// A new GUID in its 38-character registry form: braces, upper-case hexadecimal digits.
QString NewGuidString();

// The computer's short host name (up to the first dot); empty when it cannot be read.
QString ComputerNameStr();
