#pragma once

#include "CLContact.h"
#include "CLStatusCode.h"
#include "ContactAsyncRequest.h"
#include "ContactFilter.h"

#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QWaitCondition>

#include <memory>

// What a pool job of the default search shares with the request it runs: the request, or null once
// the request is being destroyed. The job stores its results under the mutex, so a request's
// destruction waits for a job that is storing results in it.
struct ContactSearchJobLink
{
    explicit ContactSearchJobLink(ContactSearchRequest* running) : request(running) {}
    QRecursiveMutex mutex;
    ContactSearchRequest* request;
};

// The count of a backend's default searches queued or running on the pool, and whether the
// backend still exists. Each job and each request attached to the backend holds it, so it
// outlives the backend.
struct ContactSearchGate
{
    QMutex mutex;
    QWaitCondition idle;
    int running = 0;
    bool alive = true;
};

// One contact store behind the contacts service, known by its manager URI. Operations may come
// from several threads at once.
class ContactManagerBackend
{
public:
    ContactManagerBackend();
    virtual ~ContactManagerBackend();
    ContactManagerBackend(const ContactManagerBackend&) = delete;
    ContactManagerBackend& operator=(const ContactManagerBackend&) = delete;

    virtual QString backendUri() const = 0;
    virtual CLContact getContact(const CLContactId& id, CLStatusCode* status) const = 0;
    virtual CLStatusCode listContactIds(QList<CLContactId>& ids) const = 0;
    // The filtered listing with the default filter.
    virtual CLStatusCode listContacts(QList<CLContact>& contacts) const;
    virtual CLStatusCode listContacts(QList<CLContact>& contacts, const ContactFilter& filter) const = 0;
    // Through the list form: the single status of a failure, SC_BUG when there is not exactly one.
    virtual CLStatusCode saveContact(CLContact& contact);
    virtual bool saveContacts(QList<CLContact>& contacts, QList<CLStatusCode>* statuses) = 0;
    virtual CLStatusCode saveContacts(SaveContactsHelper& batch) = 0;
    virtual CLStatusCode setFavoriteContact(const CLContactId& id, bool favorite) = 0;
    virtual int countFavorites(CLStatusCode* status) const = 0;
    virtual CLStatusCode removeContact(const CLContactId& id);
    virtual bool removeContacts(const QList<CLContactId>& ids, QList<CLStatusCode>* statuses) = 0;
    virtual CLStatusCode removeContacts(const QString& bulkId) = 0;
    // The default search: marks the request active (a second start is refused while it runs) and
    // runs the filtered listing on Qt's global pool; the job stores the results as finished.
    virtual bool startAsyncRequest(ContactAsyncRequest* request);
    // The default refuses: a running search completes.
    virtual bool cancelAsyncRequest(ContactAsyncRequest* request);
    // Detaches the request from its running job (waiting while the job stores its results), so the
    // job never touches it afterwards.
    virtual void asyncRequestDestroyed(ContactAsyncRequest* request);

    // Detaches every request attached to the backend, then returns once no default search of the
    // backend is queued or running. The owner calls it before it deletes the backend, since a
    // search job uses its backend until it ends.
    void retire();
    std::shared_ptr<ContactSearchGate> searchGate() const { return m_searches; }

    // Stores the state and emits stateChanged when it changed.
    static void updateRequestState(ContactAsyncRequest* request, ContactAsyncRequest::State state);
    // Replaces the results, stores state and status, then emits resultsAvailable and, when the state
    // changed, stateChanged; both after the request's mutex is released.
    static void updateContactSearchRequest(ContactSearchRequest* request, const QList<CLContact>& contacts,
                                           const CLStatusCode& status, ContactAsyncRequest::State state);

private:
    // On a pool thread.
    void runSearch(const std::shared_ptr<ContactSearchJobLink>& link, const ContactFilter& filter) const;

    std::shared_ptr<ContactSearchGate> m_searches;
};
