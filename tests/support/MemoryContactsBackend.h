#pragma once

#include "CLContact.h"
#include "CLStatusCode.h"
#include "ContactManagerBackend.h"

#include <QList>
#include <QString>

// A contacts backend that holds its contacts in memory, for registering with the contacts service
// from outside (ContactOperations::registerBackend): lists them all, finds them by id, and stores
// nothing. The test or benchmark that includes it links the contacts library. Read from any
// thread; the contacts are set before registering.
class MemoryContactsBackend : public ContactManagerBackend
{
public:
    explicit MemoryContactsBackend(const QString& uri) : m_uri(uri) {}

    // The id of local id n under the backend's URI.
    CLContactId id(quint64 local) const
    {
        CLContactId value;
        value.setLocalId(local);
        value.setManagerUri(m_uri);
        return value;
    }
    // Gives the contact the next id and keeps it.
    void add(CLContact contact)
    {
        contact.setId(id(static_cast<quint64>(m_contacts.size()) + 1));
        m_contacts.append(contact);
    }
    // Keeps the contact with the id it has (another backend's, for a copy of one of its contacts).
    void keep(const CLContact& contact) { m_contacts.append(contact); }
    const QList<CLContact>& contacts() const { return m_contacts; }

    QString backendUri() const override { return m_uri; }
    CLContact getContact(const CLContactId& wanted, CLStatusCode* status) const override
    {
        for (const CLContact& contact : m_contacts)
        {
            if (contact.id() == wanted)
            {
                report(status, CLStatusCode());
                return contact;
            }
        }
        report(status, zel::makeCLStatusCode(zel::SC_NOT_FOUND));
        return CLContact();
    }
    CLStatusCode listContactIds(QList<CLContactId>& ids) const override
    {
        for (const CLContact& contact : m_contacts)
            ids.append(contact.id());
        return CLStatusCode();
    }
    CLStatusCode listContacts(QList<CLContact>& contacts) const override
    {
        contacts.append(m_contacts);
        return CLStatusCode();
    }
    // No searches.
    CLStatusCode listContacts(QList<CLContact>&, const ContactFilter&) const override
    {
        return CLStatusCode();
    }
    bool saveContacts(QList<CLContact>&, QList<CLStatusCode>*) override { return false; }
    CLStatusCode saveContacts(SaveContactsHelper&) override { return unsupported(); }
    CLStatusCode setFavoriteContact(const CLContactId&, bool) override { return unsupported(); }
    int countFavorites(CLStatusCode*) const override { return 0; }
    bool removeContacts(const QList<CLContactId>&, QList<CLStatusCode>*) override { return false; }
    CLStatusCode removeContacts(const QString&) override { return unsupported(); }

private:
    static void report(CLStatusCode* status, const CLStatusCode& value)
    {
        if (status != nullptr)
            *status = value;
    }
    static CLStatusCode unsupported() { return zel::makeCLStatusCode(zel::SC_NOT_SUPPORTED); }

    QString m_uri;
    QList<CLContact> m_contacts;
};
