#include "ContactsSearchModel.h"

#include "AbstractContactsModelPrivate.h"
#include "ContactAsyncRequest.h"
#include "ContactEvents.h"
#include "ContactFilter.h"
#include "ContactOperations.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegExp>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <vector>

namespace
{

constexpr int FAVOURITES_LIMIT = 9;
// One turn of the event loop appends slices until it has spent this long (a frame lasts about 16 ms);
// each slice is sized from the cost per row of the one before, between the two bounds.
constexpr qint64 TURN_BUDGET_NS = 4'000'000;
constexpr int FIRST_SLICE_ROWS = 256;
constexpr int MIN_SLICE_ROWS = 16;
constexpr int MAX_SLICE_ROWS = 2000;

bool succeeded(const CLStatusCode& status)
{
    return status.code() == 0 || status.isNonError();
}

// The preferred voice number of the contact is the text.
bool carriesNumber(const CLContact& contact, const QString& number)
{
    return CLContactPhoneNumber::preferredVoiceNumber(contact).value(CLContactPhoneNumber::FieldNumber) ==
           number;
}

// The answer of one request, shown from its first contact not yet shown.
struct Batch
{
    QList<CLContact> contacts;
    int next = 0;
    // Taken when the batch's first slice is shown: whether the number needs no row of its own (it is
    // not wanted, or a row carries it).
    bool started = false;
    bool found = false;
};

} // namespace

class ContactsSearchModelPrivate : public AbstractContactsModelPrivate
{
public:
    explicit ContactsSearchModelPrivate(Communicator& communicator)
        : AbstractContactsModelPrivate(communicator)
    {
    }

    ContactsSearchModel* q() const { return static_cast<ContactsSearchModel*>(q_ptr); }

    bool isValidRow(int row) const override { return row >= 0 && row < results.size(); }
    void OnContactsUpdatedEvent(const CommunicatorEvent& event) override;
    void OnContactsDeletedEvent(const CommunicatorEvent& event) override;
    void init() override;

    // Asks every backend; the number of requests started.
    int startRequests();
    // Deletes the current search's requests and the batches not yet shown.
    void dropSearch();
    // From the requests' queued signals; the request is null once deleted.
    void resultsArrived(const QPointer<ContactSearchRequest>& request, quint64 requestGeneration);
    void requestStateChanged(const QPointer<ContactSearchRequest>& request, ContactAsyncRequest::State state);
    // Shows slices of the waiting batches for one turn and leaves the rest to the next turns.
    void appendPending();
    // Shows the next slice of the first waiting batch.
    void appendSlice();
    CLContact numberContact() const;
    int rowOf(const CLContactId& id) const;
    // The first contact with the id among those not yet shown, as batch and position.
    bool findPending(const CLContactId& id, Batch** batch, int* position);

    bool alwaysFindNumbers = false;
    QString searchText;
    QList<CLContact> results;
    // Counts the searches; a request's signals carry the one it belongs to.
    quint64 generation = 0;
    // The current search's requests that have not finished, owned.
    std::vector<ContactSearchRequest*> requests;
    std::deque<Batch> pending;
    // The model's child: the next turn's slices.
    QTimer* appendTimer = nullptr;
    int sliceRows = FIRST_SLICE_ROWS;
};

void ContactsSearchModelPrivate::init()
{
    ContactAsyncRequest::registerMetaTypes();
    appendTimer = new QTimer(q());
    appendTimer->setObjectName(QStringLiteral("appendTimer"));
    appendTimer->setSingleShot(true);
    appendTimer->setInterval(0);
    QObject::connect(appendTimer, &QTimer::timeout, q(), [this] { appendPending(); });
}

int ContactsSearchModelPrivate::startRequests()
{
    ContactFilter filter;
    filter.setSearchString(searchText);
    ContactOperations& contacts = communicator.Contacts();
    int started = 0;
    for (const QString& uri : contacts.listManagers())
    {
        auto* request = new ContactSearchRequest;
        request->setFilter(filter);
        const QPointer<ContactSearchRequest> guarded(request);
        const quint64 requestGeneration = generation;
        QObject::connect(
            request, &ContactSearchRequest::resultsAvailable, q(),
            [this, guarded, requestGeneration] { resultsArrived(guarded, requestGeneration); },
            Qt::QueuedConnection);
        QObject::connect(
            request, &ContactAsyncRequest::stateChanged, q(),
            [this, guarded](ContactAsyncRequest::State state) { requestStateChanged(guarded, state); },
            Qt::QueuedConnection);
        if (succeeded(contacts.startAsyncRequest(request, uri)))
        {
            requests.push_back(request);
            ++started;
        }
        else
        {
            // A refused request never reports again: nothing else would delete it.
            delete request;
        }
    }
    return started;
}

void ContactsSearchModelPrivate::dropSearch()
{
    // Deleting a request detaches it from its running job, which then stores nothing in it; the
    // signals it already queued find it gone.
    std::vector<ContactSearchRequest*> running;
    running.swap(requests);
    for (ContactSearchRequest* request : running)
        delete request;
    pending.clear();
    appendTimer->stop();
}

void ContactsSearchModelPrivate::resultsArrived(const QPointer<ContactSearchRequest>& request,
                                                quint64 requestGeneration)
{
    if (request.isNull() || requestGeneration != generation)
        return;
    Batch batch;
    batch.contacts = request->contacts();
    pending.push_back(batch);
    // The first batch waiting shows its first slice at once; later ones follow in their turns.
    if (pending.size() == 1)
        appendPending();
}

void ContactsSearchModelPrivate::requestStateChanged(const QPointer<ContactSearchRequest>& request,
                                                     ContactAsyncRequest::State state)
{
    if (request.isNull() || state != ContactAsyncRequest::STATE_FINISHED)
        return;
    const auto found = std::find(requests.begin(), requests.end(), request.data());
    if (found == requests.end())
        return;
    requests.erase(found);
    delete request.data();
}

void ContactsSearchModelPrivate::appendPending()
{
    QElapsedTimer turn;
    turn.start();
    while (!pending.empty() && turn.nsecsElapsed() < TURN_BUDGET_NS)
        appendSlice();
    if (!pending.empty())
        appendTimer->start();
}

void ContactsSearchModelPrivate::appendSlice()
{
    QElapsedTimer clock;
    clock.start();
    Batch& batch = pending.front();
    if (!batch.started)
    {
        batch.started = true;
        const bool numberWanted = alwaysFindNumbers && ContactsSearchModel::isDialableNumber(searchText);
        batch.found = !numberWanted || (!results.isEmpty() && carriesNumber(results.last(), searchText));
    }
    const int count = std::min(static_cast<int>(batch.contacts.size()) - batch.next, sliceRows);
    QList<CLContact> slice;
    slice.reserve(count + 1);
    for (int i = 0; i < count; ++i)
    {
        CLContact contact = batch.contacts.at(batch.next + i);
        synthesizeDisplayInfo(&contact);
        if (!batch.found && carriesNumber(contact, searchText))
            batch.found = true;
        slice.append(contact);
    }
    batch.next += count;
    if (batch.next == batch.contacts.size())
    {
        if (!batch.found)
            slice.append(numberContact());
        pending.pop_front();
    }
    if (slice.isEmpty())
        return;
    ContactsSearchModel* model = q();
    const int first = results.size();
    model->beginInsertRows(QModelIndex(), first, first + slice.size() - 1);
    results.append(slice);
    model->endInsertRows();
    // The next slice takes about as long as a turn may, at this slice's cost per row (the views
    // and proxies above the model included).
    const qint64 spent = std::max<qint64>(clock.nsecsElapsed(), 1);
    sliceRows = static_cast<int>(
        std::clamp<qint64>(TURN_BUDGET_NS * slice.size() / spent, MIN_SLICE_ROWS, MAX_SLICE_ROWS));
}

CLContact ContactsSearchModelPrivate::numberContact() const
{
    CLContact contact;
    CLContactPhoneNumber number;
    number.setValue(CLContactPhoneNumber::FieldNumber, searchText);
    contact.saveDetail(&number);
    contact.setPreferredDetail(number, QStringLiteral("voiceCall"));
    synthesizeDisplayInfo(&contact);
    return contact;
}

int ContactsSearchModelPrivate::rowOf(const CLContactId& id) const
{
    for (int row = 0; row < results.size(); ++row)
    {
        if (results.at(row).id() == id)
            return row;
    }
    return -1;
}

bool ContactsSearchModelPrivate::findPending(const CLContactId& id, Batch** batch, int* position)
{
    for (Batch& waiting : pending)
    {
        for (int i = waiting.next; i < waiting.contacts.size(); ++i)
        {
            if (waiting.contacts.at(i).id() == id)
            {
                *batch = &waiting;
                *position = i;
                return true;
            }
        }
    }
    return false;
}

void ContactsSearchModelPrivate::OnContactsUpdatedEvent(const CommunicatorEvent& event)
{
    for (const CLContactId& id : ContactsUpdatedEvent(event).contactIds())
    {
        const int row = rowOf(id);
        Batch* batch = nullptr;
        int position = 0;
        if (row < 0 && !findPending(id, &batch, &position))
        {
            if (!searchText.isEmpty())
                qWarning("Received update event for unknown contact");
            continue;
        }
        CLContact updated = communicator.Contacts().getContact(id, nullptr);
        if (updated.isEmpty())
            continue;
        if (row < 0)
        {
            // Not shown yet: its slice gives it its display information.
            batch->contacts[position] = updated;
            continue;
        }
        synthesizeDisplayInfo(&updated);
        results[row] = updated;
        const QModelIndex index = q()->index(row, 0);
        emit q()->dataChanged(index, index);
    }
}

void ContactsSearchModelPrivate::OnContactsDeletedEvent(const CommunicatorEvent& event)
{
    for (const CLContactId& id : ContactsDeletedEvent(event).contactIds())
    {
        const int row = rowOf(id);
        if (row >= 0)
        {
            q()->beginRemoveRows(QModelIndex(), row, row);
            results.removeAt(row);
            q()->endRemoveRows();
            continue;
        }
        Batch* batch = nullptr;
        int position = 0;
        if (findPending(id, &batch, &position))
            batch->contacts.removeAt(position);
        else if (!searchText.isEmpty())
            qWarning("Received delete event for unknown contact");
    }
}

ContactsSearchModel::ContactsSearchModel(Communicator& communicator, QObject* parent)
    : AbstractContactsModel(new ContactsSearchModelPrivate(communicator), parent)
{
    d()->q_ptr = this;
    d()->init();
}

ContactsSearchModel::~ContactsSearchModel()
{
    d()->dropSearch();
}

ContactsSearchModelPrivate* ContactsSearchModel::d()
{
    return static_cast<ContactsSearchModelPrivate*>(d_ptr);
}

const ContactsSearchModelPrivate* ContactsSearchModel::d() const
{
    return static_cast<const ContactsSearchModelPrivate*>(d_ptr);
}

void ContactsSearchModel::setAlwaysFindNumbers(bool alwaysFindNumbers)
{
    d()->alwaysFindNumbers = alwaysFindNumbers;
}

QString ContactsSearchModel::searchText() const
{
    return d()->searchText;
}

bool ContactsSearchModel::isDialableNumber(const QString& text)
{
    static const QRegExp dialable(QStringLiteral("(?:(?:\\+[1-9])?[0-9]{1,15})|[0-9+#*]{2,24}"),
                                  Qt::CaseSensitive, QRegExp::RegExp);
    // exactMatch keeps the match's state: a copy for each call.
    QRegExp pattern(dialable);
    return pattern.exactMatch(text);
}

bool ContactsSearchModel::search(const QString& text)
{
    ContactsSearchModelPrivate* p = d();
    if (QString::localeAwareCompare(p->searchText, text) == 0)
        return true;
    p->searchText = text;
    p->dropSearch();
    ++p->generation;
    beginResetModel();
    p->results.clear();
    endResetModel();
    if (text.isEmpty())
        return true;
    if (p->startRequests() == 0)
    {
        // No backend answers: the typed number alone, at once.
        p->pending.emplace_back();
        p->appendPending();
    }
    return true;
}

int ContactsSearchModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : d()->results.size();
}

CLContact ContactsSearchModel::contact(const QModelIndex& index) const
{
    if (!index.isValid() || !d()->isValidRow(index.row()))
        return CLContact();
    return d()->results.at(index.row());
}

bool ContactsSearchModel::isFavouritesFull() const
{
    return d()->communicator.Contacts().countFavorites(nullptr) >= FAVOURITES_LIMIT;
}

void ContactsSearchModel::doResetContactsLayout(bool) {}
