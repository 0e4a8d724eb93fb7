#include "ContactCardWidget.h"

#include "RoundedImage.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

namespace
{

// The name line: as wide as 20 average characters whatever the name, which fades out towards the
// right edge when it is wider.
class CustomLabel : public QLabel
{
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        return QSize(20 * fontMetrics().averageCharWidth(), QLabel::sizeHint().height());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect contents = contentsRect();
        if (painter.fontMetrics().horizontalAdvance(text()) > contents.width())
        {
            QLinearGradient fade(contents.left(), 0, contents.right(), 0);
            const QColor color = palette().color(QPalette::WindowText);
            QColor transparent = color;
            transparent.setAlpha(0);
            fade.setColorAt(0.0, color);
            fade.setColorAt(0.9, color);
            fade.setColorAt(1.0, transparent);
            painter.setPen(QPen(QBrush(fade), 1));
        }
        painter.drawText(rect(), Qt::TextSingleLine, text());
    }
};

} // namespace

ContactCardWidget::ContactCardWidget(QWidget* parent)
    : QWidget(parent),
      m_avatar(new RoundedImage(QPixmap(QStringLiteral(":/images/v2/Avatars/user_normal@2x.png")), this)),
      m_displayName(new CustomLabel(this)), m_remoteNumber(new QLabel(this))
{
    m_avatar->setObjectName(QStringLiteral("avatarImage"));
    m_displayName->setObjectName(QStringLiteral("displayNameLabel"));
    m_remoteNumber->setObjectName(QStringLiteral("remoteNumberLabel"));
    // The other party's name and number come from the network and the directories.
    m_displayName->setTextFormat(Qt::PlainText);
    m_remoteNumber->setTextFormat(Qt::PlainText);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(m_displayName, 0, Qt::AlignBottom);
    lines->addWidget(m_remoteNumber, 0, Qt::AlignTop);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_avatar, 0, Qt::AlignLeft);
    layout->addLayout(lines, 1);
}

void ContactCardWidget::setAvatar(const QPixmap& avatar)
{
    m_avatar->setImage(avatar);
}

QPixmap ContactCardWidget::avatar() const
{
    return m_avatar->image();
}

void ContactCardWidget::setDisplayName(const QString& name)
{
    m_displayName->setText(name);
    updateToolTip();
}

QString ContactCardWidget::displayName() const
{
    return m_displayName->text();
}

void ContactCardWidget::setRemoteNumber(const QString& number)
{
    m_remoteNumber->setText(number);
    updateToolTip();
}

QString ContactCardWidget::remoteNumber() const
{
    return m_remoteNumber->text();
}

void ContactCardWidget::updateToolTip()
{
    const QString name = m_displayName->text();
    const QString number = m_remoteNumber->text();
    if (name.isEmpty())
        setToolTip(number);
    else if (number.isEmpty())
        setToolTip(name);
    else
        setToolTip(name + QLatin1Char('\n') + number);
}

bool ContactCardWidget::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip || toolTip().isEmpty())
        return QWidget::event(event);
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                       Qt::convertFromPlainText(toolTip(), Qt::WhiteSpaceNormal), this);
    return true;
}
