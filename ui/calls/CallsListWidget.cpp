#include "CallsListWidget.h"

#include "AbstractContactsModel.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallsController.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ContactEditorWidget.h"
#include "ContactListDelegate.h"
#include "ContactsListView.h"
#include "NumpadWidget.h"
#include "PushButton.h"
#include "QuillonApplication.h"
#include "RecentCallsModel.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

const int seenAfterMilliseconds = 1500;

enum SpeedDial
{
    SPEED_DIAL_VOICEMAIL = 0,
    SPEED_DIAL_MY_CALL_PICKUP = 1,
    SPEED_DIAL_GROUP_CALL_PICKUP = 2,
};

struct FilterTab
{
    const char* text;
    int mask;
};

const FilterTab filterTabs[] = {
    {QT_TRANSLATE_NOOP("CallsListWidget", "All calls"), 0},
    {QT_TRANSLATE_NOOP("CallsListWidget", "Missed"), RecentCallsModel::CALL_MISSED},
    {QT_TRANSLATE_NOOP("CallsListWidget", "Received"), RecentCallsModel::CALL_RECEIVED},
    {QT_TRANSLATE_NOOP("CallsListWidget", "Outgoing"), RecentCallsModel::CALL_MADE},
};

QuillonApplication& application()
{
    QuillonApplication* app = QuillonApplication::instance();
    if (app == nullptr || app->communicator() == nullptr)
        qFatal("The calls tab needs the application object");
    return *app;
}

} // namespace

// The history rows of one call-type mask that match the search in their number, their date and
// time text or their name, in the model's order.
class RecentCallsFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    int callTypeMask() const { return m_callTypeMask; }
    void setCallTypeMask(int mask)
    {
        m_callTypeMask = mask;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override
    {
        const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
        if (!row.isValid())
            return false;
        if (m_callTypeMask != 0 && (row.data(RecentCallsModel::CallTypeRole).toInt() & m_callTypeMask) == 0)
            return false;
        const QRegExp expression = filterRegExp();
        for (int role : {int(RecentCallsModel::NumberRole), int(RecentCallsModel::DateTimeTextRole)})
        {
            const QString text = row.data(role).toString();
            if (!text.isEmpty() && text.contains(expression))
                return true;
        }
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    }

private:
    int m_callTypeMask = 0;
};

class CallsListWidgetPrivate
{
public:
    explicit CallsListWidgetPrivate(CallsListWidget* tab) : q(tab), app(application()) {}

    // Starts the wait after which the unseen missed calls count as seen, when the list shows them.
    void markSeenLater();
    QString property(Properties::Property id) const
    {
        return app.communicator()->Configuration()->getString(id, QString(), nullptr);
    }
    RecentCallsModel& model() const { return *app.callsController()->recentCallsModel(); }
    QModelIndex currentRow() const { return list->currentIndex(); }

    CallsListWidget* q;
    QuillonApplication& app;
    QLineEdit* searchField = nullptr;
    QToolButton* dialpadButton = nullptr;
    PushButton* voicemailButton = nullptr;
    QMenu* contextMenu = nullptr;
    QWidget* numpadPopup = nullptr;
    NumpadWidget* numpad = nullptr;
    QPushButton* callButton = nullptr;
    QToolButton* pickupButton = nullptr;
    QAction* myCallPickup = nullptr;
    QAction* groupCallPickup = nullptr;
    QButtonGroup* tabGroup = nullptr;
    RecentCallsFilter* filter = nullptr;
    ContactsListView* list = nullptr;
    QTimer* seenTimer = nullptr;
};

void CallsListWidgetPrivate::markSeenLater()
{
    if (model().unreadMissedCalls() == 0)
        return;
    const int mask = filter->callTypeMask();
    if (mask == 0 || (mask & RecentCallsModel::CALL_MISSED) != 0)
        seenTimer->start();
    else
        seenTimer->stop();
}

CallsListWidget::CallsListWidget(QWidget* parent)
    : TranslatableWidget(parent), d(new CallsListWidgetPrivate(this))
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("optionsHeader"));

    d->searchField = new QLineEdit(header);
    d->searchField->setObjectName(QStringLiteral("searchLineEdit"));
    d->searchField->setProperty("qsysProductType", QStringLiteral("macos"));
    d->searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    d->searchField->setClearButtonEnabled(true);
    d->searchField->setMaxLength(32);
    d->searchField->setSizePolicy(QSizePolicy::Expanding, d->searchField->sizePolicy().verticalPolicy());
    d->searchField->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    d->searchField->installEventFilter(this);

    d->dialpadButton = new QToolButton(d->searchField);
    d->dialpadButton->setObjectName(QStringLiteral("showDialpadButton"));
    d->dialpadButton->setCursor(Qt::PointingHandCursor);
    d->dialpadButton->setText(QStringLiteral("#"));
    d->dialpadButton->setFocusPolicy(Qt::NoFocus);
    d->dialpadButton->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    auto* searchLayout = new QHBoxLayout(d->searchField);
    searchLayout->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0, 3, 0);
    searchLayout->addStretch();
    searchLayout->addWidget(d->dialpadButton, 0, Qt::AlignRight | Qt::AlignVCenter);

    d->pickupButton = new QToolButton(header);
    d->pickupButton->setObjectName(QStringLiteral("pickupMenuButton"));
    d->pickupButton->setCursor(Qt::PointingHandCursor);
    auto* pickupMenu = new QMenu(d->pickupButton);
    pickupMenu->setCursor(Qt::PointingHandCursor);
    d->myCallPickup = pickupMenu->addAction(QString());
    d->groupCallPickup = pickupMenu->addAction(QString());
    d->pickupButton->setMenu(pickupMenu);
    d->pickupButton->setPopupMode(QToolButton::InstantPopup);

    d->voicemailButton = new PushButton(header);
    d->voicemailButton->setObjectName(QStringLiteral("callVoicemailButton"));
    d->voicemailButton->setCursor(Qt::PointingHandCursor);
    d->voicemailButton->setText(QStringLiteral("VM"));

    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setSpacing(0);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(9, 9, 0, style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
    searchRow->addWidget(d->searchField, 1);
    searchRow->addWidget(d->pickupButton, 0, Qt::AlignRight | Qt::AlignBottom);
    auto* voicemailRow = new QHBoxLayout;
    voicemailRow->setContentsMargins(0, 5, 5, 0);
    voicemailRow->addWidget(d->voicemailButton, 0, Qt::AlignRight | Qt::AlignBottom);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addLayout(searchRow, 1);
    headerLayout->addLayout(voicemailRow);

    auto* tabs = new QWidget(this);
    auto* tabsLayout = new QHBoxLayout(tabs);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    tabsLayout->setSpacing(0);
    d->tabGroup = new QButtonGroup(this);
    d->tabGroup->setExclusive(true);
    for (int id = 0; id < int(std::size(filterTabs)); ++id)
    {
        auto* button = new QToolButton(tabs);
        button->setObjectName(QStringLiteral("tabButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setCheckable(true);
        button->setChecked(id == 0);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        d->tabGroup->addButton(button, id);
        tabsLayout->addWidget(button);
    }

    d->filter = new RecentCallsFilter(this);
    d->filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    d->filter->setSourceModel(&d->model());

    d->list = new ContactsListView(this);
    d->list->setObjectName(QStringLiteral("callsView"));
    d->list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->list->setContextMenuPolicy(Qt::CustomContextMenu);
    ContactListDelegate* delegate = d->list->contactListDelegate();
    delegate->setAvatarRole(AbstractContactsModel::AvatarRole);
    delegate->setPreferredNumberRole(RecentCallsModel::DateTimeTextRole);
    delegate->setTypeDecorationRole(Qt::DecorationRole);
    d->list->setModel(d->filter);
    d->list->installEventFilter(this);

    d->contextMenu = new QMenu(this);
    d->contextMenu->setCursor(Qt::PointingHandCursor);

    d->numpadPopup = new QWidget(this, Qt::Popup);
    d->numpadPopup->setObjectName(QStringLiteral("numpadPopup"));
    d->numpadPopup->installEventFilter(this);
    d->numpad = new NumpadWidget(d->numpadPopup);
    d->numpad->layout()->setContentsMargins(0, 0, 0, 0);
    d->callButton = new QPushButton(d->numpadPopup);
    d->callButton->setObjectName(QStringLiteral("callButton"));
    d->callButton->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
    d->callButton->setEnabled(false);
    auto* popupLayout = new QVBoxLayout(d->numpadPopup);
    popupLayout->addWidget(d->numpad);
    popupLayout->addWidget(d->callButton, 0, Qt::AlignBottom);
    d->numpadPopup->setFocusProxy(d->numpad);

    d->seenTimer = new QTimer(this);
    d->seenTimer->setObjectName(QStringLiteral("seenTimer"));
    d->seenTimer->setSingleShot(true);
    d->seenTimer->setInterval(seenAfterMilliseconds);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(header, 0, Qt::AlignTop);
    layout->addWidget(tabs);
    layout->addWidget(d->list, 1);

    loadText();

    connect(&d->model(), &RecentCallsModel::unreadMissedCallsChanged, this,
            &CallsListWidget::onUnreadMissedCallsChanged);
    connect(d->seenTimer, &QTimer::timeout, &d->model(), &RecentCallsModel::resetUnreadMissedCalls);
    connect(d->dialpadButton, &QToolButton::clicked, this, &CallsListWidget::onShowNumpadPressed);
    connect(d->voicemailButton, &QToolButton::clicked, this,
            [this] { onSpeedDialTriggered(SPEED_DIAL_VOICEMAIL); });
    connect(d->myCallPickup, &QAction::triggered, this,
            [this] { onSpeedDialTriggered(SPEED_DIAL_MY_CALL_PICKUP); });
    connect(d->groupCallPickup, &QAction::triggered, this,
            [this] { onSpeedDialTriggered(SPEED_DIAL_GROUP_CALL_PICKUP); });
    connect(d->tabGroup, &QButtonGroup::idClicked, this,
            [this](int id) { callsTypeFilterChanged(filterTabs[id].mask); });
    connect(d->searchField, &QLineEdit::textChanged, this, &CallsListWidget::onSearchTextChanged);
    connect(d->list, &QWidget::customContextMenuRequested, this,
            &CallsListWidget::listItemContextMenuRequested);
    connect(d->list, &QAbstractItemView::activated, this, &CallsListWidget::listItemActivated);
    connect(d->numpad, &NumpadWidget::makeCall, this, &CallsListWidget::onNumpadCallTriggered);
    connect(d->callButton, &QPushButton::clicked, this, &CallsListWidget::onNumpadCallTriggered);
    connect(d->numpad, &NumpadWidget::dialpadTextChanged, this, &CallsListWidget::onNumpadTextChanged);
    connect(&d->app, &QuillonApplication::messageWaitingIndication, this,
            &CallsListWidget::onMessageWaitingIndication);
}

CallsListWidget::~CallsListWidget()
{
    delete d;
}

CLContactPhoneNumber CallsListWidget::phoneNumber(CLContact* contact) const
{
    const QModelIndexList selected = d->list->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return CLContactPhoneNumber();
    const QModelIndex row = selected.first();
    const CLContact rowContact = row.data(AbstractContactsModel::ContactRole).value<CLContact>();
    if (rowContact.isEmpty())
    {
        CLContactPhoneNumber number;
        number.setValue(CLContactPhoneNumber::FieldNumber, row.data(RecentCallsModel::NumberRole).toString());
        return number;
    }
    if (contact != nullptr)
        *contact = rowContact;
    return CLContactPhoneNumber::preferredVoiceNumber(rowContact);
}

bool CallsListWidget::userAttentionRequired() const
{
    return d->voicemailButton->customState() != 0;
}

void CallsListWidget::loadText()
{
    d->searchField->setPlaceholderText(tr("Search calls..."));
    d->dialpadButton->setToolTip(tr("Show dialpad"));
    d->voicemailButton->setToolTip(d->voicemailButton->customState() != 0
                                       ? tr("Call voicemail (new messages waiting)")
                                       : tr("Call voicemail"));
    d->callButton->setText(tr("Call"));
    d->myCallPickup->setText(tr("My Call Pickup"));
    d->myCallPickup->setVisible(!d->property(Properties::CM_PROP_FAC_PICKUP_MY_CALL).isEmpty());
    d->groupCallPickup->setText(tr("Group Call Pickup"));
    d->groupCallPickup->setVisible(!d->property(Properties::CM_PROP_FAC_PICKUP_GROUP_CALL).isEmpty());
    d->pickupButton->setVisible(d->myCallPickup->isVisible() || d->groupCallPickup->isVisible());
    for (int id = 0; id < int(std::size(filterTabs)); ++id)
        d->tabGroup->button(id)->setText(tr(filterTabs[id].text));
}

bool CallsListWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == d->numpadPopup && event->type() == QEvent::Hide)
        d->dialpadButton->setDown(false);
    else if (watched == d->searchField && event->type() == QEvent::FocusIn)
        d->markSeenLater();
    else if (event->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == d->searchField && key == Qt::Key_Escape && !d->searchField->text().isEmpty())
        {
            d->searchField->clear();
            return true;
        }
        if (watched == d->list && (key == Qt::Key_Return || key == Qt::Key_Enter) &&
            d->currentRow().isValid())
        {
            listItemActivated(d->currentRow());
            return true;
        }
    }
    return TranslatableWidget::eventFilter(watched, event);
}

void CallsListWidget::showEvent(QShowEvent* event)
{
    TranslatableWidget::showEvent(event);
    d->markSeenLater();
    d->searchField->setFocus();
}

void CallsListWidget::hideEvent(QHideEvent* event)
{
    d->seenTimer->stop();
    TranslatableWidget::hideEvent(event);
}

void CallsListWidget::onMessageWaitingIndication(bool hasMessagesWaiting)
{
    const int state = hasMessagesWaiting ? -1 : 0;
    if (d->voicemailButton->customState() == state)
        return;
    d->voicemailButton->setCustomState(state);
    loadText();
    emit userAttentionRequiredChanged(hasMessagesWaiting);
}

void CallsListWidget::callsTypeFilterChanged(int callTypeMask)
{
    if (callTypeMask != d->filter->callTypeMask())
        d->filter->setCallTypeMask(callTypeMask);
    for (QAbstractButton* button : d->tabGroup->buttons())
    {
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    d->markSeenLater();
    d->searchField->setFocus();
}

void CallsListWidget::onCallVoicemailPressed()
{
    ConfigurationManager& configuration = *d->app.communicator()->Configuration();
    if (configuration.getBool(Properties::CM_PROP_MISC_VOICEMAIL_EMULATE_SUBSCRIPTION, true, nullptr))
    {
        configuration.SetPropertyValue(Properties::CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES, 0, true);
        d->voicemailButton->setCustomState(0);
        loadText();
        emit userAttentionRequiredChanged(false);
    }
    const QString number = d->property(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER);
    if (!number.isEmpty())
        emit phoneNumberDialed(number);
}

void CallsListWidget::onShowNumpadPressed()
{
    const QSize size = d->numpadPopup->sizeHint();
    const QRect button(d->dialpadButton->mapToGlobal(QPoint(0, 0)), d->dialpadButton->size());
    const QScreen* screen = QGuiApplication::screenAt(button.center());
    if (screen == nullptr)
        screen = d->dialpadButton->screen();
    const QRect area = screen->geometry();
    QPoint topLeft = button.bottomLeft() + QPoint(0, 1);
    if (button.center().x() > area.center().x())
        topLeft.setX(button.right() + 1 - size.width());
    if (button.center().y() > area.center().y())
        topLeft.setY(button.top() - size.height());
    d->numpadPopup->setGeometry(QRect(topLeft, size));
    d->dialpadButton->setDown(true);
    d->numpadPopup->show();
    d->numpadPopup->raise();
    d->numpadPopup->activateWindow();
    d->numpadPopup->setFocus();
}

void CallsListWidget::onSpeedDialTriggered(int id)
{
    switch (id)
    {
    case SPEED_DIAL_VOICEMAIL:
        onCallVoicemailPressed();
        break;
    case SPEED_DIAL_MY_CALL_PICKUP:
    case SPEED_DIAL_GROUP_CALL_PICKUP:
    {
        const QString code =
            d->property(id == SPEED_DIAL_MY_CALL_PICKUP ? Properties::CM_PROP_FAC_PICKUP_MY_CALL
                                                        : Properties::CM_PROP_FAC_PICKUP_GROUP_CALL);
        if (!code.isEmpty())
            emit phoneNumberDialed(code);
        break;
    }
    default:
        break;
    }
}

void CallsListWidget::onSearchTextChanged(const QString& text)
{
    d->dialpadButton->setVisible(text.isEmpty());
    d->filter->setFilterFixedString(text.trimmed());
}

void CallsListWidget::onNumpadTextChanged(const QString& text)
{
    d->callButton->setEnabled(!text.isEmpty());
}

void CallsListWidget::onNumpadCallTriggered()
{
    const QString number = d->numpad->dialpadText();
    if (number.isEmpty())
        return;
    d->numpadPopup->hide();
    d->numpad->clear();
    emit phoneNumberDialed(number);
}

void CallsListWidget::listItemActivated(const QModelIndex& index)
{
    if (index.data(RecentCallsModel::NumberRole).isValid())
        emit makeCallTriggered();
}

void CallsListWidget::listItemContextMenuRequested(const QPoint& pos)
{
    if (!d->list->indexAt(pos).isValid())
        return;
    d->list->setFocus();
    const QModelIndex current = d->currentRow();
    if (!current.isValid())
    {
        qWarning("Can't load menu for a view with no current index");
        return;
    }
    d->contextMenu->clear();
    const QString number = current.data(RecentCallsModel::NumberRole).toString();
    QAction* call = d->contextMenu->addAction(tr("Call"), this, &CallsListWidget::makeCallTriggered);
    call->setEnabled(!number.isEmpty());
    d->contextMenu->setDefaultAction(call);
    if (!number.isEmpty())
    {
        const AddressBookModel* contacts = d->app.addressBookController()->addressBookModel();
        if (contacts != nullptr && contacts->supportsLocalContacts() &&
            !current.data(AbstractContactsModel::CorporateContactRole).toBool())
        {
            const CLContact contact = d->model().remoteParty(d->filter->mapToSource(current));
            d->contextMenu->addAction(contact.id().isValid() ? tr("Edit contact") : tr("Create contact"),
                                      this, &CallsListWidget::saveSelectedContact);
        }
        d->contextMenu->addSeparator();
        d->contextMenu->addAction(tr("Copy number"), this, &CallsListWidget::copySelectedNumber);
    }
    d->contextMenu->popup(d->list->viewport()->mapToGlobal(pos));
}

void CallsListWidget::makeCall()
{
    emit makeCallTriggered();
}

void CallsListWidget::copySelectedNumber()
{
    const QModelIndex current = d->currentRow();
    if (!current.isValid())
    {
        qWarning("Copy selected number: invalid index");
        return;
    }
    const QString number = current.data(RecentCallsModel::NumberRole).toString();
    if (number.isEmpty())
    {
        qWarning("No valid call number to copy");
        return;
    }
    QGuiApplication::clipboard()->setText(number, QClipboard::Clipboard);
}

void CallsListWidget::saveSelectedContact()
{
    const QModelIndex current = d->currentRow();
    if (!current.isValid())
    {
        qWarning("Save selected number: invalid index");
        return;
    }
    CLContact contact = current.data(AbstractContactsModel::ContactRole).value<CLContact>();
    if (!contact.id().isValid())
    {
        contact = CLContact();
        CLContactPhoneNumber phone;
        phone.setValue(CLContactPhoneNumber::FieldNumber,
                       current.data(RecentCallsModel::NumberRole).toString());
        contact.saveDetail(&phone);
        contact.setPreferredDetail(phone, QStringLiteral("voiceCall"));
    }
    auto* editor = new ContactEditorWidget(this);
    editor->setContact(contact);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
}

void CallsListWidget::onUnreadMissedCallsChanged(uint count)
{
    emit userAttentionRequiredChanged(count != 0 || userAttentionRequired());
}
