#pragma once

#include "CLContact.h"
#include "CLStatusCode.h"

#include <QList>
#include <QString>

class ContactAsyncRequest;
class ContactManagerBackend;
class ContactSearchRequest;
class QObject;
class SaveContactsHelper;

// How the user interface reaches contacts: every operation goes to the backend named by a manager
// URI ("contacts:local", "ts:ldap:" + directory name, or one registered from outside) or is fanned
// out over all of them. Status pointers may be null.
class ContactOperations
{
public:
    // The URIs of every backend, in ascending order.
    virtual QList<QString> listManagers() const = 0;
    virtual CLStatusCode registerBackend(ContactManagerBackend* backend) = 0;
    // The backend is not deleted.
    virtual CLStatusCode unregisterBackend(ContactManagerBackend* backend) = 0;
    // Only among backends registered from outside.
    virtual ContactManagerBackend* getBackend(const QString& uri, CLStatusCode* status) const = 0;
    // Every directory in one second.
    virtual CLStatusCode synchronizeContacts() = 0;
    // The directory of that URI; an empty URI means every directory.
    virtual CLStatusCode synchronizeContacts(const QString& uri) = 0;
    virtual CLContact getContact(const CLContactId& id, CLStatusCode* status) const = 0;
    // Appends the matches of every backend; a backend that answers SC_TIMED_OUT gets a search
    // request, not started, that the caller owns.
    virtual CLStatusCode findContactsByNumber(const QString& number, QList<CLContact>& contacts,
                                              QList<ContactSearchRequest*>* requests,
                                              QObject* requestParent) const = 0;
    virtual CLStatusCode listContacts(QList<CLContact>& contacts) const = 0;
    virtual CLStatusCode listContacts(QList<CLContact>& contacts, const QString& uri) const = 0;
    // Ids of one backend only.
    virtual CLStatusCode listContacts(QList<CLContact>& contacts, const QList<CLContactId>& ids) const = 0;
    virtual CLStatusCode saveContact(CLContact& contact) = 0;
    virtual bool saveContacts(QList<CLContact>& contacts, QList<CLStatusCode>* statuses) = 0;
    // Attaches the backend of the URI and starts the search.
    virtual CLStatusCode startAsyncRequest(ContactAsyncRequest* request, const QString& uri) = 0;
    virtual CLStatusCode saveContacts(SaveContactsHelper& batch) = 0;
    virtual CLStatusCode setFavoriteContact(const CLContactId& id, bool favorite) = 0;
    virtual int countFavorites(CLStatusCode* status) const = 0;
    // Only the user's own contacts can be removed.
    virtual CLStatusCode removeContact(const CLContactId& id) = 0;
    virtual bool removeContacts(const QList<CLContactId>& ids, QList<CLStatusCode>* statuses) = 0;
    virtual CLStatusCode removeContacts(const QString& bulkId) = 0;

protected:
    ~ContactOperations() = default;
};
