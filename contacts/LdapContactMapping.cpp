#include "LdapContactMapping.h"

#include "CLContact.h"
#include "CLContactDetails.h"
#include "CLString.h"
#include "ContactAttributeManager.h"

namespace
{

const QString voiceCall = QStringLiteral("voiceCall");
const QString voiceExtension = QStringLiteral("voiceExtension");
const QString busyLamp = QStringLiteral("busyLamp");

// Made once: a lookup by them allocates nothing.
const CLString valueColumn(L"value");
const CLString keyColumn(L"key");

QString text(const CLObjectHashMap& row, const CLString& column, bool* present)
{
    const auto* value = dynamic_cast<const CLString*>(row.Get(column));
    *present = value != nullptr;
    return value != nullptr ? value->ToQString() : QString();
}

bool hasPreferred(const CLContact& contact, const QString& action)
{
    return !contact.preferredDetail(action).isEmpty();
}

CLContactPhoneNumber newPhone(CLContactPhoneNumber::Type type, const QString& number, bool isShort)
{
    CLContactPhoneNumber phone;
    phone.setType(type, QString());
    phone.setValue(CLContactPhoneNumber::FieldNumber, number);
    phone.setValue(CLContactPhoneNumber::FieldShortFlag, isShort);
    return phone;
}

void setCapabilities(CLContactPhoneNumber& phone, unsigned int capabilities)
{
    phone.setValue(CLContactPhoneNumber::FieldCapabilities, capabilities);
}

void saveDetail(CLContact& contact, const QLatin1String kind, const CLContactDetailFieldId& field,
                const QVariant& value)
{
    CLContactDetail detail(kind);
    detail.setValue(field, value);
    contact.saveDetail(&detail);
}

// A key beginning with "cfTerminal": an operator terminal number.
void terminalNumber(CLContact& contact, const QString& key, const QString& value,
                    const ContactAttributeManager& catalogue)
{
    const QString ending = key.right(2);
    CLContactPhoneNumber::Type type;
    if (ending == QLatin1String("FX"))
        type = CLContactPhoneNumber::TYPE_OPERATOR_FIXED;
    else if (ending == QLatin1String("MB"))
        type = CLContactPhoneNumber::TYPE_OPERATOR_MOBILE;
    else if (ending == QLatin1String("PC"))
        type = CLContactPhoneNumber::TYPE_OPERATOR_PC;
    else
        return;
    const bool isShort = key.startsWith(QLatin1String("cfTerminalShortNumber"));
    CLContactPhoneNumber phone = newPhone(type, value, isShort);
    const bool presence =
        catalogue.isPhoneCapable(CLString(key), ContactAttributeManager::CAPABILITY_PRESENCE);
    setCapabilities(phone, (presence ? 1u : 0u) | (isShort ? 0u : 2u));
    contact.saveDetail(&phone);
    if (type == CLContactPhoneNumber::TYPE_OPERATOR_PC && isShort && !hasPreferred(contact, voiceExtension))
    {
        contact.setPreferredDetail(phone, voiceExtension);
        contact.setPreferredDetail(phone, voiceCall);
    }
    if (presence && !hasPreferred(contact, busyLamp))
        contact.setPreferredDetail(phone, busyLamp);
}

void plainNumber(CLContact& contact, CLContactPhoneNumber::Type type, const QString& value, bool isShort,
                 int capabilities)
{
    CLContactPhoneNumber phone = newPhone(type, value, isShort);
    if (capabilities >= 0)
        setCapabilities(phone, static_cast<unsigned int>(capabilities));
    contact.saveDetail(&phone);
}

} // namespace

void LdapContactMapping::processContactAttributes(const CLList<CLObjectHashMap>& rows, CLContact* contact,
                                                  const ContactAttributeManager& catalogue)
{
    if (contact == nullptr)
        return;
    CLContactDetail name(CLContactName::DefinitionName);
    CLContactDetail organization(CLContactOrganization::DefinitionName);
    for (const CLObjectHashMap* row : rows)
    {
        bool present = false;
        const QString value = text(*row, valueColumn, &present);
        if (!present)
            continue;
        bool keyPresent = false;
        const QString key = text(*row, keyColumn, &keyPresent);
        if (key == QLatin1String("givenName") || key == QLatin1String("cn"))
            name.setValue(CLContactName::FieldFirstName, value);
        else if (key == QLatin1String("sn"))
            name.setValue(CLContactName::FieldLastName, value);
        else if (key == QLatin1String("rating"))
            saveDetail(*contact, CLContactRating::DefinitionName, CLContactRating::FieldRating,
                       value.toInt());
        else if (key == QLatin1String("mail"))
            saveDetail(*contact, CLContactEmail::DefinitionName, CLContactEmail::FieldAddress, value);
        else if (key == QLatin1String("department") || key == QLatin1String("organization"))
            organization.setValue(CLContactOrganization::FieldDepartment, value);
        else if (key == QLatin1String("company") || key == QLatin1String("l"))
            organization.setValue(CLContactOrganization::FieldLocation, value);
        else if (key == QLatin1String("title"))
            organization.setValue(CLContactOrganization::FieldTitle, value);
        else if (key.startsWith(QLatin1String("vruFixed")))
        {
            const bool isShort = key == QLatin1String("vruFixedShortCode");
            CLContactPhoneNumber phone = newPhone(CLContactPhoneNumber::TYPE_OPERATOR_FIXED, value, isShort);
            if (!isShort)
            {
                setCapabilities(phone, 3);
                contact->saveDetail(&phone);
            }
            else
            {
                contact->saveDetail(&phone);
                contact->setPreferredDetail(phone, voiceExtension);
                contact->setPreferredDetail(phone, voiceCall);
            }
        }
        else if (key.startsWith(QLatin1String("vruMobile")))
        {
            const bool isShort = key == QLatin1String("vruMobileShortCode");
            CLContactPhoneNumber phone = newPhone(CLContactPhoneNumber::TYPE_OPERATOR_MOBILE, value, isShort);
            if (!isShort)
                setCapabilities(phone, 7);
            contact->saveDetail(&phone);
            if (isShort && !hasPreferred(*contact, voiceExtension))
                contact->setPreferredDetail(phone, voiceExtension);
        }
        else if (key.startsWith(QLatin1String("cfTerminal")))
            terminalNumber(*contact, key, value, catalogue);
        else if (key == QLatin1String("faxTelephoneNumber"))
            plainNumber(*contact, CLContactPhoneNumber::TYPE_FAX, value, false, -1);
        else if (key == QLatin1String("mobileTelephoneNumber") || key == QLatin1String("mobile"))
            plainNumber(*contact, CLContactPhoneNumber::TYPE_MOBILE, value, false, 4);
        else if (key == QLatin1String("fixedTelephoneNumber"))
            plainNumber(*contact, CLContactPhoneNumber::TYPE_FIXED, value, false, -1);
        else if (key == QLatin1String("otherTelephoneNumber"))
            plainNumber(*contact, CLContactPhoneNumber::TYPE_OTHER, value, false, -1);
        else if (key == QLatin1String("assistantextensionnumber"))
            plainNumber(*contact, CLContactPhoneNumber::TYPE_ASSISTANT, value, true, -1);
        else if (key == QLatin1String("note"))
            saveDetail(*contact, CLContactNote::DefinitionName, CLContactNote::FieldNote, value);
        else if (key == QLatin1String("assistantname"))
            organization.setValue(CLContactOrganization::FieldAssistantName, value);
    }
    if (!name.isEmpty())
        contact->saveDetail(&name);
    if (!hasPreferred(*contact, voiceCall))
    {
        CLContactPhoneNumber chosen(contact->preferredDetail(busyLamp), CLContactPhoneNumber::DefinitionName);
        if (chosen.isEmpty())
        {
            const QList<CLContactDetail> phones = contact->details(CLContactPhoneNumber::DefinitionName);
            if (!phones.isEmpty())
                chosen = CLContactPhoneNumber(phones.first(), CLContactPhoneNumber::DefinitionName);
        }
        if (!chosen.isEmpty())
            contact->setPreferredDetail(chosen, voiceCall);
    }
    if (!organization.isEmpty())
        contact->saveDetail(&organization);
}
