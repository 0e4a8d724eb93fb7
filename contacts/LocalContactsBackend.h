#pragma once

#include "ContactManagerBackend.h"

class Communicator;
class LocalContactsBackendImpl;

// The user's own contacts, "contacts:local", in the Contacts, ContactPhones and ContactEmails tables
// of the user database (which must be open). Any thread: every write is one transaction of the
// storage manager, which holds the database's connection for the writing thread until it ends.
class LocalContactsBackend : public ContactManagerBackend
{
public:
    explicit LocalContactsBackend(Communicator* communicator);
    ~LocalContactsBackend() override;
    LocalContactsBackend(const LocalContactsBackend&) = delete;
    LocalContactsBackend& operator=(const LocalContactsBackend&) = delete;

    static const QString& managerUri();

    QString backendUri() const override;
    CLContact getContact(const CLContactId& id, CLStatusCode* status) const override;
    CLStatusCode listContactIds(QList<CLContactId>& ids) const override;
    CLStatusCode listContacts(QList<CLContact>& contacts) const override;
    CLStatusCode listContacts(QList<CLContact>& contacts, const ContactFilter& filter) const override;
    CLStatusCode saveContact(CLContact& contact) override;
    bool saveContacts(QList<CLContact>& contacts, QList<CLStatusCode>* statuses) override;
    CLStatusCode saveContacts(SaveContactsHelper& batch) override;
    CLStatusCode setFavoriteContact(const CLContactId& id, bool favorite) override;
    int countFavorites(CLStatusCode* status) const override;
    bool removeContacts(const QList<CLContactId>& ids, QList<CLStatusCode>* statuses) override;
    CLStatusCode removeContacts(const QString& bulkId) override;

private:
    LocalContactsBackendImpl* m_impl;
};
