#pragma once

#include "TranslatableWidget.h"

#include <QPoint>

class QLabel;
class QToolButton;

// A custom title bar: a title and a close button; a left-button drag moves the parent window.
class HeaderWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    explicit HeaderWidget(QWidget* parent = nullptr);

    void showCloseButton(bool show);
    void loadText() override;

signals:
    void closeButtonPressed();

public slots:
    void setTitleText(const QString& text);

protected slots:
    void closePressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QToolButton* m_close;
    QPoint m_dragStart;
};
