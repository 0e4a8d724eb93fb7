#pragma once

#include <QAbstractTableModel>

class RecentCallsModel;

// The call history as the three-column table of the history export: number, duration in seconds,
// date and time. It reads the history model row by row and owns nothing; it is made for one
// synchronous write and does not follow later changes of the history.
class HistoryTableProxyModel : public QAbstractTableModel
{
public:
    explicit HistoryTableProxyModel(RecentCallsModel* source);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The display text of the cell; nothing for the other roles.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    RecentCallsModel* m_source;
};
