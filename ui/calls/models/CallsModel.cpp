#include "CallsModel.h"

#include "AddressBookModel.h"
#include "CallEvents.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ConfigurationManager.h"
#include "ContactOperations.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "SessionManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

constexpr int kDefaultDndStateTimeoutMs = 35000;
constexpr int kDefaultMostCalls = 4;
constexpr int kDndValueMask = 0x7f;

// One current call.
struct CallRow
{
    CallsModel::CallDirection direction = CallsModel::CALL_DIRECTION_UNKNOWN;
    CallsModel::CallState state = CallsModel::CALL_STATE_NULL;
    // Empty until the calls services have reported the call.
    CLString callId;
    // Empty, or with an invalid id, when the call has no match in the address book.
    CLContact contact;
    QString remoteDisplayName;
    CLContactPhoneNumber phone;
    QMap<QString, QVariant> userData;
    // The user hung up before the call id was known: the call ends as soon as it is.
    bool hangupRequested = false;

    QString number() const { return phone.value(CLContactPhoneNumber::FieldNumber); }
};

CLContactPhoneNumber phoneWithNumber(const QString& number)
{
    CLContactPhoneNumber phone;
    phone.setValue(CLContactPhoneNumber::FieldNumber, number);
    return phone;
}

// The row state of a live call's state and media status.
CallsModel::CallState rowState(int state, int media)
{
    const bool held = media == ActiveCallInfo::MEDIA_HELD || media == 4;
    switch (state)
    {
    case 2:
    case ActiveCallInfo::STATE_CONNECTING:
        return CallsModel::CALL_STATE_CONNECTING;
    case ActiveCallInfo::STATE_CONNECTED:
        return held ? CallsModel::CALL_STATE_HOLD : CallsModel::CALL_STATE_CONNECTED;
    case ActiveCallInfo::STATE_CONFERENCE:
        if (held)
            return CallsModel::CALL_STATE_HOLD_IN_CONFERENCE;
        return media == ActiveCallInfo::MEDIA_ACTIVE ? CallsModel::CALL_STATE_IN_CONFERENCE
                                                     : CallsModel::CALL_STATE_CONNECTED;
    case ActiveCallInfo::STATE_ENDED:
        return CallsModel::CALL_STATE_DISCONNECTED;
    default:
        return CallsModel::CALL_STATE_NULL;
    }
}

bool hasValidId(const CLContact& contact)
{
    return contact.id().isValid();
}

void forgetMatch(CLContact& contact)
{
    contact.setId(CLContactId());
}

} // namespace

class CallsModelPrivate : public EventListener
{
public:
    CallsModelPrivate(Communicator* communicator, AddressBookModel* addressBook, CallsModel* q)
        : communicator(communicator), addressBook(addressBook), q(q)
    {
    }

    void OnEvent(const CommunicatorEvent& event) override;
    void onActiveCallEvent(const CommunicatorEvent& event);
    void onIncomingCallEvent(const CommunicatorEvent& event);
    void onDoNotDisturbEvent(const CommunicatorEvent& event);

    CallsOperations& calls() const { return communicator->CallsAndQueues(); }
    CallRow* row(const QModelIndex& index) const;
    int rowOf(const void* address) const;
    int firstRowWithCallId(const CLString& callId) const;
    void appendRow(std::unique_ptr<CallRow> call);
    // Removes the row as ended: its state is "disconnected" while the views hear of the removal.
    void removeRow(int row);
    void removeAllRows();
    void changed(int row);
    // The contact the address book has for the number; an empty one while a search still runs.
    CLContact contactFor(const QString& number);
    // The address book's copy of a contact it lists; otherwise the contact with its display name
    // and avatar made as the address book makes them.
    CLContact completed(CLContact contact) const;
    // After the address book was read anew: a call whose contact it no longer lists loses the
    // match, and every unmatched call is checked against all of its contacts.
    void contactsReset();
    // Takes the address-book contact for the call row when one of its numbers is the call's.
    void recheck(const CLContact& contact, int row);
    void setDndState(int state);
    QString stateText(const CallRow& call) const;

    Communicator* communicator;
    AddressBookModel* addressBook;
    CallsModel* q;
    std::vector<std::unique_ptr<CallRow>> rows;
    int dndState = CallsModel::DND_UNKNOWN;
    QTimer* dndTimer = nullptr;
    bool demo = false;
    // The contact searches still running; deleted with the model.
    QSet<ContactAsyncRequest*> searches;
};

CallRow* CallsModelPrivate::row(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != q || index.row() < 0 || index.row() >= int(rows.size()))
        return nullptr;
    return rows[size_t(index.row())].get();
}

int CallsModelPrivate::rowOf(const void* address) const
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (rows[i].get() == address)
            return int(i);
    }
    return -1;
}

int CallsModelPrivate::firstRowWithCallId(const CLString& callId) const
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (rows[i]->callId == callId)
            return int(i);
    }
    return -1;
}

void CallsModelPrivate::appendRow(std::unique_ptr<CallRow> call)
{
    const int at = int(rows.size());
    q->beginInsertRows(QModelIndex(), at, at);
    rows.push_back(std::move(call));
    q->endInsertRows();
    if (rows.size() == 1)
        emit q->lyncBusyChanged(true);
}

void CallsModelPrivate::removeRow(int row)
{
    rows[size_t(row)]->state = CallsModel::CALL_STATE_DISCONNECTED;
    changed(row);
    q->beginRemoveRows(QModelIndex(), row, row);
    rows.erase(rows.begin() + row);
    q->endRemoveRows();
    if (rows.empty())
        emit q->lyncBusyChanged(false);
}

void CallsModelPrivate::removeAllRows()
{
    if (rows.empty())
        return;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        rows[i]->state = CallsModel::CALL_STATE_DISCONNECTED;
        changed(int(i));
    }
    q->beginRemoveRows(QModelIndex(), 0, int(rows.size()) - 1);
    rows.clear();
    q->endRemoveRows();
    emit q->lyncBusyChanged(false);
}

void CallsModelPrivate::changed(int row)
{
    const QModelIndex index = q->index(row, 0);
    emit q->dataChanged(index, index, {});
}

void CallsModelPrivate::OnEvent(const CommunicatorEvent& event)
{
    const CommunicatorEventType& type = event.GetType();
    if (type == ActiveCallEvent::EventType)
        onActiveCallEvent(event);
    else if (type == IncomingCallEvent::EventType)
        onIncomingCallEvent(event);
    else if (type == DoNotDisturbEvent::EventType)
        onDoNotDisturbEvent(event);
    else if (type == CallsForwardingEvent::EventType)
        emit q->cfwSettingsChanged();
    else if (type == CommunicatorStateChangedEvent::EventType &&
             CommunicatorStateChangedEvent::GetState(event) == Communicator::COMMUNICATOR_STOPPING)
        // The calls services drop their calls at the logout without announcing their end.
        removeAllRows();
}

void CallsModelPrivate::onActiveCallEvent(const CommunicatorEvent& event)
{
    const ActiveCallInfo& info = ActiveCallEvent::GetInfo(event);
    const CLString& callId = info.GetId();
    const CallsModel::CallState state = rowState(info.GetState(), info.GetMediaStatus());
    switch (ActiveCallEvent::GetCause(event))
    {
    case ActiveCallEvent::CAUSE_NEW:
    {
        int found = -1;
        if (const void* userData = calls().GetCallUserData(callId))
        {
            found = rowOf(userData);
        }
        else
        {
            found = firstRowWithCallId(callId);
            if (found < 0)
                found = firstRowWithCallId(CLString());
        }
        if (found >= 0)
        {
            CallRow& call = *rows[size_t(found)];
            call.callId = callId;
            call.state = state;
            changed(found);
            if (call.hangupRequested)
            {
                call.hangupRequested = false;
                calls().HangUpCall(callId);
            }
            return;
        }
        auto call = std::make_unique<CallRow>();
        call->direction = CallsModel::CALL_DIRECTION_OUTGOING;
        call->state = state;
        call->callId = callId;
        const QString remote = info.GetRemotePeer().ToQStringExact();
        call->contact = contactFor(remote);
        call->remoteDisplayName = info.GetRemoteDisplayName().ToQStringExact();
        call->phone = phoneWithNumber(remote);
        appendRow(std::move(call));
        emit q->spontaneousCallAdded(q->index(int(rows.size()) - 1, 0));
        return;
    }
    case ActiveCallEvent::CAUSE_CHANGED:
    {
        const int found = firstRowWithCallId(callId);
        if (found < 0)
            return;
        rows[size_t(found)]->state = state;
        changed(found);
        return;
    }
    case ActiveCallEvent::CAUSE_ENDED:
    {
        const int found = firstRowWithCallId(callId);
        if (found < 0)
            return;
        q->beginRemoveRows(QModelIndex(), found, found);
        rows.erase(rows.begin() + found);
        q->endRemoveRows();
        if (rows.empty())
            emit q->lyncBusyChanged(false);
        return;
    }
    default:
        return;
    }
}

void CallsModelPrivate::onIncomingCallEvent(const CommunicatorEvent& event)
{
    const IncomingCallInfo& info = IncomingCallEvent::GetInfo(event);
    switch (IncomingCallEvent::GetCause(event))
    {
    case IncomingCallEvent::CAUSE_NEW:
    {
        auto call = std::make_unique<CallRow>();
        call->direction = CallsModel::CALL_DIRECTION_INCOMING;
        call->state = CallsModel::CALL_STATE_RINGING;
        call->callId = info.GetId();
        const QString remote = info.GetRemotePeer().ToQStringExact();
        call->contact = contactFor(remote);
        call->remoteDisplayName = info.GetRemoteDisplayName().ToQStringExact();
        call->phone = phoneWithNumber(remote);
        appendRow(std::move(call));
        emit q->incomingCallAdded(q->index(int(rows.size()) - 1, 0));
        return;
    }
    case IncomingCallEvent::CAUSE_ENDED:
    {
        const int found = firstRowWithCallId(info.GetId());
        if (found < 0)
            return;
        // Answered here: the call goes on as a live call in the same row.
        if (rows[size_t(found)]->state >= CallsModel::CALL_STATE_CONNECTING &&
            IncomingCallEvent::GetReasonCode(event) == 0)
            return;
        removeRow(found);
        return;
    }
    default:
        return;
    }
}

void CallsModelPrivate::onDoNotDisturbEvent(const CommunicatorEvent& event)
{
    dndTimer->stop();
    const int state = DoNotDisturbEvent::GetStatus(event) ? CallsModel::DND_ON : CallsModel::DND_OFF;
    if (state != dndState)
        setDndState(state);
}

void CallsModelPrivate::setDndState(int state)
{
    dndState = state;
    emit q->dndStateChanged(static_cast<CallsModel::DndState>(state));
}

CLContact CallsModelPrivate::contactFor(const QString& number)
{
    if (ConfigurationManager* configuration = communicator->Configuration())
    {
        const struct
        {
            Properties::Property property;
            const char* name;
        } special[] = {
            {Properties::CM_PROP_MISC_VOICEMAIL_NUMBER,
             QT_TRANSLATE_NOOP("PhoneNumberResolver", "Voicemail")},
            {Properties::CM_PROP_FAC_PICKUP_MY_CALL,
             QT_TRANSLATE_NOOP("PhoneNumberResolver", "My Call Pickup")},
            {Properties::CM_PROP_FAC_PICKUP_GROUP_CALL,
             QT_TRANSLATE_NOOP("PhoneNumberResolver", "Group Call Pickup")},
        };
        for (const auto& each : special)
        {
            if (number != configuration->getString(each.property, nullptr))
                continue;
            CLContact named;
            CLContactDetail display = named.detail(CLContactDisplayInfo::DefinitionName);
            display.setValue(CLContactDisplayInfo::FieldDisplayName,
                             QCoreApplication::translate("PhoneNumberResolver", each.name));
            named.saveDetail(&display);
            return named;
        }
    }
    QList<CLContact> found;
    QList<ContactSearchRequest*> pending;
    communicator->Contacts().findContactsByNumber(number, found, &pending, nullptr);
    if (!found.isEmpty())
    {
        qDeleteAll(pending);
        return completed(found.last());
    }
    for (ContactSearchRequest* request : pending)
    {
        // Connected before it starts: a backend may answer from inside start(), or from its own
        // thread before start() has returned here.
        QObject::connect(request, &ContactAsyncRequest::resultsAvailable, q,
                         &CallsModel::asyncResultsAvailable, Qt::QueuedConnection);
        QObject::connect(request, &ContactAsyncRequest::stateChanged, q, &CallsModel::asyncSearchStateChanged,
                         Qt::QueuedConnection);
        searches.insert(request);
        if (!request->start())
        {
            searches.remove(request);
            request->disconnect(q);
            request->deleteLater();
        }
    }
    return CLContact();
}

CLContact CallsModelPrivate::completed(CLContact contact) const
{
    if (addressBook && addressBook->resetContact(contact) != CLStatusCode())
        addressBook->synthesizeDisplayInfo(&contact);
    return contact;
}

void CallsModelPrivate::recheck(const CLContact& contact, int row)
{
    CallRow& call = *rows[size_t(row)];
    const QString number = call.number();
    for (const CLContactPhoneNumber& phone : contact.details<CLContactPhoneNumber>())
    {
        if (phone.value(CLContactPhoneNumber::FieldNumber) == number)
        {
            call.contact = contact;
            call.phone = phone;
            emit q->contactUpdated(q->index(row, 0));
            return;
        }
    }
    if (hasValidId(call.contact) && call.contact.id() == contact.id())
    {
        forgetMatch(call.contact);
        emit q->contactUpdated(q->index(row, 0));
    }
}

void CallsModelPrivate::contactsReset()
{
    for (size_t call = 0; call < rows.size(); ++call)
    {
        CLContact& contact = rows[call]->contact;
        if (hasValidId(contact) && !addressBook->contactIndex(contact.id()).isValid())
        {
            forgetMatch(contact);
            emit q->contactUpdated(q->index(int(call), 0));
        }
    }
    q->contactsAdded(QModelIndex(), 0, addressBook->rowCount() - 1);
}

QString CallsModelPrivate::stateText(const CallRow& call) const
{
    switch (call.state)
    {
    case CallsModel::CALL_STATE_NULL:
    case CallsModel::CALL_STATE_RINGING:
        if (call.direction == CallsModel::CALL_DIRECTION_INCOMING)
            return CallsModel::tr("Ringing...");
        if (call.direction == CallsModel::CALL_DIRECTION_OUTGOING)
            return CallsModel::tr("Calling...");
        return QString();
    case CallsModel::CALL_STATE_CONNECTING:
        return CallsModel::tr("Connecting...");
    case CallsModel::CALL_STATE_CONNECTED:
        return CallsModel::tr("Active");
    case CallsModel::CALL_STATE_HOLD:
        return CallsModel::tr("On hold");
    case CallsModel::CALL_STATE_IN_CONFERENCE:
        return CallsModel::tr("Conference");
    case CallsModel::CALL_STATE_HOLD_IN_CONFERENCE:
        return CallsModel::tr("Conference on hold");
    case CallsModel::CALL_STATE_TRANSFERING:
        return CallsModel::tr("Transferring");
    case CallsModel::CALL_STATE_DISCONNECTED:
        return CallsModel::tr("Disconnected");
    }
    return QString();
}

CallsModel::CallsModel(Communicator* communicator, AddressBookModel* addressBook, QObject* parent)
    : QAbstractListModel(parent), d(new CallsModelPrivate(communicator, addressBook, this))
{
    qRegisterMetaType<CallsModel::DndState>("CallsModel::DndState");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    EventDispatcher& events = communicator->Events();
    events.ConnectEvent(d, ActiveCallEvent::EventType);
    events.ConnectEvent(d, IncomingCallEvent::EventType);
    events.ConnectEvent(d, DoNotDisturbEvent::EventType);
    events.ConnectEvent(d, CallsForwardingEvent::EventType);
    events.ConnectEvent(d, CommunicatorStateChangedEvent::EventType);
    if (addressBook)
    {
        connect(addressBook, &QAbstractItemModel::dataChanged, this, &CallsModel::contactsChanged);
        connect(addressBook, &QAbstractItemModel::rowsInserted, this, &CallsModel::contactsAdded);
        connect(addressBook, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                &CallsModel::contactsAboutToBeRemoved);
        // The address book announces its first contact, and a list read anew, as a reset.
        connect(addressBook, &QAbstractItemModel::modelReset, this, [this] { d->contactsReset(); });
    }
    d->dndTimer = new QTimer(this);
    d->dndTimer->setSingleShot(true);
    d->dndTimer->setInterval(kDefaultDndStateTimeoutMs);
    connect(d->dndTimer, &QTimer::timeout, this, &CallsModel::onDndStateChangeTimeout);
}

CallsModel::~CallsModel()
{
    EventDispatcher& events = d->communicator->Events();
    events.DisconnectEvent(d, CommunicatorStateChangedEvent::EventType);
    events.DisconnectEvent(d, CallsForwardingEvent::EventType);
    events.DisconnectEvent(d, DoNotDisturbEvent::EventType);
    events.DisconnectEvent(d, IncomingCallEvent::EventType);
    events.DisconnectEvent(d, ActiveCallEvent::EventType);
    qDeleteAll(d->searches);
    delete d;
}

QModelIndex CallsModel::makeCall(const QString& number, bool* existed, bool forceNew)
{
    return makeCall(phoneWithNumber(number), CLContact(), existed, forceNew);
}

QModelIndex CallsModel::makeCall(const CLContactPhoneNumber& phone, const CLContact& contact, bool* existed,
                                 bool forceNew)
{
    const QString number = phone.value(CLContactPhoneNumber::FieldNumber);
    if (number.isEmpty())
        return QModelIndex();
    if (existed)
        *existed = false;
    for (size_t i = 0; i < d->rows.size(); ++i)
    {
        const CallRow& call = *d->rows[i];
        if (call.number() != number || call.state == CALL_STATE_HOLD ||
            call.state == CALL_STATE_HOLD_IN_CONFERENCE)
            continue;
        if (existed)
            *existed = true;
        if (!forceNew)
            return index(int(i), 0);
        break;
    }
    if (!canStartNewCall())
        return QModelIndex();
    auto call = std::make_unique<CallRow>();
    call->direction = CALL_DIRECTION_OUTGOING;
    call->phone = phone;
    call->contact = contact.isEmpty() ? d->contactFor(number) : contact;
    if (!d->calls().MakeCall(CLString(number), call.get()))
        return QModelIndex();
    d->appendRow(std::move(call));
    return index(rowCount() - 1, 0);
}

bool CallsModel::canStartNewCall() const
{
    const int state = d->communicator->GetStatus().state;
    if (state != Communicator::COMMUNICATOR_STARTED)
    {
        qWarning("Cannot start new calls in state '%d'", state);
        return false;
    }
    if (!d->demo)
    {
        SessionManager* session = d->communicator->Session();
        const int sessionState = session ? session->GetState() : SessionManager::STATE_INITIAL;
        if (sessionState != SessionManager::STATE_REGISTERED)
        {
            qWarning("Cannot start new calls due to session state '%d'", sessionState);
            return false;
        }
    }
    ConfigurationManager* configuration = d->communicator->Configuration();
    const int most = configuration ? configuration->getInt(Properties::CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE,
                                                           kDefaultMostCalls, nullptr)
                                   : kDefaultMostCalls;
    return rowCount() < most;
}

bool CallsModel::answerCall(const QModelIndex& index)
{
    CallRow* call = d->row(index);
    if (!call || call->direction != CALL_DIRECTION_INCOMING)
        return false;
    if (!d->calls().AnswerCall(call->callId, call))
        return false;
    if (call->state == CALL_STATE_NULL || call->state == CALL_STATE_RINGING)
    {
        call->state = CALL_STATE_CONNECTING;
        d->changed(index.row());
    }
    return true;
}

bool CallsModel::hangupCall(const QModelIndex& index)
{
    CallRow* call = d->row(index);
    if (!call)
        return false;
    if (call->callId.IsEmpty())
    {
        // The calls services have not reported the call yet: it is hung up when they do.
        qWarning("Trying to terminate call with empty call-ID: %s", qUtf8Printable(call->number()));
        call->hangupRequested = true;
        return true;
    }
    return d->calls().HangUpCall(call->callId);
}

bool CallsModel::hangupCall(const CLString& callId)
{
    return d->calls().HangUpCall(callId);
}

QModelIndex CallsModel::indexOf(const CLString& callId) const
{
    const int found = d->firstRowWithCallId(callId);
    return found < 0 ? QModelIndex() : index(found, 0);
}

CLString CallsModel::callId(const QModelIndex& index) const
{
    const CallRow* call = d->row(index);
    return call ? call->callId : CLString();
}

CLContact CallsModel::contact(const QModelIndex& index) const
{
    const CallRow* call = d->row(index);
    return call ? call->contact : CLContact();
}

CLContactPhoneNumber CallsModel::contactPhone(const QModelIndex& index) const
{
    const CallRow* call = d->row(index);
    return call ? call->phone : CLContactPhoneNumber();
}

CallsModel::CallDirection CallsModel::callDirection(const QModelIndex& index) const
{
    const CallRow* call = d->row(index);
    return call ? call->direction : CALL_DIRECTION_UNKNOWN;
}

CallsModel::CallState CallsModel::callState(const QModelIndex& index) const
{
    const CallRow* call = d->row(index);
    return call ? call->state : CALL_STATE_NULL;
}

void CallsModel::setUserData(const QModelIndex& index, const QString& key, const QVariant& value)
{
    if (CallRow* call = d->row(index))
        call->userData.insert(key, value);
}

QVariant CallsModel::userData(const QModelIndex& index, const QString& key) const
{
    const CallRow* call = d->row(index);
    return call ? call->userData.value(key) : QVariant();
}

int CallsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(d->rows.size());
}

QVariant CallsModel::data(const QModelIndex& index, int role) const
{
    const CallRow* call = d->row(index);
    if (!call)
        return QVariant();
    switch (role)
    {
    case Qt::DisplayRole:
    {
        QString name = data(index, AbstractContactsModel::DisplayNameRole).toString();
        if (name.isEmpty())
            name = call->number();
        return QStringLiteral("%1 (%2)").arg(name, d->stateText(*call));
    }
    case AbstractContactsModel::DisplayNameRole:
    {
        const QVariant name = d->addressBook ? d->addressBook->contactData(call->contact, role) : QVariant();
        if (name.isNull() && !call->remoteDisplayName.isEmpty())
            return call->remoteDisplayName;
        return name;
    }
    case AbstractContactsModel::AvatarRole:
        return d->addressBook ? d->addressBook->contactData(call->contact, role) : QVariant();
    case CallIdRole:
        return call->callId.ToQStringExact();
    case RemoteNumberRole:
        return call->number();
    case StateTextRole:
        return d->stateText(*call);
    default:
        break;
    }
    if (role < Qt::UserRole)
        return QVariant();
    ActiveCallInfo live;
    if (!d->calls().GetCallInfo(call->callId, live))
        return QVariant();
    if (role == StartTimeRole)
        return QDateTime::fromSecsSinceEpoch(live.GetStartTime().GetTimeSeconds());
    return d->addressBook ? d->addressBook->contactData(call->contact, role) : QVariant();
}

CLStatusCode CallsModel::setDndEnabled(bool enabled)
{
    const int requested = enabled ? DND_ON : DND_OFF;
    if ((d->dndState & kDndValueMask) == requested)
    {
        qDebug("Ignoring user requested DND state change");
        return CLStatusCode();
    }
    if (!d->calls().ActivateDND(enabled))
    {
        qDebug("Failed to change DND state");
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    }
    d->dndTimer->start();
    d->setDndState(requested | DND_PENDING);
    return CLStatusCode();
}

CallsModel::DndState CallsModel::dndState() const
{
    return static_cast<DndState>(d->dndState);
}

CLStatusCode CallsModel::SetCallsForwardingSettings(int type, const CallsForwardingSettings& settings)
{
    const CLStatusCode status =
        d->calls().SetCallsForwardingSettings(static_cast<CallsForwardingType>(type), settings);
    if (status == CLStatusCode() || status.isNonError())
    {
        d->dndTimer->start();
        d->setDndState(d->dndState | DND_PENDING);
    }
    return status;
}

void CallsModel::setDndStateTimeout(int milliseconds)
{
    d->dndTimer->setInterval(milliseconds);
}

void CallsModel::setInDemoMode(bool demo)
{
    d->demo = demo;
}

bool CallsModel::isInDemoMode() const
{
    return d->demo;
}

void CallsModel::asyncResultsAvailable()
{
    auto* request = qobject_cast<ContactSearchRequest*>(sender());
    if (!request || !d->searches.contains(request))
        return;
    const QList<CLContact> found = request->contacts();
    qDebug("Found %d result(s)", found.size());
    // A single answer names the call as well as the last of several does.
    if (found.isEmpty())
        return;
    const CLContact match = d->completed(found.last());
    const QString number = request->filter().searchString();
    for (size_t i = 0; i < d->rows.size(); ++i)
    {
        if (d->rows[i]->number() != number)
            continue;
        d->rows[i]->contact = match;
        emit contactUpdated(index(int(i), 0));
    }
    qDebug("Contact found: %s", qUtf8Printable(match.displayName()));
}

void CallsModel::asyncSearchStateChanged(ContactAsyncRequest::State state)
{
    auto* request = qobject_cast<ContactAsyncRequest*>(sender());
    if (!request || state != ContactAsyncRequest::STATE_FINISHED || !d->searches.remove(request))
        return;
    request->deleteLater();
}

void CallsModel::contactsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QVector<int>&)
{
    if (!d->addressBook)
        return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
    {
        const CLContact contact =
            d->addressBook->index(row, 0).data(AbstractContactsModel::ContactRole).value<CLContact>();
        for (size_t call = 0; call < d->rows.size(); ++call)
            d->recheck(contact, int(call));
    }
}

void CallsModel::contactsAdded(const QModelIndex&, int first, int last)
{
    if (!d->addressBook)
        return;
    for (int row = first; row <= last; ++row)
    {
        const CLContact contact =
            d->addressBook->index(row, 0).data(AbstractContactsModel::ContactRole).value<CLContact>();
        for (size_t call = 0; call < d->rows.size(); ++call)
        {
            if (!hasValidId(d->rows[call]->contact))
                d->recheck(contact, int(call));
        }
    }
}

void CallsModel::contactsAboutToBeRemoved(const QModelIndex&, int first, int last)
{
    if (!d->addressBook)
        return;
    for (size_t call = 0; call < d->rows.size(); ++call)
    {
        CLContact& contact = d->rows[call]->contact;
        if (!hasValidId(contact))
            continue;
        const QModelIndex found = d->addressBook->contactIndex(contact.id(), first, last - first + 1);
        if (found.isValid() && found.row() >= first && found.row() <= last)
        {
            forgetMatch(contact);
            emit contactUpdated(index(int(call), 0));
        }
    }
}

void CallsModel::onDndStateChangeTimeout()
{
    if (!(d->dndState & DND_PENDING))
        return;
    qWarning("DND state change timed out in status '%d'", d->dndState);
    d->setDndState(DND_UNKNOWN);
    if (ErrorLogManager* errorLog = d->communicator->ErrorLog())
        errorLog->LogError(ErrorLogEntry::ACTION_CALL_FEATURES, 480, CLString());
}
