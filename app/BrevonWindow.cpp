#include "BrevonWindow.h"

BrevonWindow::BrevonWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BrevonWindow"));
}

void BrevonWindow::start()
{
    show();
}
