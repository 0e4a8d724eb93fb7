#pragma once

#include "CLContact.h"
#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLString.h"

#include <QStringList>

// How a contact of the local store becomes rows of Contacts, ContactPhones and ContactEmails and
// back. Text is written from QString once as UTF-8 and read back as code points.
class LocalContactRows
{
public:
    // The columns that inserts name and whole-table reads select.
    static void contactsColumns(CLList<CLString>& columns);
    static void phoneColumns(CLList<CLString>& columns);
    static void emailColumns(CLList<CLString>& columns);

    // The Contacts row, without "id" and "bulk_id" (the caller adds what its operation needs).
    static CLObjectHashMap* contactRow(const CLContact& contact);
    static void phoneRows(const CLContact& contact, long long localId, CLList<CLObjectHashMap>& rows);
    static void emailRows(const CLContact& contact, long long localId, CLList<CLObjectHashMap>& rows);

    // An empty contact when the row has no uuid text.
    static CLContact readContact(const CLObjectHashMap& row);
    // An empty detail when the row gives none; `actions` receives the preferred actions.
    static CLContactPhoneNumber readPhone(const CLObjectHashMap& row, QStringList& actions);
    static CLContactDetail readEmail(const CLObjectHashMap& row);
    // Saves the phone and makes it preferred for its actions.
    static void attachPhone(CLContact& contact, CLContactPhoneNumber phone, const QStringList& actions);
};
