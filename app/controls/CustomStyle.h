#pragma once

#include <QProxyStyle>

// The application's style: "fusion" with the program's palette, margins and message-box icons.
class CustomStyle : public QProxyStyle
{
    Q_OBJECT
public:
    CustomStyle();

    void polish(QPalette& palette) override;
    QPalette standardPalette() const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
