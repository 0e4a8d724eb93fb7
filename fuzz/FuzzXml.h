#pragma once

#include <QString>

// Text written into an XML document so that a reader gives back exactly these units: the markup
// characters and the ones a reader would normalise (line ends; in attributes also tabs and line
// feeds) as references.
inline QString FuzzXmlEscaped(const QString& text, bool attribute = false)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    if (attribute)
    {
        escaped.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
        escaped.replace(QLatin1Char('\t'), QLatin1String("&#9;"));
    }
    return escaped;
}
