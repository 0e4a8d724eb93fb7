#include "CallTransferWidget.h"

#include "AbstractContactsModel.h"
#include "ContactListFilter.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"
#include "QuillonApplication.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

constexpr int kMaxSearchLength = 64;

QPushButton* pickerButton(const char* name, const char* style, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("buttonStyle", QString::fromLatin1(style));
    button->setCursor(Qt::PointingHandCursor);
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    button->setAttribute(Qt::WA_MacShowFocusRect, false);
    return button;
}

QGroupBox* listGroup(const char* groupName, ContactsListView* list, const char* listName, QWidget* parent)
{
    auto* group = new QGroupBox(parent);
    group->setObjectName(QString::fromLatin1(groupName));
    group->setFlat(true);
    list->setObjectName(QString::fromLatin1(listName));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(list);
    return group;
}

// The index a plain index of a list model points to once rows first..last have gone: invalid when
// it was one of them, one row up per removed row before it.
QModelIndex afterRemoval(const QModelIndex& index, int first, int last)
{
    if (!index.isValid() || index.row() < first)
        return index;
    if (index.row() <= last)
        return QModelIndex();
    return index.model()->index(index.row() - (last - first + 1), index.column());
}

} // namespace

class CallTransferWidgetPrivate
{
public:
    QLineEdit* searchField = nullptr;
    QGroupBox* callsGroup = nullptr;
    ContactsListView* callsList = nullptr;
    QGroupBox* contactsGroup = nullptr;
    ContactsListView* contactsList = nullptr;
    ContactListFilter* callsFilter = nullptr;
    QPointer<QAbstractItemModel> addressBookModel;
    ContactsSearchModel* searchModel = nullptr;
    ContactListFilter* contactsFilter = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* transferButton = nullptr;
    QTimer* searchTimer = nullptr;
    QModelIndex chosenIndex;
    CallTransferWidget::TransferType chosenType = CallTransferWidget::BlindTransfer;
    QVariant userData;

    bool callChosen() const
    {
        return chosenIndex.isValid() && chosenType == CallTransferWidget::ConsultativeTransfer;
    }
    void forgetChoice()
    {
        chosenIndex = QModelIndex();
        transferButton->setEnabled(false);
    }
};

CallTransferWidget::CallTransferWidget(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::CustomizeWindowHint),
      d(new CallTransferWidgetPrivate)
{
    d->searchField = new QLineEdit(this);
    d->searchField->setObjectName(QStringLiteral("searchFilterLineEdit"));
    d->searchField->setMaxLength(kMaxSearchLength);
    d->searchField->setClearButtonEnabled(true);
    d->searchField->setAttribute(Qt::WA_MacShowFocusRect, false);

    d->callsList = new ContactsListView;
    d->callsGroup = listGroup("activeCallsGroupBox", d->callsList, "callsListView", this);
    d->callsList->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    d->callsGroup->hide();
    d->contactsList = new ContactsListView;
    d->contactsGroup = listGroup("contactsGroupBox", d->contactsList, "contactsListView", this);

    d->callsFilter = new ContactListFilter(this);
    d->callsFilter->setDynamicSortFilter(true);
    d->callsFilter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    d->callsFilter->sort(0, Qt::AscendingOrder);
    d->callsList->setModel(d->callsFilter);

    QuillonApplication* app = QuillonApplication::instance();
    d->searchModel = new ContactsSearchModel(*app->communicator(), this);
    d->searchModel->setAlwaysFindNumbers(true);
    d->contactsFilter = new ContactListFilter(this);
    d->contactsFilter->setDynamicSortFilter(true);
    d->contactsFilter->setSortRole(AbstractContactsModel::OrderStringRole);
    d->contactsFilter->setSortLocaleAware(true);
    d->contactsFilter->setSortCaseSensitivity(Qt::CaseInsensitive);
    d->contactsFilter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    d->contactsFilter->sort(0, Qt::AscendingOrder);
    d->contactsList->setModel(d->contactsFilter);

    d->cancelButton = pickerButton("cancelButton", "secondary", this);
    d->transferButton = pickerButton("transferButton", "primaryLegacy", this);
    d->transferButton->setDefault(true);
    d->transferButton->setEnabled(false);

    d->searchTimer = new QTimer(this);
    d->searchTimer->setSingleShot(true);
    d->searchTimer->setInterval(3 * QApplication::keyboardInputInterval());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(d->cancelButton);
    buttons->addWidget(d->transferButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(d->searchField);
    layout->addWidget(d->callsGroup, 0, Qt::AlignTop);
    layout->addWidget(d->contactsGroup, 1);
    layout->addLayout(buttons);

    d->searchField->setPlaceholderText(tr("Filter contacts by name or number"));
    d->callsGroup->setTitle(tr("Active calls (%1)").arg(0));
    d->contactsGroup->setTitle(tr("All contacts"));
    d->cancelButton->setText(tr("Cancel"));
    d->transferButton->setText(tr("OK"));

    connect(d->searchField, &QLineEdit::textChanged, d->callsFilter,
            &QSortFilterProxyModel::setFilterFixedString);
    connect(d->searchField, &QLineEdit::textEdited, d->searchTimer, QOverload<>::of(&QTimer::start));
    connect(d->searchTimer, &QTimer::timeout, this, &CallTransferWidget::doSearch);
    connect(d->callsFilter, &QAbstractProxyModel::sourceModelChanged, this,
            &CallTransferWidget::updateCallsCount);
    connect(d->callsFilter, &QAbstractItemModel::layoutChanged, this, &CallTransferWidget::updateCallsCount);
    connect(d->callsFilter, &QAbstractItemModel::modelReset, this, &CallTransferWidget::updateCallsCount);
    connect(d->callsFilter, &QAbstractItemModel::rowsRemoved, this, &CallTransferWidget::updateCallsCount);
    connect(d->callsFilter, &QAbstractItemModel::rowsInserted, this, &CallTransferWidget::updateCallsCount);
    connect(d->contactsFilter, &QAbstractProxyModel::sourceModelChanged, this,
            &CallTransferWidget::updateContactsCount);
    connect(d->contactsFilter, &QAbstractItemModel::modelReset, this,
            &CallTransferWidget::updateContactsCount);
    connect(d->contactsFilter, &QAbstractItemModel::rowsRemoved, this,
            &CallTransferWidget::updateContactsCount);
    connect(d->contactsFilter, &QAbstractItemModel::rowsInserted, this,
            &CallTransferWidget::updateContactsCount);
    connect(d->cancelButton, &QPushButton::clicked, this, &CallTransferWidget::cancelButtonClicked);
    connect(d->transferButton, &QPushButton::clicked, this, &CallTransferWidget::transferButtonClicked);
    connect(d->callsList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CallTransferWidget::callsSelectionChanged);
    connect(d->contactsList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CallTransferWidget::contactsSelectionChanged);
    connect(d->callsList, &QAbstractItemView::activated, this, &CallTransferWidget::transferButtonClicked);
    connect(d->contactsList, &QAbstractItemView::activated, this, &CallTransferWidget::transferButtonClicked);
}

CallTransferWidget::~CallTransferWidget()
{
    delete d;
}

void CallTransferWidget::setCallsModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* previous = d->callsFilter->sourceModel())
        disconnect(previous, &QAbstractItemModel::rowsRemoved, this, &CallTransferWidget::callsRemoved);
    d->callsFilter->setSourceModel(model);
    if (!model)
        return;
    d->transferButton->setText(tr("Transfer"));
    connect(model, &QAbstractItemModel::rowsRemoved, this, &CallTransferWidget::callsRemoved);
}

void CallTransferWidget::setAddressBookModel(QAbstractItemModel* model)
{
    d->addressBookModel = model;
    if (d->searchField->text().trimmed().isEmpty())
        d->contactsFilter->setSourceModel(model);
}

void CallTransferWidget::setTransferSourceIndex(const QModelIndex& index)
{
    if (index != d->callsFilter->excludedIndex())
        d->callsFilter->setExcludedIndex(index);
}

void CallTransferWidget::setUserData(const QVariant& data)
{
    d->userData = data;
}

QVariant CallTransferWidget::userData() const
{
    return d->userData;
}

void CallTransferWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void CallTransferWidget::doSearch()
{
    const QString text = d->searchField->text().trimmed();
    QAbstractItemModel* shown = text.isEmpty() ? d->addressBookModel.data() : d->searchModel;
    if (d->contactsFilter->sourceModel() != shown)
        d->contactsFilter->setSourceModel(shown);
    d->searchModel->search(text);
}

void CallTransferWidget::updateCallsCount()
{
    const int count = d->callsFilter->rowCount();
    d->callsGroup->setVisible(count > 0);
    if (count > 0)
        d->callsGroup->setTitle(tr("Active calls (%1)").arg(count));
}

void CallTransferWidget::updateContactsCount()
{
    d->contactsGroup->setTitle(tr("All contacts (%1)").arg(d->contactsFilter->rowCount()));
    if (!d->callChosen() && !d->contactsList->currentIndex().isValid())
        d->forgetChoice();
}

void CallTransferWidget::cancelButtonClicked()
{
    emit callTransferCanceled();
}

void CallTransferWidget::transferButtonClicked()
{
    emit callTransferTriggered(d->chosenIndex, d->chosenType);
}

void CallTransferWidget::callsSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    if (selected.isEmpty() || !d->callsFilter->excludedIndex().isValid())
    {
        d->transferButton->setEnabled(false);
        return;
    }
    d->contactsList->selectionModel()->clearSelection();
    // The selection, not the current row: keyboard moves select before they move the current row.
    d->chosenIndex = d->callsFilter->mapToSource(selected.indexes().constFirst());
    d->chosenType = ConsultativeTransfer;
    d->transferButton->setEnabled(true);
}

void CallTransferWidget::contactsSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    if (selected.isEmpty() || (d->callsFilter->sourceModel() && !d->callsFilter->excludedIndex().isValid()))
    {
        d->transferButton->setEnabled(false);
        return;
    }
    d->callsList->selectionModel()->clearSelection();
    d->chosenIndex = d->contactsFilter->mapToSource(selected.indexes().constFirst());
    d->chosenType = BlindTransfer;
    d->transferButton->setEnabled(true);
}

void CallTransferWidget::callsRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    // The calls model's indexes are plain ones: the source and a chosen call move up with their
    // rows, so that the list hides the call itself and the choice stays the call the user picked.
    if (d->callChosen())
    {
        d->chosenIndex = afterRemoval(d->chosenIndex, first, last);
        if (!d->chosenIndex.isValid())
            d->forgetChoice();
    }
    const QModelIndex source = d->callsFilter->excludedIndex();
    if (!source.isValid())
    {
        d->transferButton->setEnabled(false);
        return;
    }
    const QModelIndex moved = afterRemoval(source, first, last);
    d->callsFilter->setExcludedIndex(moved);
    if (!moved.isValid())
        d->transferButton->setEnabled(false);
}
