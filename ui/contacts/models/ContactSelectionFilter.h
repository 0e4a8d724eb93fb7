#pragma once

#include <QSortFilterProxyModel>

// A filter over a list whose first column names its rows: a row passes when the filter expression
// matches its edit text as a whole, ignoring case, or its decoration text when it has no edit
// text. Only the display role filters (any other filter role lets nothing pass); an empty
// expression lets every row pass.
class ContactSelectionFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ContactSelectionFilter(QObject* parent = nullptr);

    // Whether the row of the source index passes, judged by its first column.
    bool filterAcceptsIndex(const QModelIndex& sourceIndex) const;
    bool filterAcceptsIndexDisplayRole(const QModelIndex& sourceIndex) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};
