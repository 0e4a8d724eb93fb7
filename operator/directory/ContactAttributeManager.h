#pragma once

#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLString.h"
#include "ContactAttributeDef.h"

#include <QMap>
#include <QString>

// The attribute catalogue of a directory repository: its attribute definitions in the order they
// were added, the phone capabilities of its phone attributes, and aliases that resolve a logical
// name to the best available attribute by priority. Filled while the operator configuration is
// read, then only read (no lock).
class ContactAttributeManager
{
public:
    enum PhoneCapabilities
    {
        CAPABILITY_SMS = 0,
        CAPABILITY_PRESENCE = 1,
        CAPABILITY_VOICEMAIL = 2,
        CAPABILITY_MUHG_VOICEMAIL = 3,
    };

    // The attributes of one alias by priority: the smallest number is preferred.
    class AliasPriorityList
    {
    public:
        // Replaces the attribute of that priority.
        void setAttribute(const QString& attribute, int priority);
        // Appends the attributes in ascending priority; true when out is not empty afterwards.
        bool getOrderedAttribs(CLList<CLString>& out) const;
        int count() const { return m_attributes.count(); }
        // The most preferred attribute; empty without one.
        QString first() const { return m_attributes.isEmpty() ? QString() : m_attributes.first(); }

    private:
        QMap<int, QString> m_attributes;
    };

    ContactAttributeManager();
    ~ContactAttributeManager();
    ContactAttributeManager(const ContactAttributeManager&) = delete;
    ContactAttributeManager& operator=(const ContactAttributeManager&) = delete;

    // Parses the definition: plain text (name and attribute alike), or "~" + separator + 2, 3 or
    // 4 parts. False when malformed or when the name exists already.
    bool addAttribute(const CLString& definition, ContactAttributeDef::ContactAttributeType type);
    bool containsAttribute(const CLString& name) const;
    // -1 when there is no such definition.
    int getAttributeType(const CLString& name) const;
    // False, out unchanged, when there is no such definition.
    bool getAttribute(const CLString& name, ContactAttributeDef& out) const;
    const CLList<ContactAttributeDef>& getAttributes() const { return m_attributes; }
    void getAttributeNames(CLList<CLString>& out) const;

    void setAttributeTranslation(const CLString& alias, const CLString& attribute, const CLInteger& priority);
    void unsetAttributeTranslation(const CLString& alias);
    // The alias's preferred attribute; empty text when the alias is absent or has none.
    CLString translateAlias(const CLString& alias) const;
    bool getAliasPriorityList(const CLString& alias, CLList<CLString>& out) const;
    int countAliasList(const CLString& alias) const;
    const CLList<CLString>& getTranslationKeys() const { return m_aliases.GetKeys(); }
    void printTranslationTable() const;

    // Each resolves the name through its alias first; only phone attributes have capabilities.
    bool isPhoneCapable(const CLString& attribute, PhoneCapabilities capability) const;
    bool getPhoneCapabilities(const CLString& attribute, CLList<CLInteger>& out) const;
    bool addPhoneCapability(const CLString& attribute, PhoneCapabilities capability);
    bool removePhoneCapability(const CLString& attribute, PhoneCapabilities capability);

    static const CLString m_strEmpty;

private:
    const ContactAttributeDef* Find(const CLString& name) const;
    // The alias's translation, or the name itself.
    CLString Resolve(const CLString& name) const;
    // The attribute's resolved name; false, with the warning `refusal` (a format taking the
    // name) under `method`, when it is no phone attribute.
    bool ResolvePhone(const CLString& attribute, const char* method, const wchar_t* refusal,
                      CLString& resolved) const;

    CLList<ContactAttributeDef> m_attributes;
    CLGenericHashMap<CLString, AliasPriorityList> m_aliases{16, 0.75f};
    CLGenericHashMap<CLString, CLList<CLInteger>> m_capabilities{16, 0.75f};
};
