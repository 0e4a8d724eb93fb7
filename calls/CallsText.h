// The text conversions and tests of the calls services: a client-library text holds UTF-8 bytes
// or code points and says which; the SIP layer and the log take code points.
#pragma once

#include "CLString.h"

#include <QString>

// A text of code points, as the SIP layer and the log take it.
inline CLString Text(const QString& text)
{
    return CLString(text.toStdWString().c_str());
}

inline CLString Text(const CLFixedString& text)
{
    return Text(text.ToQStringExact());
}

inline const wchar_t* W(const CLString& text)
{
    return text.ToUnicode();
}

// Digits only, and not zero: a number that may get a calling-line identity.
inline bool IsPositiveDecimal(const QString& text)
{
    if (text.isEmpty())
        return false;
    bool nonZero = false;
    for (const QChar c : text)
    {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        nonZero = nonZero || c != QLatin1Char('0');
    }
    return nonZero;
}
