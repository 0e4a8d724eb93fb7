#pragma once

#include <QColor>
#include <QSize>
#include <QToolButton>

// A tool button that paints a count badge: a positive state shows the number, a negative one a
// plain dot, 0 nothing. The style sheets set the badge's look through "qproperty-" rules.
class PushButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(int customState READ customState WRITE setCustomState)
    Q_PROPERTY(QColor badgeTextColor READ badgeTextColor WRITE setBadgeTextColor)
    Q_PROPERTY(QColor badgeBaseColor READ badgeBaseColor WRITE setBadgeBaseColor)
    Q_PROPERTY(Qt::Corner badgeCorner READ badgeCorner WRITE setBadgeCorner)
    Q_PROPERTY(QSize badgeMarginSize READ badgeMarginSize WRITE setBadgeMarginSize)
public:
    explicit PushButton(QWidget* parent = nullptr);
    PushButton(const QString& text, QWidget* parent = nullptr);

    int customState() const { return m_customState; }
    void setCustomState(int state);
    QColor badgeTextColor() const { return m_badgeTextColor; }
    void setBadgeTextColor(const QColor& color);
    QColor badgeBaseColor() const { return m_badgeBaseColor; }
    void setBadgeBaseColor(const QColor& color);
    Qt::Corner badgeCorner() const { return m_badgeCorner; }
    void setBadgeCorner(Qt::Corner corner);
    QSize badgeMarginSize() const { return m_badgeMarginSize; }
    void setBadgeMarginSize(const QSize& size);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_customState = 0;
    QColor m_badgeTextColor;
    QColor m_badgeBaseColor;
    Qt::Corner m_badgeCorner = Qt::BottomRightCorner;
    QSize m_badgeMarginSize{0, 0};
};
