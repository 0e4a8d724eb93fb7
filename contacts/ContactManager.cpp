#include "ContactManager.h"

#include "CLTimer.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ContactAsyncRequest.h"
#include "ContactFilter.h"
#include "EventDispatcher.h"
#include "LDAPContactRepository.h"
#include "LdapContactsBackend.h"
#include "LocalContactsBackend.h"
#include "LoggerFacade.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "ServiceResultEvent.h"

#include <QElapsedTimer>
#include <QMap>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

#include <algorithm>

namespace
{

LoggerFacade logger(L"ContactManager");

CLStatusCode code(zel::CLStatusCode_e value)
{
    return zel::makeCLStatusCode(value);
}

bool succeeded(const CLStatusCode& status)
{
    return status.code() == 0 || status.isNonError();
}

void report(CLStatusCode* status, const CLStatusCode& value)
{
    if (status != nullptr)
        *status = value;
}

// The directory repositories of the current operator, in the operator's order.
QList<LDAPContactRepository*> directoryRepositories(Communicator* communicator, int* all)
{
    QList<LDAPContactRepository*> found;
    *all = 0;
    OperatorManager* operators = communicator != nullptr ? communicator->Operators() : nullptr;
    const Operator* current = operators != nullptr ? operators->GetCurrentOperator() : nullptr;
    if (current == nullptr)
        return found;
    for (ContactRepository* repository : current->GetRepositories())
    {
        ++*all;
        if (auto* directory = dynamic_cast<LDAPContactRepository*>(repository))
            found.append(directory);
    }
    return found;
}

} // namespace

class ContactManagerImpl : public CLTimer::Task
{
public:
    explicit ContactManagerImpl(Communicator* owner) : communicator(owner) {}
    ~ContactManagerImpl() override
    {
        delete timer;
        for (LdapContactsBackend* backend : ldapBackends)
        {
            backend->retire();
            delete backend;
        }
        if (localBackend != nullptr)
            localBackend->retire();
        delete localBackend;
    }
    ContactManagerImpl(const ContactManagerImpl&) = delete;
    ContactManagerImpl& operator=(const ContactManagerImpl&) = delete;

    // On "LdapUpdater": one directory backend per directory repository, then the start's result.
    void Run(CLTimer& running) override
    {
        int all = 0;
        for (LDAPContactRepository* repository : directoryRepositories(communicator, &all))
        {
            // The repository service has already said why a directory has no server.
            if (repository->getHostname().IsEmpty())
            {
                logger.Debug("Run", CLString(QStringLiteral("Directory '%1' has no server, not started")
                                                 .arg(repository->getRepositoryName().ToQString())));
                continue;
            }
            QWriteLocker guard(&lock);
            auto* backend = new LdapContactsBackend(communicator, repository);
            const CLStatusCode status = backend->initialize(&running);
            if (succeeded(status))
            {
                ldapBackends.append(backend);
                continue;
            }
            logger.Warning(
                "Run",
                CLString(QStringLiteral("Failed to init repository: %1").arg(status.getDescription())));
            delete backend;
        }
        communicator->Events().SendEvent(ServiceResultEvent(CLInteger(10), CLStatusCode(), true));
    }

    // Under the lock: the local backend of that URI, else the first directory backend, else a
    // registered one.
    ContactManagerBackend* backendFor(const QString& uri) const
    {
        if (localBackend != nullptr && localBackend->backendUri() == uri)
            return localBackend;
        for (LdapContactsBackend* backend : ldapBackends)
            if (backend->backendUri() == uri)
                return backend;
        return registeredBackends.value(uri, nullptr);
    }

    CLStatusCode listContacts(QList<CLContact>& contacts, const QString& uri) const
    {
        QReadLocker guard(&lock);
        CLStatusCode result = code(zel::SC_NOT_FOUND);
        if (!uri.isEmpty())
        {
            if (localBackend != nullptr && localBackend->backendUri() == uri)
                return localBackend->listContacts(contacts);
            ContactManagerBackend* backend = nullptr;
            for (LdapContactsBackend* candidate : ldapBackends)
                if (candidate->backendUri() == uri)
                {
                    backend = candidate;
                    break;
                }
            if (backend == nullptr)
                backend = registeredBackends.value(uri, nullptr);
            return backend != nullptr ? backend->listContacts(contacts) : result;
        }
        if (localBackend != nullptr)
            result = localBackend->listContacts(contacts);
        QList<ContactManagerBackend*> others;
        for (LdapContactsBackend* backend : ldapBackends)
            others.append(backend);
        for (ContactManagerBackend* backend : registeredBackends)
            others.append(backend);
        for (ContactManagerBackend* backend : others)
        {
            const CLStatusCode status = backend->listContacts(contacts);
            if (!succeeded(status) && status != code(zel::SC_TIMED_OUT) &&
                status != code(zel::SC_NOT_SUPPORTED))
                return status;
        }
        return others.isEmpty() ? result : CLStatusCode();
    }

    Communicator* communicator;
    CLTimer* timer = nullptr;
    mutable QReadWriteLock lock;
    ContactManagerBackend* localBackend = nullptr;
    QList<LdapContactsBackend*> ldapBackends;
    QMap<QString, ContactManagerBackend*> registeredBackends;
};

ContactManager::ContactManager(Communicator* communicator)
    : Service(CLInteger(10), CLString()), d(new ContactManagerImpl(communicator))
{
}

ContactManager::~ContactManager()
{
    delete d;
}

CLStatusCode ContactManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

CLStatusCode ContactManager::Start()
{
    QWriteLocker guard(&d->lock);
    ConfigurationManager* configuration = d->communicator->Configuration();
    if (configuration != nullptr &&
        configuration->getBool(Properties::CM_PROP_CONTACTLIST_LOCAL, false, nullptr))
    {
        ContactManagerBackend* old = d->localBackend;
        d->localBackend = new LocalContactsBackend(d->communicator);
        if (old != nullptr)
            old->retire();
        delete old;
    }
    int all = 0;
    directoryRepositories(d->communicator, &all);
    if (all == 0)
    {
        logger.Trace("Start", CLString(L"No remote repositories configured"));
        return CLStatusCode();
    }
    delete d->timer;
    d->timer = new CLTimer(CLString(L"LdapUpdater"));
    if (!d->timer->Schedule(d, 0))
    {
        logger.Error("Start", CLString(L"Failed to schedule asynchronous operation"));
        return code(zel::SC_UNKNOWN);
    }
    return code(zel::SC_PENDING);
}

CLStatusCode ContactManager::Stop()
{
    // The directory set-up takes the lock for each backend it makes, so it is ended (and waited
    // for) outside the lock; the backends it made are then stopped with the others.
    CLTimer* setUp = nullptr;
    {
        QWriteLocker guard(&d->lock);
        setUp = d->timer;
        d->timer = nullptr;
    }
    delete setUp;
    QList<LdapContactsBackend*> directories;
    {
        QReadLocker guard(&d->lock);
        directories = d->ldapBackends;
    }
    for (LdapContactsBackend* backend : directories)
        backend->shutdown();
    QWriteLocker guard(&d->lock);
    ContactManagerBackend* local = d->localBackend;
    d->localBackend = nullptr;
    // A search job on the pool uses its backend until it ends; the stopped directories end theirs
    // quickly.
    if (local != nullptr)
        local->retire();
    delete local;
    for (LdapContactsBackend* backend : d->ldapBackends)
    {
        backend->retire();
        delete backend;
    }
    d->ldapBackends.clear();
    if (!d->registeredBackends.isEmpty())
        logger.Warning("Stop", CLString(L"Not all registered backends were unregistered"));
    d->registeredBackends.clear();
    return CLStatusCode();
}

QList<QString> ContactManager::listManagers() const
{
    QReadLocker guard(&d->lock);
    QList<QString> uris;
    if (d->localBackend != nullptr)
        uris.append(d->localBackend->backendUri());
    for (LdapContactsBackend* backend : d->ldapBackends)
        uris.append(backend->backendUri());
    uris.append(d->registeredBackends.keys());
    std::sort(uris.begin(), uris.end());
    return uris;
}

CLStatusCode ContactManager::registerBackend(ContactManagerBackend* backend)
{
    if (backend == nullptr || backend->backendUri().isEmpty())
        return code(zel::SC_INVALID_ARGUMENT);
    QWriteLocker guard(&d->lock);
    const QString uri = backend->backendUri();
    if (d->registeredBackends.contains(uri))
        return code(zel::SC_ALREADY_EXISTS);
    d->registeredBackends.insert(uri, backend);
    return CLStatusCode();
}

CLStatusCode ContactManager::unregisterBackend(ContactManagerBackend* backend)
{
    if (backend == nullptr)
        return code(zel::SC_INVALID_ARGUMENT);
    QWriteLocker guard(&d->lock);
    const auto found = d->registeredBackends.find(backend->backendUri());
    if (found == d->registeredBackends.end())
        return code(zel::SC_NOT_FOUND);
    if (found.value() != backend)
        return code(zel::SC_INVALID_ARGUMENT);
    d->registeredBackends.erase(found);
    return CLStatusCode();
}

ContactManagerBackend* ContactManager::getBackend(const QString& uri, CLStatusCode* status) const
{
    QReadLocker guard(&d->lock);
    ContactManagerBackend* backend = d->registeredBackends.value(uri, nullptr);
    report(status, backend != nullptr ? CLStatusCode() : code(zel::SC_NOT_FOUND));
    return backend;
}

CLStatusCode ContactManager::synchronizeContacts()
{
    return synchronizeContacts(QString());
}

CLStatusCode ContactManager::synchronizeContacts(const QString& uri)
{
    logger.Debug("synchronizeContacts", CLString(uri));
    QReadLocker guard(&d->lock);
    for (LdapContactsBackend* backend : d->ldapBackends)
    {
        if (!uri.isEmpty() && backend->backendUri() != uri)
            continue;
        const CLStatusCode status = backend->synchronizeContacts(d->timer);
        if (!uri.isEmpty() || !succeeded(status))
            return status;
    }
    return CLStatusCode();
}

CLContact ContactManager::getContact(const CLContactId& id, CLStatusCode* status) const
{
    QReadLocker guard(&d->lock);
    ContactManagerBackend* backend = d->backendFor(id.managerUri());
    if (backend == nullptr)
    {
        report(status, code(zel::SC_NOT_FOUND));
        return CLContact();
    }
    return backend->getContact(id, status);
}

CLStatusCode ContactManager::findContactsByNumber(const QString& number, QList<CLContact>& contacts,
                                                  QList<ContactSearchRequest*>* requests,
                                                  QObject* requestParent) const
{
    if (number.isEmpty())
        return code(zel::SC_INVALID_ARGUMENT);
    ContactFilter filter;
    filter.setSearchScope(ContactFilter::SCOPE_PHONE_NUMBER);
    filter.setSearchString(number);
    QReadLocker guard(&d->lock);
    if (d->localBackend != nullptr)
        d->localBackend->listContacts(contacts, filter);
    QList<ContactManagerBackend*> others;
    for (LdapContactsBackend* backend : d->ldapBackends)
        others.append(backend);
    for (ContactManagerBackend* backend : d->registeredBackends)
        others.append(backend);
    for (ContactManagerBackend* backend : others)
    {
        if (backend->listContacts(contacts, filter) != code(zel::SC_TIMED_OUT) || requests == nullptr)
            continue;
        auto* request = new ContactSearchRequest(requestParent);
        request->setFilter(filter);
        request->setBackend(backend);
        requests->append(request);
    }
    return CLStatusCode();
}

CLStatusCode ContactManager::listContacts(QList<CLContact>& contacts) const
{
    return d->listContacts(contacts, QString());
}

CLStatusCode ContactManager::listContacts(QList<CLContact>& contacts, const QString& uri) const
{
    return d->listContacts(contacts, uri);
}

CLStatusCode ContactManager::listContacts(QList<CLContact>& contacts, const QList<CLContactId>& ids) const
{
    if (ids.isEmpty())
        return code(zel::SC_INVALID_ARGUMENT);
    const QString uri = ids.first().managerUri();
    if (uri.isEmpty())
    {
        logger.Error("listContacts", CLString(L"Failed to get contact's backend URI"));
        return code(zel::SC_INVALID_ARGUMENT);
    }
    for (const CLContactId& id : ids)
        if (id.managerUri() != uri)
        {
            logger.Error("listContacts", CLString(L"Not all contacts belong to the same backend"));
            return code(zel::SC_NOT_SUPPORTED);
        }
    bool appended = false;
    for (const CLContactId& id : ids)
    {
        CLStatusCode status;
        const CLContact contact = getContact(id, &status);
        if (succeeded(status) && !contact.isEmpty())
        {
            contacts.append(contact);
            appended = true;
        }
    }
    return appended ? CLStatusCode() : code(zel::SC_NOT_FOUND);
}

CLStatusCode ContactManager::saveContact(CLContact& contact)
{
    QReadLocker guard(&d->lock);
    if (d->localBackend == nullptr)
        return code(zel::SC_INVALID_OPERATION);
    if (contact.isEmpty())
        return code(zel::SC_INVALID_ARGUMENT);
    const CLContactId id = contact.id();
    if (!id.isValid() || id.managerUri() == d->localBackend->backendUri())
        return d->localBackend->saveContact(contact);
    for (LdapContactsBackend* backend : d->ldapBackends)
        if (backend->backendUri() == id.managerUri())
            return backend->saveContact(contact);
    return code(zel::SC_NOT_FOUND);
}

bool ContactManager::saveContacts(QList<CLContact>& contacts, QList<CLStatusCode>* statuses)
{
    QReadLocker guard(&d->lock);
    if (d->localBackend == nullptr)
    {
        if (statuses != nullptr)
        {
            statuses->clear();
            for (int i = 0; i < contacts.size(); ++i)
                statuses->append(code(zel::SC_INVALID_OPERATION));
        }
        return false;
    }
    QElapsedTimer stopwatch;
    stopwatch.start();
    const bool saved = d->localBackend->saveContacts(contacts, statuses);
    if (saved)
        logger.Debug(
            "saveContacts",
            CLString(
                QStringLiteral("Added %1 contacts in %2 ms").arg(contacts.size()).arg(stopwatch.elapsed())));
    return saved;
}

CLStatusCode ContactManager::startAsyncRequest(ContactAsyncRequest* request, const QString& uri)
{
    if (request == nullptr || request->type() != ContactAsyncRequest::TYPE_SEARCH || uri.isEmpty())
        return code(zel::SC_NOT_SUPPORTED);
    QReadLocker guard(&d->lock);
    ContactManagerBackend* backend = d->backendFor(uri);
    if (backend == nullptr)
        return code(zel::SC_NOT_FOUND);
    request->setBackend(backend);
    return request->start() ? CLStatusCode() : code(zel::SC_UNKNOWN);
}

CLStatusCode ContactManager::saveContacts(SaveContactsHelper& batch)
{
    QReadLocker guard(&d->lock);
    return d->localBackend != nullptr ? d->localBackend->saveContacts(batch)
                                      : code(zel::SC_INVALID_OPERATION);
}

CLStatusCode ContactManager::setFavoriteContact(const CLContactId& id, bool favorite)
{
    QReadLocker guard(&d->lock);
    ContactManagerBackend* backend = nullptr;
    if (d->localBackend != nullptr && d->localBackend->backendUri() == id.managerUri())
        backend = d->localBackend;
    for (LdapContactsBackend* candidate : d->ldapBackends)
        if (backend == nullptr && candidate->backendUri() == id.managerUri())
            backend = candidate;
    return backend != nullptr ? backend->setFavoriteContact(id, favorite) : code(zel::SC_NOT_FOUND);
}

int ContactManager::countFavorites(CLStatusCode* status) const
{
    QReadLocker guard(&d->lock);
    int count = 0;
    if (d->localBackend != nullptr)
        count += d->localBackend->countFavorites(nullptr);
    for (LdapContactsBackend* backend : d->ldapBackends)
        count += backend->countFavorites(nullptr);
    report(status, CLStatusCode());
    return count;
}

CLStatusCode ContactManager::removeContact(const CLContactId& id)
{
    QReadLocker guard(&d->lock);
    return d->localBackend != nullptr ? d->localBackend->removeContact(id) : code(zel::SC_INVALID_OPERATION);
}

bool ContactManager::removeContacts(const QList<CLContactId>& ids, QList<CLStatusCode>* statuses)
{
    QReadLocker guard(&d->lock);
    if (d->localBackend != nullptr)
        return d->localBackend->removeContacts(ids, statuses);
    if (statuses != nullptr)
    {
        statuses->clear();
        for (int i = 0; i < ids.size(); ++i)
            statuses->append(code(zel::SC_INVALID_OPERATION));
    }
    return false;
}

CLStatusCode ContactManager::removeContacts(const QString& bulkId)
{
    QReadLocker guard(&d->lock);
    return d->localBackend != nullptr ? d->localBackend->removeContacts(bulkId)
                                      : code(zel::SC_INVALID_OPERATION);
}

ContactOperations& Communicator::Contacts()
{
    return *ServiceAs<ContactManager>(10);
}
