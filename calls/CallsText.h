// The text conversions of the calls services: a client-library text holds UTF-8 bytes or code
// points and says which; the SIP layer and the log take code points.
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
