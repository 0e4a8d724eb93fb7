#include "ContactAsyncRequest.h"

#include "ContactManagerBackend.h"

#include <QMutexLocker>

namespace
{

// Registered before main runs, so that stateChanged crosses queued connections.
const int stateMetaType = qRegisterMetaType<ContactAsyncRequest::State>("ContactAsyncRequest::State");

} // namespace

ContactAsyncRequestPrivate::~ContactAsyncRequestPrivate() = default;

void ContactAsyncRequestPrivate::notifyBackend(ContactAsyncRequest* request)
{
    ContactManagerBackend* attached = nullptr;
    std::shared_ptr<ContactSearchGate> gate;
    {
        QMutexLocker guard(&mutex);
        attached = backend;
        gate = backendGate;
    }
    if (attached == nullptr || gate == nullptr)
        return;
    // A backend deleted since (the contacts service stopped) has no job left to detach.
    QMutexLocker guard(&gate->mutex);
    if (gate->alive)
        attached->asyncRequestDestroyed(request);
}

ContactSearchRequestPrivate::~ContactSearchRequestPrivate() = default;

ContactAsyncRequest::ContactAsyncRequest(ContactAsyncRequestPrivate* d, QObject* parent)
    : QObject(parent), d_ptr(d)
{
}

ContactAsyncRequest::~ContactAsyncRequest()
{
    delete d_ptr;
}

ContactAsyncRequest::State ContactAsyncRequest::state() const
{
    QMutexLocker guard(&d_ptr->mutex);
    return d_ptr->state;
}

ContactAsyncRequest::Type ContactAsyncRequest::type() const
{
    return d_ptr->type();
}

CLStatusCode ContactAsyncRequest::statusCode() const
{
    QMutexLocker guard(&d_ptr->mutex);
    return d_ptr->status;
}

void ContactAsyncRequest::setBackend(ContactManagerBackend* backend)
{
    QMutexLocker guard(&d_ptr->mutex);
    d_ptr->backend = backend;
    d_ptr->backendGate = backend != nullptr ? backend->searchGate() : nullptr;
}

ContactManagerBackend* ContactAsyncRequest::backend() const
{
    QMutexLocker guard(&d_ptr->mutex);
    return d_ptr->backend;
}

int ContactAsyncRequest::registerMetaTypes()
{
    return stateMetaType;
}

bool ContactAsyncRequest::start()
{
    ContactManagerBackend* attached = nullptr;
    {
        QMutexLocker guard(&d_ptr->mutex);
        if (d_ptr->backend == nullptr || d_ptr->state == STATE_ACTIVE)
            return false;
        attached = d_ptr->backend;
    }
    return attached->startAsyncRequest(this);
}

bool ContactAsyncRequest::cancel()
{
    ContactManagerBackend* attached = nullptr;
    {
        QMutexLocker guard(&d_ptr->mutex);
        if (d_ptr->backend == nullptr || d_ptr->state != STATE_ACTIVE)
            return false;
        attached = d_ptr->backend;
    }
    return attached->cancelAsyncRequest(this);
}

ContactSearchRequest::ContactSearchRequest(QObject* parent)
    : ContactAsyncRequest(new ContactSearchRequestPrivate(), parent)
{
}

ContactSearchRequest::~ContactSearchRequest()
{
    d_ptr->notifyBackend(this);
}

ContactFilter ContactSearchRequest::filter() const
{
    QMutexLocker guard(&d_ptr->mutex);
    return data()->filter;
}

void ContactSearchRequest::setFilter(const ContactFilter& filter)
{
    QMutexLocker guard(&d_ptr->mutex);
    data()->filter = filter;
}

QList<CLContact> ContactSearchRequest::contacts() const
{
    QMutexLocker guard(&d_ptr->mutex);
    return data()->results;
}

SaveContactsHelper::SaveContactsHelper(QList<CLContact>& contacts, QObject* parent)
    : QObject(parent), contactList(contacts)
{
}

void SaveContactsHelper::reportProgress(quint32 value)
{
    if (value == progress)
        return;
    progress = value;
    emit importProgressChanged(static_cast<int>(value));
}
