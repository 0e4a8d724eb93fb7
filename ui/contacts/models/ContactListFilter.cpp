#include "ContactListFilter.h"

#include "AbstractContactsModel.h"

ContactListFilter::ContactListFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

void ContactListFilter::setExcludedIndex(const QModelIndex& sourceIndex)
{
    if (sourceIndex != m_excludedIndex)
        m_excludedIndex = sourceIndex;
    invalidateFilter();
}

QModelIndex ContactListFilter::excludedIndex() const
{
    return m_excludedIndex;
}

bool ContactListFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (m_excludedIndex.isValid() && index == m_excludedIndex)
        return false;
    if (!index.isValid() || index.data(AbstractContactsModel::SectionHeaderRole).toBool())
        return false;
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
