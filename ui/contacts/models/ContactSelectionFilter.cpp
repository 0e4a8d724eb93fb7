#include "ContactSelectionFilter.h"

#include <QRegExp>
#include <QRegularExpression>

ContactSelectionFilter::ContactSelectionFilter(QObject* parent) : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

bool ContactSelectionFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (filterRole() != Qt::DisplayRole || sourceModel() == nullptr)
        return false;
    return filterAcceptsIndexDisplayRole(sourceModel()->index(sourceRow, 0, sourceParent));
}

bool ContactSelectionFilter::filterAcceptsIndex(const QModelIndex& sourceIndex) const
{
    if (filterRole() != Qt::DisplayRole)
        return false;
    return filterAcceptsIndexDisplayRole(sourceIndex.sibling(sourceIndex.row(), 0));
}

bool ContactSelectionFilter::filterAcceptsIndexDisplayRole(const QModelIndex& sourceIndex) const
{
    // The expression is set either as a regular expression or in Qt's older form (a fixed string,
    // a wildcard); the form not set is empty.
    const QRegularExpression regular = filterRegularExpression();
    const QRegExp older = filterRegExp();
    if (regular.pattern().isEmpty() && older.pattern().isEmpty())
        return true;
    QString text = sourceIndex.data(Qt::EditRole).toString();
    if (text.isEmpty())
    {
        const QString decoration = sourceIndex.data(Qt::DecorationRole).toString();
        if (!decoration.isEmpty())
            text = decoration;
    }
    if (regular.pattern().isEmpty())
        return older.exactMatch(text);
    return QRegularExpression(QRegularExpression::anchoredPattern(regular.pattern()),
                              regular.patternOptions())
        .match(text)
        .hasMatch();
}
