#pragma once

#include <QString>

// The Latin letters a to z upper-cased and every other character (Cyrillic among them) as it is:
// how 1C:Enterprise names (infobase names, folders of 7.7 infobases) are compared.
inline QString UpperLatin(QString text)
{
    for (QChar& c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return text;
}
