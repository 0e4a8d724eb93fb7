#include "ContactListDelegate.h"

#include "SearchHighlighter.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextDocument>
#include <QToolTip>

namespace
{

// The size of a picture in device-independent pixels, rounded.
QSize logicalSize(const QImage& image)
{
    const qreal ratio = image.devicePixelRatio();
    return QSize(qRound(image.width() / ratio), qRound(image.height() / ratio));
}

} // namespace

ContactListDelegate::ContactListDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_placeholderImage(QStringLiteral(":/images/blank_avatar.png")),
      m_placeholderSize(m_placeholderImage.size())
{
}

void ContactListDelegate::setPlaceholderImage(const QImage& image)
{
    m_placeholderImage = image;
    m_placeholderSize = logicalSize(image);
}

void ContactListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& givenOption,
                                const QModelIndex& index) const
{
    painter->save();
    QStyleOptionViewItem option = givenOption;
    initStyleOption(&option, index);
    const QRect row = option.rect;
    const bool selected = option.state & QStyle::State_Selected;

    const QString name = index.data(m_displayNameTextRole).toString();
    QString number = index.data(m_preferredNumberRole).toString();
    if (m_phoneNumbersCountRole != -1)
    {
        const int count = index.data(m_phoneNumbersCountRole).toInt();
        if (count > 1)
            number += QStringLiteral(" (+%1)").arg(count - 1);
    }

    QColor text = selected ? m_highlightedTextColor : m_textColor;
    if (!text.isValid())
        text = option.palette.color(QPalette::Text);
    const QColor background = selected ? m_highlightColor : m_windowColor;
    if (background.isValid())
        painter->fillRect(row, QBrush(background));
    else
        painter->fillRect(row, selected ? option.palette.alternateBase() : option.palette.base());
    painter->setPen(m_separatorColor.isValid() ? m_separatorColor : m_windowColor);
    painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());

    QRect content(QPoint(row.left() + m_leftPadding, row.top() + m_topBottomPadding),
                  QPoint(row.right() - m_rightPadding, row.bottom() - m_topBottomPadding));
    // Qt gives every row of a list with uniform item sizes the width its last row asks for, so one long
    // name at the end makes all rows wider than the list: in a list that cannot scroll sideways the
    // numbers would be out of sight. Such a list lays the row out in its visible part.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
    {
        if (view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            content.setRight(qMin(content.right(), view->viewport()->rect().right() - m_rightPadding));
    }
    if (m_imageLocationString.compare(QLatin1String("invisible"), Qt::CaseInsensitive) != 0)
    {
        const int width = drawAvatar(painter, index, content, text);
        if (width >= 0)
            content.setLeft(content.left() + m_imageRightPadding + width);
    }

    if (m_typeDecorationRole != -1)
    {
        const QVariant decoration = index.data(m_typeDecorationRole);
        if (decoration.userType() == QMetaType::QPixmap)
        {
            const QPixmap pixmap = decoration.value<QPixmap>();
            if (!pixmap.isNull())
            {
                const qreal ratio = pixmap.devicePixelRatio();
                const int w = qRound(pixmap.width() / ratio);
                const int h = qRound(pixmap.height() / ratio);
                painter->setRenderHint(QPainter::SmoothPixmapTransform);
                painter->drawPixmap(
                    QRect(content.right() - w + 1, content.top() + content.height() / 2 - (h - 1) / 2, w, h),
                    pixmap);
                content.setRight(content.right() - (w + m_imageRightPadding));
            }
        }
    }

    if (!number.isEmpty() && number != name)
    {
        painter->setFont(m_extensionTextFont);
        const QRect bounds = painter->boundingRect(content, Qt::AlignRight | Qt::AlignVCenter, number);
        painter->setPen(selected || !m_extensionTextColor.isValid() ? text : m_extensionTextColor);
        painter->drawText(bounds, Qt::AlignRight | Qt::AlignVCenter, number);
        content.setRight(content.right() - (bounds.width() + m_nameRightPadding));
    }

    painter->setFont(m_nameTextFont);
    const QFontMetrics metrics(m_nameTextFont);
    QString shown = name;
    if (metrics.horizontalAdvance(name) > content.width())
        shown = metrics.elidedText(name, Qt::ElideRight, content.width());
    const QRect bounds = painter->boundingRect(content, Qt::AlignLeft | Qt::AlignVCenter, shown);
    drawText(painter, shown, bounds, painter->font(), text);
    painter->restore();
}

int ContactListDelegate::drawAvatar(QPainter* painter, const QModelIndex& index, const QRect& content,
                                    const QColor& text) const
{
    QImage image;
    if (m_avatarRole != -1)
        image = index.data(m_avatarRole).value<QImage>();
    if (image.isNull())
        image = m_placeholderImage;
    if (image.isNull())
        return -1;
    // The circle has the placeholder's size whatever the avatar's own.
    const QSize size = logicalSize(m_placeholderImage);
    const QRect box(QPoint(0, 0), size);
    painter->save();
    painter->translate(content.topLeft());
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(box);
    painter->save();
    painter->setClipPath(circle);
    painter->drawImage(box, image);
    painter->restore();
    painter->setPen(text);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(box);
    if (m_avatarDecorationRole != -1)
    {
        const QVariant decoration = index.data(m_avatarDecorationRole);
        const QIcon icon = decoration.value<QIcon>();
        const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
        // An icon that offers no size has no place to be drawn.
        if (decoration.isValid() && !icon.isNull() && !sizes.isEmpty())
        {
            const QSize iconSize = sizes.first();
            const QRect corner(QPoint(size.width() - iconSize.width(), size.height() - iconSize.height()),
                               iconSize);
            icon.paint(painter, corner, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        }
    }
    painter->restore();
    return size.width();
}

QSize ContactListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString name = index.data(m_displayNameTextRole).toString();
    int width = 3 * m_leftPadding + m_placeholderSize.width();
    if (!name.isEmpty())
        width += option.fontMetrics.horizontalAdvance(name);
    const int height = qMax(option.fontMetrics.height(), m_placeholderSize.height()) + 2 * m_topBottomPadding;
    return QSize(width, height);
}

bool ContactListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Names and numbers come from directories, files and the network: never markup.
    const QString tip = index.data(Qt::ToolTipRole).toString();
    if (tip.isEmpty())
    {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), view,
                       option.rect);
    return true;
}

void ContactListDelegate::drawText(QPainter* painter, const QString& text, const QRect& rect,
                                   const QFont& font, const QColor& color) const
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setPlainText(text);
    SearchHighlighter highlighter(&document);
    highlighter.setHighlightedText(m_highlightedText);
    highlighter.setTextColor(color);
    highlighter.rehighlight();
    painter->save();
    painter->translate(rect.topLeft());
    document.drawContents(painter);
    painter->restore();
}
