#include "MakeCallWidget.h"

#include "AbstractContactsModel.h"
#include "ContactEditorWidget.h"
#include "ContactListFilter.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"
#include "CsvImportWidget.h"
#include "NoContactsWidget.h"
#include "NumpadWidget.h"
#include "QuillonApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

enum Page
{
    NO_CONTACTS_PAGE = 0,
    CONTACTS_PAGE = 1,
    SEARCH_PAGE = 2,
    DIALPAD_PAGE = 3,
};

Communicator& communicatorOf(QuillonApplication* app)
{
    if (app == nullptr || app->communicator() == nullptr)
        qFatal("The contacts tab needs the application object");
    return *app->communicator();
}

ContactsListView* contactList(const QString& name, QWidget* parent)
{
    auto* list = new ContactsListView(parent);
    list->setObjectName(name);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    return list;
}

} // namespace

class MakeCallWidgetPrivate
{
public:
    MakeCallWidgetPrivate(MakeCallWidget* tab, Communicator& communicator)
        : q(tab), searchModel(new ContactsSearchModel(communicator, tab))
    {
    }

    // Shows the page the search text and the rows call for.
    void setContactViewStack();
    // The list of the current page, when it is one of the two lists.
    ContactsListView* currentList() const;
    void fillContextMenu(ContactsListView* list);
    // The question before deleting; true for Yes.
    bool confirmDelete();

    MakeCallWidget* q;
    QToolButton* dialpadButton = nullptr;
    QLineEdit* searchField = nullptr;
    QToolButton* addButton = nullptr;
    QMenu* addMenu = nullptr;
    QWidget* header = nullptr;
    QMenu* contextMenu = nullptr;
    QStackedLayout* pages = nullptr;
    NoContactsWidget* noContacts = nullptr;
    ContactsListView* contactsView = nullptr;
    ContactsListView* searchView = nullptr;
    NumpadWidget* numpad = nullptr;
    ContactListFilter* contactsFilter = nullptr;
    ContactsSearchModel* searchModel;
    ContactListFilter* searchFilter = nullptr;
    QPushButton* callButton = nullptr;
    QTimer* searchTimer = nullptr;
};

void MakeCallWidgetPrivate::setContactViewStack()
{
    const QString text = searchField->text().trimmed();
    int wanted;
    if (!text.isEmpty())
        wanted = searchModel->rowCount() > 0 ? SEARCH_PAGE : NO_CONTACTS_PAGE;
    else
        wanted = contactsFilter->rowCount() > 0 ? CONTACTS_PAGE : NO_CONTACTS_PAGE;
    if (wanted == pages->currentIndex())
        return;
    pages->setCurrentIndex(wanted);
    callButton->setEnabled(false);
}

ContactsListView* MakeCallWidgetPrivate::currentList() const
{
    switch (pages->currentIndex())
    {
    case CONTACTS_PAGE:
        return contactsView;
    case SEARCH_PAGE:
        return searchView;
    default:
        return nullptr;
    }
}

void MakeCallWidgetPrivate::fillContextMenu(ContactsListView* list)
{
    const QModelIndex current = list->currentIndex();
    if (!current.isValid())
    {
        qWarning("Can't load menu for a view with no current index");
        return;
    }
    contextMenu->clear();
    const QString number = current.data(AbstractContactsModel::PreferredNumberRole).toString();
    QAction* call = contextMenu->addAction(MakeCallWidget::tr("Call"), q, &MakeCallWidget::makeCallTriggered);
    call->setEnabled(!number.isEmpty());
    contextMenu->setDefaultAction(call);
    if (!addButton->isHidden())
    {
        if (current.data(AbstractContactsModel::LocalContactRole).toBool())
        {
            contextMenu->addSeparator();
            contextMenu->addAction(MakeCallWidget::tr("Edit contact"), q,
                                   &MakeCallWidget::editActionTriggered);
            contextMenu->addAction(MakeCallWidget::tr("Delete contact"), q,
                                   &MakeCallWidget::deleteActionTriggered);
        }
        else if (current.data(AbstractContactsModel::UnsavedRole).toBool())
        {
            contextMenu->addSeparator();
            contextMenu->addAction(MakeCallWidget::tr("Add contact"), q,
                                   &MakeCallWidget::editActionTriggered);
        }
    }
    if (number.isEmpty())
        return;
    contextMenu->addSeparator();
    contextMenu->addAction(MakeCallWidget::tr("Copy number"), q, &MakeCallWidget::copySelectedNumber);
    if (q->extraContactMenuOptions)
        q->extraContactMenuOptions(number, contextMenu);
}

bool MakeCallWidgetPrivate::confirmDelete()
{
    return QMessageBox::question(q, MakeCallWidget::tr("Delete contact."),
                                 MakeCallWidget::tr("Are you sure?\nThis operation cannot be undone!"),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton) == QMessageBox::Yes;
}

MakeCallWidget::MakeCallWidget(bool showDialpadButton, bool showMakeCallButton, QWidget* parent)
    : TranslatableWidget(parent),
      d(new MakeCallWidgetPrivate(this, communicatorOf(QuillonApplication::instance())))
{
    d->header = new QWidget(this);
    d->header->setObjectName(QStringLiteral("optionsHeader"));
    d->dialpadButton = new QToolButton(d->header);
    d->dialpadButton->setObjectName(QStringLiteral("showDialpadButton"));
    d->dialpadButton->setCursor(Qt::PointingHandCursor);
    d->dialpadButton->setCheckable(true);

    d->searchField = new QLineEdit(d->header);
    d->searchField->setObjectName(QStringLiteral("searchLineEdit"));
    d->searchField->setProperty("qsysProductType", QStringLiteral("macos"));
    d->searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    d->searchField->setClearButtonEnabled(true);

    d->addButton = new QToolButton(d->header);
    d->addButton->setObjectName(QStringLiteral("addOptionsButton"));
    d->addButton->setCursor(Qt::PointingHandCursor);
    d->addButton->setText(QStringLiteral("+"));
    d->addButton->hide();
    d->addMenu = new QMenu(d->addButton);
    d->addMenu->setCursor(Qt::PointingHandCursor);
    d->addButton->setMenu(d->addMenu);
    d->addButton->setPopupMode(QToolButton::InstantPopup);

    auto* headerLayout = new QHBoxLayout(d->header);
    headerLayout->addWidget(d->dialpadButton, 0, Qt::AlignLeft | Qt::AlignBottom);
    headerLayout->addWidget(d->searchField, 1);
    headerLayout->addWidget(d->addButton, 0, Qt::AlignRight | Qt::AlignBottom);

    d->contextMenu = new QMenu(this);
    d->contextMenu->setCursor(Qt::PointingHandCursor);

    d->noContacts = new NoContactsWidget(this);
    d->noContacts->setObjectName(QStringLiteral("noContactsWidget"));
    d->contactsView = contactList(QStringLiteral("contactsView"), this);
    d->searchView = contactList(QStringLiteral("searchContactsView"), this);
    d->numpad = new NumpadWidget(this);
    d->numpad->setObjectName(QStringLiteral("numpadWidget"));
    d->numpad->layout()->setContentsMargins(0, 0, 0, 0);

    d->contactsFilter = new ContactListFilter(this);
    d->contactsFilter->setDynamicSortFilter(true);
    d->contactsFilter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    d->contactsFilter->setSortLocaleAware(true);
    d->contactsView->setModel(d->contactsFilter);

    d->searchModel->setAlwaysFindNumbers(true);
    d->searchFilter = new ContactListFilter(this);
    d->searchFilter->setSourceModel(d->searchModel);
    d->searchFilter->setSortRole(AbstractContactsModel::OrderStringRole);
    d->searchFilter->setDynamicSortFilter(true);
    d->searchFilter->setSortLocaleAware(true);
    d->searchFilter->sort(0, Qt::AscendingOrder);
    d->searchView->setModel(d->searchFilter);

    d->callButton = new QPushButton(this);
    d->callButton->setObjectName(QStringLiteral("makeCallButton"));
    d->callButton->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
    d->callButton->setCursor(Qt::PointingHandCursor);
    d->callButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    d->callButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    d->callButton->setAttribute(Qt::WA_MacShowFocusRect, false);
    d->callButton->setEnabled(false);

    d->searchTimer = new QTimer(this);
    d->searchTimer->setObjectName(QStringLiteral("searchTimer"));
    d->searchTimer->setSingleShot(true);
    d->searchTimer->setInterval(3 * QApplication::keyboardInputInterval());

    auto* deleteKey =
        new QShortcut(QKeySequence(Qt::Key_Delete), d->contactsView, nullptr, nullptr, Qt::WindowShortcut);

    d->pages = new QStackedLayout;
    d->pages->addWidget(d->noContacts);
    d->pages->addWidget(d->contactsView);
    d->pages->addWidget(d->searchView);
    d->pages->addWidget(d->numpad);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(d->header, 0, Qt::AlignTop);
    layout->addLayout(d->pages, 1);
    layout->addWidget(d->callButton);
    if (showMakeCallButton)
        headerLayout->setContentsMargins(0, 0, 0, 0);
    else
        layout->setSpacing(0);
    d->searchField->installEventFilter(this);
    d->contactsView->installEventFilter(this);
    d->searchView->installEventFilter(this);

    loadText();

    connect(d->dialpadButton, &QToolButton::toggled, this, &MakeCallWidget::showDialpad);
    connect(d->searchField, &QLineEdit::textEdited, d->searchTimer, QOverload<>::of(&QTimer::start));
    connect(d->searchTimer, &QTimer::timeout, this, &MakeCallWidget::doSearch);
    for (ContactListFilter* filter : {d->contactsFilter, d->searchFilter})
    {
        connect(filter, &QAbstractItemModel::rowsInserted, this, &MakeCallWidget::contactListChanged);
        connect(filter, &QAbstractItemModel::rowsRemoved, this, &MakeCallWidget::contactListChanged);
        connect(filter, &QAbstractItemModel::modelReset, this, &MakeCallWidget::contactListReset);
    }
    for (ContactsListView* list : {d->contactsView, d->searchView})
    {
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &MakeCallWidget::selectionChanged);
        connect(list, &QAbstractItemView::activated, this, &MakeCallWidget::contactActivated);
        connect(list, &QWidget::customContextMenuRequested, this,
                &MakeCallWidget::contactContextMenuRequested);
    }
    connect(d->numpad, &NumpadWidget::dialpadTextChanged, this, &MakeCallWidget::dialpadTextChanged);
    connect(d->numpad, &NumpadWidget::makeCall, this, &MakeCallWidget::dialpadMakeCall);
    connect(d->callButton, &QPushButton::clicked, this, &MakeCallWidget::makeCall);
    connect(deleteKey, &QShortcut::activated, this, &MakeCallWidget::deleteActionTriggered);

    d->dialpadButton->setVisible(showDialpadButton);
    d->callButton->setVisible(showMakeCallButton);
}

MakeCallWidget::~MakeCallWidget()
{
    delete d;
}

void MakeCallWidget::setContactsModel(AbstractContactsModel* model)
{
    d->contactsFilter->setSourceModel(model);
    if (model != nullptr)
        d->addButton->setVisible(model->supportsLocalContacts());
}

CLContactPhoneNumber MakeCallWidget::phoneNumber(CLContact* contact) const
{
    if (d->pages->currentIndex() == DIALPAD_PAGE)
    {
        CLContactPhoneNumber number;
        number.setValue(CLContactPhoneNumber::FieldNumber, d->numpad->dialpadText());
        return number;
    }
    const ContactsListView* list = d->currentList();
    if (list == nullptr || !list->selectionModel()->hasSelection())
        return CLContactPhoneNumber();
    const QModelIndex selected = list->selectionModel()->selection().first().topLeft();
    const CLContact row = selected.data(AbstractContactsModel::ContactRole).value<CLContact>();
    if (contact != nullptr)
    {
        if (row.id().isValid())
            *contact = row;
        else
            contact->clearDetails();
    }
    return CLContactPhoneNumber::preferredVoiceNumber(row);
}

void MakeCallWidget::clear()
{
    d->dialpadButton->setChecked(false);
    d->searchField->clear();
    doSearch();
    d->contactsView->selectionModel()->clear();
    d->searchField->setFocus();
}

void MakeCallWidget::lyncSearchAndCall(const QString& text)
{
    d->searchField->setText(text);
    doSearch();
}

void MakeCallWidget::loadText()
{
    d->dialpadButton->setToolTip(tr("Show/Hide dialpad"));
    d->searchField->setPlaceholderText(tr("Search contacts..."));
    d->addButton->setToolTip(tr("Contacts..."));
    d->callButton->setText(tr("Call"));
    d->addMenu->clear();
    d->addMenu->addAction(tr("Add contact"), this, &MakeCallWidget::addActionTriggered);
    d->addMenu->addAction(tr("Import contacts from CSV"), this, &MakeCallWidget::importActionTriggered);
}

bool MakeCallWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Return and Enter in a list reach the list, which reports them as activated.
    if (event->type() == QEvent::KeyPress && watched == d->searchField &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !d->searchField->text().isEmpty())
    {
        d->searchField->clear();
        doSearch();
        return true;
    }
    return TranslatableWidget::eventFilter(watched, event);
}

void MakeCallWidget::showDialpad(bool show)
{
    if (show)
    {
        d->contactsView->selectionModel()->clear();
        d->searchView->selectionModel()->clear();
        d->pages->setCurrentIndex(DIALPAD_PAGE);
        return;
    }
    d->numpad->clear();
    d->setContactViewStack();
}

void MakeCallWidget::addActionTriggered()
{
    clear();
    auto* editor = new ContactEditorWidget(this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
}

void MakeCallWidget::importActionTriggered()
{
    clear();
    auto* import = new CsvImportWidget(this);
    import->setAttribute(Qt::WA_DeleteOnClose);
    import->show();
}

void MakeCallWidget::editActionTriggered()
{
    const ContactsListView* list = d->currentList();
    if (list == nullptr)
    {
        qWarning("Edit contact failed: invalid state");
        return;
    }
    const QModelIndex current = list->currentIndex();
    if (!current.isValid())
    {
        qWarning("Edit contact failed: invalid index");
        return;
    }
    auto* editor = new ContactEditorWidget(this);
    editor->setContact(current.data(AbstractContactsModel::ContactRole).value<CLContact>());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
}

void MakeCallWidget::deleteActionTriggered()
{
    const ContactsListView* list = d->currentList();
    if (list == nullptr)
    {
        qWarning("Delete contact failed: invalid state");
        return;
    }
    const QModelIndex current = list->currentIndex();
    if (!current.isValid())
    {
        qWarning("Delete contact failed: invalid index");
        return;
    }
    if (!current.data(AbstractContactsModel::LocalContactRole).toBool() || !d->confirmDelete())
        return;
    // The row goes when the contacts service reports the deletion.
    if (!list->model()->removeRows(current.row(), 1))
        qWarning("Delete contact failed");
}

void MakeCallWidget::doSearch()
{
    const QString text = d->searchField->text();
    const QString trimmed = text.trimmed();
    d->searchModel->search(trimmed);
    d->noContacts->searchTextChanged(text);
    if (!trimmed.isEmpty())
    {
        // The page follows when the results arrive.
        d->dialpadButton->setChecked(false);
        d->contactsView->selectionModel()->clear();
        return;
    }
    d->searchView->selectionModel()->clear();
    d->setContactViewStack();
}

void MakeCallWidget::dialpadTextChanged(const QString& text)
{
    if (text.isEmpty())
    {
        d->callButton->setEnabled(false);
        return;
    }
    d->searchField->clear();
    d->callButton->setEnabled(d->pages->currentIndex() == DIALPAD_PAGE);
}

void MakeCallWidget::selectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    if (selected.isEmpty())
    {
        d->callButton->setEnabled(false);
        return;
    }
    const QString number =
        selected.first().topLeft().data(AbstractContactsModel::PreferredNumberRole).toString();
    const int page = d->pages->currentIndex();
    d->callButton->setEnabled((page == CONTACTS_PAGE || page == SEARCH_PAGE) && !number.isEmpty());
}

void MakeCallWidget::contactActivated(const QModelIndex& index)
{
    // Any number, even an empty one; an empty contact answers none.
    if (index.data(AbstractContactsModel::PreferredNumberRole).isValid())
        emit makeCallTriggered();
}

void MakeCallWidget::makeCall()
{
    emit makeCallTriggered();
}

void MakeCallWidget::dialpadMakeCall()
{
    if (d->pages->currentIndex() == DIALPAD_PAGE)
        emit makeCallTriggered();
}

void MakeCallWidget::copySelectedNumber()
{
    const ContactsListView* list = d->currentList();
    if (list == nullptr)
    {
        qWarning("Copy number failed: invalid state");
        return;
    }
    const QModelIndex current = list->currentIndex();
    if (!current.isValid())
    {
        qWarning("Copy selected number: invalid index");
        return;
    }
    const QString number = current.data(AbstractContactsModel::PreferredNumberRole).toString();
    if (number.isEmpty())
    {
        qWarning("No valid call number to copy");
        return;
    }
    QGuiApplication::clipboard()->setText(number, QClipboard::Clipboard);
}

void MakeCallWidget::contactListChanged(const QModelIndex&, int, int)
{
    if (d->pages->currentIndex() != DIALPAD_PAGE)
        d->setContactViewStack();
}

void MakeCallWidget::contactListReset()
{
    if (d->pages->currentIndex() != DIALPAD_PAGE)
        d->setContactViewStack();
}

void MakeCallWidget::contactContextMenuRequested(const QPoint& pos)
{
    auto* list = qobject_cast<ContactsListView*>(sender());
    if (list == nullptr || !list->indexAt(pos).isValid())
        return;
    list->setFocus();
    d->fillContextMenu(list);
    d->contextMenu->popup(list->viewport()->mapToGlobal(pos));
}
