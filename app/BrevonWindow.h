#pragma once

#include <QWidget>

// The main window. For now an empty window that shows itself when started.
class BrevonWindow : public QWidget
{
    Q_OBJECT
public:
    explicit BrevonWindow(QWidget* parent = nullptr);

    void start();
};
