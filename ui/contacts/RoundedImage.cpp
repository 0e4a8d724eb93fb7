#include "RoundedImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>

namespace
{

// A picture's size in device-independent pixels, rounded.
QSize logicalSize(const QPixmap& pixmap)
{
    const qreal ratio = pixmap.devicePixelRatio();
    return QSize(qRound(pixmap.width() / ratio), qRound(pixmap.height() / ratio));
}

} // namespace

RoundedImage::RoundedImage(const QPixmap& placeholder, QWidget* parent)
    : QWidget(parent), m_placeholder(placeholder)
{
}

void RoundedImage::setImage(const QPixmap& image)
{
    if (image.isNull())
        m_image = QPixmap();
    else
        m_image = image.scaled(m_placeholder.size() * image.devicePixelRatio(), Qt::IgnoreAspectRatio,
                               Qt::FastTransformation);
    updateGeometry();
    update();
}

QPixmap RoundedImage::image() const
{
    return m_image;
}

void RoundedImage::setPlaceholderImage(const QPixmap& placeholder)
{
    m_placeholder = placeholder;
    updateGeometry();
    update();
}

QPixmap RoundedImage::placeholderImage() const
{
    return m_placeholder;
}

void RoundedImage::setBorderColor(const QColor& color)
{
    m_borderColor = color;
}

QColor RoundedImage::borderColor() const
{
    return m_borderColor;
}

QSize RoundedImage::sizeHint() const
{
    return logicalSize(m_placeholder) + QSize(4, 4);
}

QSize RoundedImage::minimumSizeHint() const
{
    return sizeHint();
}

void RoundedImage::mousePressEvent(QMouseEvent*)
{
    emit clicked();
}

void RoundedImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    const QPixmap& shown = m_image.isNull() ? m_placeholder : m_image;
    if (m_borderColor.isValid())
        painter.setPen(m_borderColor);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QSize size = logicalSize(m_placeholder);
    const QRect bounds = rect();
    const QRect box((bounds.left() + bounds.right()) / 2 - size.width() / 2,
                    (bounds.top() + bounds.bottom()) / 2 - size.height() / 2, size.width(), size.height());
    QPainterPath circle;
    circle.addEllipse(box);
    painter.save();
    painter.setClipPath(circle);
    painter.drawPixmap(box, shown);
    painter.restore();
    painter.drawEllipse(box);
}
