#include "SingleCallWidget.h"

SingleCallWidget::SingleCallWidget(const QModelIndex& index, QWidget* parent)
    : QWidget(parent), m_index(index)
{
}

bool SingleCallWidget::handleNewCallIndex(const QModelIndex&)
{
    return false;
}

QSize SingleCallWidget::sizeHint() const
{
    return QSize(300, 400);
}
