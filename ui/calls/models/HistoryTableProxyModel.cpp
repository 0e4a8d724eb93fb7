#include "HistoryTableProxyModel.h"

#include "RecentCallsModel.h"

#include <QCoreApplication>

#include <iterator>

namespace
{

// The columns in their order: the header text and the history model's role.
struct Column
{
    const char* header;
    int role;
};
const Column columns[] = {
    {QT_TRANSLATE_NOOP("QAbstractTableModel", "Remote number"), RecentCallsModel::NumberRole},
    {QT_TRANSLATE_NOOP("QAbstractTableModel", "Duration (seconds)"), RecentCallsModel::DurationRole},
    {QT_TRANSLATE_NOOP("QAbstractTableModel", "Date/Time"), RecentCallsModel::DateTimeTextRole},
};
constexpr int columnTotal = int(std::size(columns));

} // namespace

HistoryTableProxyModel::HistoryTableProxyModel(RecentCallsModel* source) : m_source(source) {}

int HistoryTableProxyModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_source ? 0 : m_source->rowCount();
}

int HistoryTableProxyModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

QVariant HistoryTableProxyModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !m_source || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return QVariant();
    return m_source->index(index.row()).data(columns[index.column()].role);
}

QVariant HistoryTableProxyModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0 || section >= columnTotal)
        return QVariant();
    return QCoreApplication::translate("QAbstractTableModel", columns[section].header);
}
