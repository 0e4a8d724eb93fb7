#include "ContactManagerBackend.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPointer>
#include <QThreadPool>
#include <QtDebug>

ContactManagerBackend::ContactManagerBackend() : m_searches(std::make_shared<ContactSearchGate>()) {}

ContactManagerBackend::~ContactManagerBackend()
{
    // Waits while a destroyed request is detaching itself.
    QMutexLocker guard(&m_searches->mutex);
    m_searches->alive = false;
}

CLStatusCode ContactManagerBackend::listContacts(QList<CLContact>& contacts) const
{
    return listContacts(contacts, ContactFilter());
}

CLStatusCode ContactManagerBackend::saveContact(CLContact& contact)
{
    QList<CLContact> contacts{contact};
    QList<CLStatusCode> statuses;
    if (saveContacts(contacts, &statuses))
    {
        contact = contacts.first();
        return CLStatusCode();
    }
    return statuses.size() == 1 ? statuses.first() : zel::makeCLStatusCode(zel::SC_BUG);
}

CLStatusCode ContactManagerBackend::removeContact(const CLContactId& id)
{
    QList<CLStatusCode> statuses;
    if (removeContacts(QList<CLContactId>{id}, &statuses))
        return CLStatusCode();
    return statuses.size() == 1 ? statuses.first() : zel::makeCLStatusCode(zel::SC_BUG);
}

bool ContactManagerBackend::startAsyncRequest(ContactAsyncRequest* request)
{
    auto* search = qobject_cast<ContactSearchRequest*>(request);
    if (search == nullptr)
        return false;
    ContactFilter filter;
    std::shared_ptr<ContactSearchJobLink> link;
    {
        QMutexLocker guard(&request->d_ptr->mutex);
        if (request->d_ptr->state == ContactAsyncRequest::STATE_ACTIVE)
            return false;
        request->d_ptr->state = ContactAsyncRequest::STATE_ACTIVE;
        filter = search->data()->filter;
        link = std::make_shared<ContactSearchJobLink>(search);
        request->d_ptr->job = link;
    }
    emit request->stateChanged(ContactAsyncRequest::STATE_ACTIVE);
    std::shared_ptr<ContactSearchGate> gate = m_searches;
    {
        QMutexLocker guard(&gate->mutex);
        ++gate->running;
    }
    QThreadPool::globalInstance()->start(
        [this, link, filter, gate]()
        {
            runSearch(link, filter);
            // The backend may be deleted as soon as the count reaches 0; only the gate is used here.
            QMutexLocker guard(&gate->mutex);
            if (--gate->running == 0)
                gate->idle.wakeAll();
        });
    return true;
}

void ContactManagerBackend::retire()
{
    QMutexLocker guard(&m_searches->mutex);
    m_searches->alive = false;
    while (m_searches->running > 0)
        m_searches->idle.wait(&m_searches->mutex);
}

void ContactManagerBackend::runSearch(const std::shared_ptr<ContactSearchJobLink>& link,
                                      const ContactFilter& filter) const
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    QList<CLContact> found;
    const CLStatusCode status = listContacts(found, filter);
    qDebug("'%s': Took %d ms to load %d contacts", backendUri().toLocal8Bit().constData(),
           static_cast<int>(stopwatch.elapsed()), found.size());
    QMutexLocker guard(&link->mutex);
    if (link->request != nullptr)
        updateContactSearchRequest(link->request, found, status, ContactAsyncRequest::STATE_FINISHED);
}

bool ContactManagerBackend::cancelAsyncRequest(ContactAsyncRequest*)
{
    return false;
}

void ContactManagerBackend::asyncRequestDestroyed(ContactAsyncRequest* request)
{
    if (request == nullptr)
        return;
    std::shared_ptr<ContactSearchJobLink> link;
    {
        QMutexLocker guard(&request->d_ptr->mutex);
        link.swap(request->d_ptr->job);
    }
    if (link == nullptr)
        return;
    QMutexLocker guard(&link->mutex);
    link->request = nullptr;
}

void ContactManagerBackend::updateRequestState(ContactAsyncRequest* request, ContactAsyncRequest::State state)
{
    if (request == nullptr)
        return;
    {
        QMutexLocker guard(&request->d_ptr->mutex);
        if (request->d_ptr->state == state)
            return;
        request->d_ptr->state = state;
    }
    emit request->stateChanged(state);
}

void ContactManagerBackend::updateContactSearchRequest(ContactSearchRequest* request,
                                                       const QList<CLContact>& contacts,
                                                       const CLStatusCode& status,
                                                       ContactAsyncRequest::State state)
{
    if (request == nullptr)
        return;
    QPointer<ContactSearchRequest> guarded(request);
    ContactAsyncRequest::State old;
    {
        QMutexLocker guard(&request->d_ptr->mutex);
        old = request->d_ptr->state;
        request->data()->results = contacts;
        request->d_ptr->state = state;
        request->d_ptr->status = status;
    }
    if (!guarded.isNull())
        emit request->resultsAvailable();
    if (state != old && !guarded.isNull())
        emit request->stateChanged(state);
}
