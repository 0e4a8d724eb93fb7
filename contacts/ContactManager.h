#pragma once

#include "ContactOperations.h"
#include "Service.h"

class Communicator;
class ContactManagerImpl;

// Service 10, the contacts service. At start it creates the user's own store (when the operator
// allows local contacts) and, on the timer thread "LdapUpdater", one directory backend per
// directory repository of the current operator; at stop it deletes them. Every operation routes by
// manager URI to one backend, or asks them all; the service keeps no contacts itself.
class ContactManager : public Service, public ContactOperations
{
public:
    explicit ContactManager(Communicator* communicator);
    ~ContactManager() override;
    ContactManager(const ContactManager&) = delete;
    ContactManager& operator=(const ContactManager&) = delete;

    CLStatusCode Setup(const ServiceConfig& config) override;
    // Success at once without directories, else SC_PENDING and a ServiceResultEvent once every
    // directory backend has been tried.
    CLStatusCode Start() override;
    // Waits for the synchronisation that runs and for the backends' running searches.
    CLStatusCode Stop() override;

    QList<QString> listManagers() const override;
    CLStatusCode registerBackend(ContactManagerBackend* backend) override;
    CLStatusCode unregisterBackend(ContactManagerBackend* backend) override;
    ContactManagerBackend* getBackend(const QString& uri, CLStatusCode* status) const override;
    CLStatusCode synchronizeContacts() override;
    CLStatusCode synchronizeContacts(const QString& uri) override;
    CLContact getContact(const CLContactId& id, CLStatusCode* status) const override;
    CLStatusCode findContactsByNumber(const QString& number, QList<CLContact>& contacts,
                                      QList<ContactSearchRequest*>* requests,
                                      QObject* requestParent) const override;
    CLStatusCode listContacts(QList<CLContact>& contacts) const override;
    CLStatusCode listContacts(QList<CLContact>& contacts, const QString& uri) const override;
    CLStatusCode listContacts(QList<CLContact>& contacts, const QList<CLContactId>& ids) const override;
    CLStatusCode saveContact(CLContact& contact) override;
    bool saveContacts(QList<CLContact>& contacts, QList<CLStatusCode>* statuses) override;
    CLStatusCode startAsyncRequest(ContactAsyncRequest* request, const QString& uri) override;
    CLStatusCode saveContacts(SaveContactsHelper& batch) override;
    CLStatusCode setFavoriteContact(const CLContactId& id, bool favorite) override;
    int countFavorites(CLStatusCode* status) const override;
    CLStatusCode removeContact(const CLContactId& id) override;
    bool removeContacts(const QList<CLContactId>& ids, QList<CLStatusCode>* statuses) override;
    CLStatusCode removeContacts(const QString& bulkId) override;

private:
    ContactManagerImpl* d;
};
