#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

// A circular, clickable picture: the image, or the placeholder while there is none, drawn into a
// circle of the placeholder's size with an outline in the border colour. The style sheets set the
// border colour and the placeholder.
class RoundedImage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(QPixmap placeholderImage READ placeholderImage WRITE setPlaceholderImage)
public:
    explicit RoundedImage(const QPixmap& placeholder, QWidget* parent = nullptr);

    // Stored at the placeholder's size; a null image shows the placeholder again.
    void setImage(const QPixmap& image);
    QPixmap image() const;
    void setPlaceholderImage(const QPixmap& placeholder);
    QPixmap placeholderImage() const;
    void setBorderColor(const QColor& color);
    QColor borderColor() const;

    // The placeholder's size in device-independent pixels, 4 more each way.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_borderColor;
    QPixmap m_image;
    QPixmap m_placeholder;
};
