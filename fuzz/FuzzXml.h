#pragma once

#include <QString>

// Text written into an XML document so that a reader gives back exactly these units: the markup
// characters and the ones a reader would normalise (line ends; in attributes also tabs and line
// feeds) as references.
inline QString FuzzXmlEscaped(const QString& text, bool attribute = false)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar unit : text)
    {
        switch (unit.unicode())
        {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\r':
            escaped += QLatin1String("&#13;");
            break;
        case '\n':
            escaped += attribute ? QLatin1String("&#10;") : QLatin1String("\n");
            break;
        case '\t':
            escaped += attribute ? QLatin1String("&#9;") : QLatin1String("\t");
            break;
        default:
            escaped += unit;
        }
    }
    return escaped;
}
