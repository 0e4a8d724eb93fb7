#pragma once

#include "CLContact.h"
#include "CLStatusCode.h"
#include "ContactFilter.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

class CLObjectStoreConnection;
class ContactAttributeManager;

// The preferred numbers of one favourite directory contact; empty when none was chosen.
struct LdapFavorite
{
    QString preferredNumber;
    QString preferredBlf;
};

// Favourite directory contacts by distinguished name.
using LdapFavorites = QHash<QString, LdapFavorite>;

// Reads directory contacts from one cache file: whole listings, searches and single contacts,
// built with the attribute mapping and marked with the user's favourites. The caller holds the
// backend's read lock for as long as it uses the reader. Search text is bound as a parameter and
// its "%", "_" and "\" are taken literally.
class LdapCacheReader
{
public:
    LdapCacheReader(CLObjectStoreConnection& cache, const QString& managerUri,
                    const ContactAttributeManager& catalogue, const std::atomic<bool>& aborted);

    // Every cached contact; SC_UNKNOWN when a table cannot be read, SC_ABORTED once `aborted` is set
    // (nothing appended in either case).
    CLStatusCode listContacts(QList<CLContact>& contacts, const LdapFavorites& favorites) const;
    // The contacts with a value matching the filter: a phone number of nine or more digits (not all
    // zeros) by its last nine digits, any other phone text exactly, other text as a part of a value
    // in any ASCII letter case.
    CLStatusCode search(QList<CLContact>& contacts, const ContactFilter& filter,
                        const LdapFavorites& favorites) const;
    CLStatusCode listContactIds(QList<CLContactId>& ids) const;
    // The entry's distinguished name; false when the local id has no row.
    bool assignedUid(quint64 localId, QString& uid) const;
    // The contact with its mapped details (no favourite data); SC_NOT_FOUND or SC_UNKNOWN with an
    // empty contact.
    CLContact getContact(const CLContactId& id, QString& uid, CLStatusCode& status) const;

    // The two statements of a search, each with one id query, and the texts bound to the
    // parameters of each: what search runs on a cache with or without the search indexes.
    struct SearchQuery
    {
        QByteArray contactsSql;
        QByteArray attributesSql;
        QStringList values;
    };
    static SearchQuery searchQuery(const ContactFilter& filter, bool indexed);

    // The first phone detail whose number equals the stored one becomes preferred for its action.
    static void applyPreferences(CLContact& contact, const QString& number, const QString& blf);

private:
    // The contacts of the two statements; `values` are bound to the parameters of each.
    CLStatusCode build(const char* contactsSql, const char* attributesSql, const QStringList& values,
                       QList<CLContact>& contacts, const LdapFavorites& favorites) const;
    CLContactId contactId(quint64 localId) const;

    CLObjectStoreConnection& m_cache;
    QString m_uri;
    const ContactAttributeManager& m_catalogue;
    const std::atomic<bool>& m_aborted;
};
