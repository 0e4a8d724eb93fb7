#include "ErrorLogModel.h"

ErrorLogModel::ErrorLogModel(QObject* parent) : QAbstractTableModel(parent) {}

int ErrorLogModel::rowCount(const QModelIndex&) const
{
    return 0;
}

int ErrorLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant ErrorLogModel::data(const QModelIndex&, int) const
{
    return QVariant();
}

void ErrorLogModel::markAllAsRead()
{
    emit errorLogUpdated(QString(), 0);
}
