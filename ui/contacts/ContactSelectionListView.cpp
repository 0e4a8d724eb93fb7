#include "ContactSelectionListView.h"

#include "ContactSelectionModel.h"
#include "EditContactDelegate.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>

ContactSelectionListView::ContactSelectionListView(ContactSelectionModel* model, QWidget* parent)
    : QTableView(parent), m_model(model), m_delegate(new EditContactDelegate(this))
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setShowGrid(true);
    setGridStyle(Qt::NoPen);
    setItemDelegate(m_delegate);

    // Sorted by the user role: the check state in the first column, the texts in the others.
    auto* sorted = new QSortFilterProxyModel(this);
    sorted->setSourceModel(model);
    sorted->setSortRole(Qt::UserRole);
    sorted->setDynamicSortFilter(true);
    setModel(sorted);
    setSortingEnabled(true);
    setAlternatingRowColors(true);

    QHeaderView* header = horizontalHeader();
    header->show();
    verticalHeader()->hide();
    header->setDefaultSectionSize(150);
    header->setMinimumSectionSize(30);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(ContactSelectionModel::COLUMN_CHECK, QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed);
    sortByColumn(ContactSelectionModel::COLUMN_FIRST_NAME, Qt::AscendingOrder);

    connect(this, &QAbstractItemView::pressed, this, &ContactSelectionListView::itemPressed);
    connect(model, &QAbstractItemModel::dataChanged, this, &ContactSelectionListView::contactsDataChanged);
}

void ContactSelectionListView::selectAllContacts(bool select)
{
    m_model->selectAllContacts(select);
}

void ContactSelectionListView::itemPressed(QModelIndex index)
{
    if (!index.isValid())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Current);
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

void ContactSelectionListView::contactsDataChanged(QModelIndex topLeft, QModelIndex)
{
    if (topLeft.column() == ContactSelectionModel::COLUMN_CHECK)
        emit selectedContactsChanged();
}
