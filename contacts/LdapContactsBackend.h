#pragma once

#include "ContactManagerBackend.h"

class CLTimer;
class Communicator;
class LDAPContactRepository;
class LdapContactsBackendImpl;

// The contacts of one corporate directory. Every read is answered from a private cache file that
// the synchronisation keeps as a copy of the whole directory; only favourite marks and preferred
// numbers can be changed, and they live in the user database. The synchronisation runs on the
// timer the contacts service hands in; the owner deletes the backend only after its task can no
// longer run there.
class LdapContactsBackend : public ContactManagerBackend
{
public:
    LdapContactsBackend(Communicator* communicator, LDAPContactRepository* repository);
    ~LdapContactsBackend() override;
    LdapContactsBackend(const LdapContactsBackend&) = delete;
    LdapContactsBackend& operator=(const LdapContactsBackend&) = delete;

    // On the timer's thread: the repository's row, the previous cache, the first synchronisation
    // (its failure does not fail the backend) and the schedule of the next. SC_BUG without a
    // repository, SC_UNKNOWN when the repository row cannot be made.
    CLStatusCode initialize(CLTimer* timer);
    // A synchronisation in one second, whose failure reaches the user's error log; SC_PENDING.
    CLStatusCode synchronizeContacts(CLTimer* timer);
    // Running listings and a running download stop.
    void shutdown();

    QString backendUri() const override;
    CLContact getContact(const CLContactId& id, CLStatusCode* status) const override;
    CLStatusCode listContactIds(QList<CLContactId>& ids) const override;
    CLStatusCode listContacts(QList<CLContact>& contacts) const override;
    CLStatusCode listContacts(QList<CLContact>& contacts, const ContactFilter& filter) const override;
    // Stores the contact's preferred numbers for "voiceCall" and "busyLamp"; nothing else.
    CLStatusCode saveContact(CLContact& contact) override;
    bool saveContacts(QList<CLContact>& contacts, QList<CLStatusCode>* statuses) override;
    CLStatusCode saveContacts(SaveContactsHelper& batch) override;
    CLStatusCode setFavoriteContact(const CLContactId& id, bool favorite) override;
    int countFavorites(CLStatusCode* status) const override;
    bool removeContacts(const QList<CLContactId>& ids, QList<CLStatusCode>* statuses) override;
    CLStatusCode removeContacts(const QString& bulkId) override;

private:
    LdapContactsBackendImpl* d;
};
