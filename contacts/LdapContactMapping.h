#pragma once

#include "CLList.h"
#include "CLObjectHashMap.h"

class CLContact;
class ContactAttributeManager;

// Turns the cached attribute rows of one directory entry into contact details: names,
// organisation, e-mail, note, rating and typed phone numbers with their capabilities and the
// preferred numbers they imply. Used by readers under the backend's read lock; changes only the
// contact it is given.
class LdapContactMapping
{
public:
    // Rows hold "key" and "value", in the order they were read; a null contact is left alone.
    static void processContactAttributes(const CLList<CLObjectHashMap>& rows, CLContact* contact,
                                         const ContactAttributeManager& catalogue);
};
