#pragma once

#include <QModelIndex>
#include <QSortFilterProxyModel>

// The proxy between a contact model and a contact list: hides one chosen row, invalid rows and
// section-header rows, then applies the proxy's own filter.
class ContactListFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ContactListFilter(QObject* parent = nullptr);

    // A row of the source model to hide (a plain index: it is not moved with the rows); filters
    // again in every case.
    void setExcludedIndex(const QModelIndex& sourceIndex);
    QModelIndex excludedIndex() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QModelIndex m_excludedIndex;
};
