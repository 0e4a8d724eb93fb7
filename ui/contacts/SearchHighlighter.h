#pragma once

#include <QColor>
#include <QString>
#include <QSyntaxHighlighter>

// Marks the search text in a contact's name: every match of the text as a case-insensitive
// wildcard pattern gets a yellow background; the whole text takes the text colour.
class SearchHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit SearchHighlighter(QTextDocument* document);

    void setHighlightedText(const QString& text);
    void setTextColor(const QColor& color);

protected:
    void highlightBlock(const QString& text) override;

private:
    QString m_highlightedText;
    QColor m_textColor;
};
