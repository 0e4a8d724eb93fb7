#include "SearchHighlighter.h"

#include <QRegExp>
#include <QTextCharFormat>

namespace
{

const QColor matchBackground(245, 237, 37);

} // namespace

SearchHighlighter::SearchHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void SearchHighlighter::setHighlightedText(const QString& text)
{
    m_highlightedText = text;
}

void SearchHighlighter::setTextColor(const QColor& color)
{
    m_textColor = color;
}

void SearchHighlighter::highlightBlock(const QString& text)
{
    QTextCharFormat plain;
    plain.setForeground(m_textColor);
    setFormat(0, text.length(), plain);
    if (m_highlightedText.trimmed().isEmpty())
        return;
    QRegExp pattern(m_highlightedText, Qt::CaseInsensitive, QRegExp::Wildcard);
    QTextCharFormat marked;
    marked.setBackground(matchBackground);
    marked.setForeground(m_textColor);
    int position = pattern.indexIn(text);
    while (position >= 0)
    {
        const int length = pattern.matchedLength();
        // An empty match (a lone "*" at the end) marks nothing and would not move on.
        if (length <= 0)
            break;
        setFormat(position, length, marked);
        position = pattern.indexIn(text, position + length);
        if (position <= 0 || position >= text.length())
            break;
    }
}
