#include "RecentCallsModel.h"

#include "AbstractContactsModel.h"
#include "AddressBookModel.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ContactEvents.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "HistoryEntry.h"
#include "HistoryEvents.h"
#include "HistoryFilter.h"
#include "HistoryManager.h"
#include "PhoneNumberResolver.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QPixmap>
#include <QSet>
#include <QTimer>
#include <QVector>

#include <memory>

namespace
{

// One call of the history as a row.
struct RecentCallEntry
{
    QString displayName;
    QString description;
    int callType = 0;
    CLContact contact;
    QString fromName;
    QString number;
    unsigned int duration = 0;
    QDateTime time;
    bool read = false;
};

const int defaultSyncInterval = 2500;
const int contactChangeSyncInterval = 500;

int callTypeOf(const HistoryEntry& entry)
{
    if (!entry.IsIncoming())
        return RecentCallsModel::CALL_MADE;
    return entry.GetDuration() == 0 ? RecentCallsModel::CALL_MISSED : RecentCallsModel::CALL_RECEIVED;
}

bool holdsContact(const CLContact& contact)
{
    return !contact.isEmpty() || contact.id().isValid();
}

} // namespace

// The rows, the unread count, the naming timer and the subscriptions to the core's events, which
// reach it on the GUI thread through the event bridge.
class RecentCallsModelImpl : public EventListener
{
public:
    RecentCallsModelImpl(Communicator& communicator, RecentCallsModel* model);
    ~RecentCallsModelImpl() override;

    void OnEvent(const CommunicatorEvent& event) override;
    void loadHistory();
    void onAddHistoryEvent(const CommunicatorEvent& event);
    void onContactsDeleted(const QList<CLContactId>& ids);
    void onContactsUpdated(const QList<CLContactId>& ids);
    void addRecentFromHistoryId(const CLInt64& id, bool notify);
    void dropRows();
    void name(RecentCallEntry& row, PhoneNumberResolver::CacheUsageControl cacheUsage);
    void startTimer(int interval);
    bool holds(const QModelIndex& index) const
    {
        return index.isValid() && index.model() == q && index.row() >= 0 && index.row() < rows.size();
    }

    Communicator& communicator;
    QVector<std::shared_ptr<RecentCallEntry>> rows;
    QTimer timer;
    PhoneNumberResolver* resolver = nullptr;
    unsigned int unreadMissedCalls = 0;
    RecentCallsModel* q;
};

namespace
{

const CommunicatorEventType* const subscribedEvents[] = {
    &CommunicatorStateChangedEvent::EventType,
    &ContactsAddedEvent::EventType,
    &ContactsDeletedEvent::EventType,
    &ContactsUpdatedEvent::EventType,
    &ContactListResetEvent::EventType,
    &DeleteHistoryGroupEvent::EventType,
    &AddHistoryEvent::EventType,
};

// Call entries whatever their status, the same filter for the whole run.
TypeAndStatusHistoryFilter& callEntries()
{
    static TypeAndStatusHistoryFilter filter(HistoryManager::FILTER_TYPE_CALLS,
                                             HistoryManager::FILTER_STATUS_ALL);
    return filter;
}

} // namespace

RecentCallsModelImpl::RecentCallsModelImpl(Communicator& communicator, RecentCallsModel* model)
    : communicator(communicator), q(model)
{
    timer.setSingleShot(true);
    timer.setInterval(defaultSyncInterval);
    for (const CommunicatorEventType* type : subscribedEvents)
        communicator.Events().ConnectEvent(this, *type);
}

RecentCallsModelImpl::~RecentCallsModelImpl()
{
    for (const CommunicatorEventType* type : subscribedEvents)
        communicator.Events().DisconnectEvent(this, *type);
}

void RecentCallsModelImpl::OnEvent(const CommunicatorEvent& event)
{
    const CommunicatorEventType& type = event.GetType();
    if (type == CommunicatorStateChangedEvent::EventType)
    {
        if (CommunicatorStateChangedEvent::GetState(event) == Communicator::COMMUNICATOR_STARTED)
        {
            loadHistory();
            timer.start();
        }
    }
    else if (type == DeleteHistoryGroupEvent::EventType)
        loadHistory();
    else if (type == AddHistoryEvent::EventType)
        onAddHistoryEvent(event);
    else if (type == ContactsAddedEvent::EventType)
        startTimer(contactChangeSyncInterval);
    else if (type == ContactListResetEvent::EventType)
        timer.start();
    else if (type == ContactsDeletedEvent::EventType)
        onContactsDeleted(ContactsDeletedEvent(event).contactIds());
    else if (type == ContactsUpdatedEvent::EventType)
        onContactsUpdated(ContactsUpdatedEvent(event).contactIds());
}

void RecentCallsModelImpl::loadHistory()
{
    if (communicator.GetStatus().state != Communicator::COMMUNICATOR_STARTED)
    {
        qWarning("Failed to load call history - Communicator not started");
        return;
    }
    HistoryManager* history = communicator.History();
    CLList<CLInt64> ids;
    if (history != nullptr && history->GetEntries(ids, callEntries()))
    {
        unreadMissedCalls = 0;
        q->beginResetModel();
        rows.clear();
        rows.reserve(ids.Count());
        for (const CLInt64* id : ids)
            addRecentFromHistoryId(*id, false);
        q->endResetModel();
        emit q->unreadMissedCallsChanged(unreadMissedCalls);
    }
    else if (!rows.isEmpty())
    {
        dropRows();
        q->resetUnreadMissedCalls();
    }
}

void RecentCallsModelImpl::dropRows()
{
    q->beginResetModel();
    rows.clear();
    q->endResetModel();
}

void RecentCallsModelImpl::onAddHistoryEvent(const CommunicatorEvent& event)
{
    HistoryManager* history = communicator.History();
    const CLInt64 id = HistoryEvent::GetHistoryId(event);
    const HistoryEntry* entry = history != nullptr ? history->GetEntry(id) : nullptr;
    // Calls picked up or taken from a queue carry flags above the low byte; they are calls all
    // the same, as the load takes them.
    if (entry == nullptr || !entry->IsCall())
        return;
    addRecentFromHistoryId(id, true);
    emit q->unreadMissedCallsChanged(unreadMissedCalls);
}

void RecentCallsModelImpl::addRecentFromHistoryId(const CLInt64& id, bool notify)
{
    HistoryManager* history = communicator.History();
    const HistoryEntry* entry = history != nullptr ? history->GetEntry(id) : nullptr;
    if (entry == nullptr)
    {
        qWarning("Failed to add recent entry");
        return;
    }
    auto row = std::make_shared<RecentCallEntry>();
    row->callType = callTypeOf(*entry);
    row->fromName = entry->GetFromName().ToQStringExact();
    row->number = entry->GetFromNumber().ToQStringExact();
    row->duration = entry->GetDuration();
    row->time = entry->GetTime().ToQDateTime();
    row->read = entry->IsRead();
    if (notify)
    {
        if (resolver != nullptr && !row->number.isEmpty())
            name(*row, PhoneNumberResolver::CACHE_ANY_AGE);
        q->beginInsertRows(QModelIndex(), 0, 0);
        rows.prepend(row);
        q->endInsertRows();
    }
    else
    {
        rows.prepend(row);
    }
    if (!row->read && row->callType == RecentCallsModel::CALL_MISSED)
        ++unreadMissedCalls;
}

void RecentCallsModelImpl::name(RecentCallEntry& row, PhoneNumberResolver::CacheUsageControl cacheUsage)
{
    const PhoneNumberInfo info = row.callType == RecentCallsModel::CALL_RECEIVED
                                     ? resolver->resolveIncoming(row.number, row.fromName, cacheUsage)
                                     : resolver->resolve(row.number, cacheUsage);
    row.displayName = info.displayName();
    row.description = info.description();
    row.contact = info.contact();
}

void RecentCallsModelImpl::startTimer(int interval)
{
    timer.start(interval);
}

void RecentCallsModelImpl::onContactsDeleted(const QList<CLContactId>& ids)
{
    const QSet<CLContactId> deleted(ids.begin(), ids.end());
    bool changed = false;
    for (const std::shared_ptr<RecentCallEntry>& row : rows)
    {
        if (!holdsContact(row->contact) || !deleted.contains(row->contact.id()))
            continue;
        row->contact = CLContact();
        if (resolver != nullptr)
            resolver->purgeCachedNumber(row->number);
        changed = true;
    }
    if (changed)
        startTimer(contactChangeSyncInterval);
}

void RecentCallsModelImpl::onContactsUpdated(const QList<CLContactId>& ids)
{
    const QSet<CLContactId> updated(ids.begin(), ids.end());
    bool changed = false;
    bool anyWithoutContact = false;
    for (const std::shared_ptr<RecentCallEntry>& row : rows)
    {
        if (holdsContact(row->contact) && updated.contains(row->contact.id()))
        {
            row->contact = CLContact();
            changed = true;
        }
        anyWithoutContact = anyWithoutContact || !holdsContact(row->contact);
    }
    if (changed || anyWithoutContact)
        startTimer(contactChangeSyncInterval);
}

RecentCallsModel::RecentCallsModel(Communicator& communicator, QObject* parent)
    : QAbstractListModel(parent), d(new RecentCallsModelImpl(communicator, this))
{
    connect(&d->timer, &QTimer::timeout, this, &RecentCallsModel::syncUnknownEntries);
}

RecentCallsModel::~RecentCallsModel()
{
    delete d;
}

void RecentCallsModel::setPhoneNumberResolver(PhoneNumberResolver* resolver)
{
    d->resolver = resolver;
}

unsigned int RecentCallsModel::unreadMissedCalls() const
{
    return d->unreadMissedCalls;
}

CLContact RecentCallsModel::remoteParty(const QModelIndex& index) const
{
    if (!d->holds(index))
        return CLContact();
    return d->rows.at(index.row())->contact;
}

QModelIndex RecentCallsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || parent.isValid() || row < 0 || row >= d->rows.size())
        return QModelIndex();
    return createIndex(row, column, d->rows.at(row).get());
}

int RecentCallsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : d->rows.size();
}

QVariant RecentCallsModel::data(const QModelIndex& index, int role) const
{
    if (!d->holds(index))
    {
        qWarning("Failed to get data from model - Invalid index");
        return QVariant();
    }
    const RecentCallEntry& row = *d->rows.at(index.row());
    switch (role)
    {
    case Qt::DisplayRole:
        if (!row.displayName.isEmpty())
            return row.displayName;
        if (!row.fromName.isEmpty())
            return row.fromName;
        if (row.number.isEmpty())
            return PhoneNumberResolver::anonymousNumberText();
        return row.number;
    case Qt::DecorationRole:
        if (row.callType & CALL_MADE)
            return QPixmap(QStringLiteral(":/images/v2/History/call_made@2x.png"));
        if (row.callType & CALL_MISSED)
            return QPixmap(row.read ? QStringLiteral(":/images/v2/History/call_missed@2x.png")
                                    : QStringLiteral(":/images/v2/History/call_missed_new@2x.png"));
        if (row.callType & CALL_RECEIVED)
            return QPixmap(QStringLiteral(":/images/v2/History/call_received@2x.png"));
        return QPixmap();
    case Qt::ToolTipRole:
    {
        const QString shown = data(index, Qt::DisplayRole).toString();
        return shown == row.number ? shown : QStringLiteral("%1\n%2").arg(shown, row.number);
    }
    case AbstractContactsModel::ContactRole:
    case AbstractContactsModel::LyncIconRole:
    case AbstractContactsModel::AvatarRole:
    case AbstractContactsModel::CorporateContactRole:
    {
        const AbstractContactsModel* contacts =
            d->resolver != nullptr ? d->resolver->addressBookModel() : nullptr;
        return contacts != nullptr ? contacts->contactData(row.contact, role) : QVariant();
    }
    case CallTypeRole:
        return row.callType;
    case NumberRole:
        return row.number;
    case DurationRole:
        return row.duration;
    case DateTimeTextRole:
        return QLocale::system().toString(row.time, QLocale::ShortFormat);
    default:
        return QVariant();
    }
}

Qt::ItemFlags RecentCallsModel::flags(const QModelIndex& index) const
{
    if (!d->holds(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!d->rows.at(index.row())->number.isEmpty())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

void RecentCallsModel::clearListPressed()
{
    if (HistoryManager* history = d->communicator.History())
        history->DeleteAllEntries(HistoryManager::FILTER_TYPE_CALLS);
}

void RecentCallsModel::syncUnknownEntries()
{
    if (d->resolver == nullptr)
        return;
    qDebug("Synchronizing unknown entries");
    for (int i = 0; i < d->rows.size(); ++i)
    {
        RecentCallEntry& row = *d->rows.at(i);
        if (holdsContact(row.contact) || row.number.isEmpty())
            continue;
        d->name(row, PhoneNumberResolver::CACHE_REFRESH);
        emit dataChanged(index(i), index(i));
        for (int j = i + 1; j < d->rows.size(); ++j)
        {
            RecentCallEntry& later = *d->rows.at(j);
            if (later.number.isEmpty() || later.number != row.number)
                continue;
            later.displayName = row.displayName;
            later.description = row.description;
            later.contact = row.contact;
            emit dataChanged(index(j), index(j));
        }
    }
}

void RecentCallsModel::resetUnreadMissedCalls()
{
    if (d->unreadMissedCalls == 0)
        return;
    HistoryManager* history = d->communicator.History();
    if (history == nullptr || !history->MarkAllAsRead())
    {
        qWarning("Failed to mark all calls as read");
        return;
    }
    // The history marked every entry read, so every row follows, not only as many as were counted.
    for (int i = 0; i < d->rows.size(); ++i)
    {
        RecentCallEntry& row = *d->rows.at(i);
        if (row.read)
            continue;
        row.read = true;
        emit dataChanged(index(i), index(i));
    }
    d->unreadMissedCalls = 0;
    emit unreadMissedCallsChanged(0);
}
