/*
 * Defines the real detail kinds: a constant table of fields for each, one descriptor over that
 * table, and the static names and field ids the rest of the program uses. Initialising the static
 * ids calls makeCLContactDetailAttribute, whose first call for a kind builds the descriptor, and
 * the descriptor's constructor registers it. From then on
 * CLContactDetailFieldId::fromQualifiedName can find the kind. A field is therefore described in
 * three places that must agree: the enum in the header, the table here and the static id. The
 * phone number helpers at the end work on top of these ids.
 */
#include "CLContactDetails.h"

#include "CLContact.h"

#include <iterator>

namespace
{

// Pairs a field's number with its name. The number has to equal the enum value in the header, and
// the name is what qualified names and streams carry.
struct FieldEntry
{
    int field;
    const char* name;
};

// The descriptor of one real kind over a constant table of its fields.
class ContactDetailTypeBase : public CLContactDetailType
{
public:
    // Keeps the pointers it is given and puts its own address into the registry, which has no way
    // to remove it. Instances must therefore have static storage, as must the name and the table;
    // begin and end bound the table as a half-open range.
    ContactDetailTypeBase(const char* name, const FieldEntry* begin, const FieldEntry* end)
        : m_name(name), m_begin(begin), m_end(end)
    {
        CLContactDetailFieldId::registerDetailType(this);
    }
    QLatin1String name() const override { return m_name; }
    QLatin1String fieldName(int field) const override
    {
        // A linear search by number and not by index, so the order of the entries in a table does
        // not matter.
        for (const FieldEntry* entry = m_begin; entry != m_end; ++entry)
            if (entry->field == field)
                return QLatin1String(entry->name);
        return QLatin1String("");
    }
    // The reverse search, by exact name: over the avatar table "AVATAR_URL" gives 1 with ok true,
    // and "avatar_url" gives -1 with ok false. The result alone is enough to see a failure when ok
    // is null, as long as no table uses -1 as a number.
    int fieldId(QLatin1String field, bool* ok) const override
    {
        for (const FieldEntry* entry = m_begin; entry != m_end; ++entry)
        {
            if (QLatin1String(entry->name) == field)
            {
                if (ok != nullptr)
                    *ok = true;
                return entry->field;
            }
        }
        if (ok != nullptr)
            *ok = false;
        return -1;
    }

private:
    QLatin1String m_name;
    const FieldEntry* m_begin;
    const FieldEntry* m_end;
};

// The tables hold only constants and so are ready before any dynamic initialiser runs, which lets
// a descriptor be built from a static initialiser in another source file. Numbers start again at 0
// in each table, since they count only within their kind.
const FieldEntry avatarFields[] = {{0, "AVATAR_DATA"}, {1, "AVATAR_URL"}};
const FieldEntry displayInfoFields[] = {
    {0, "DISPLAY_AVATAR"}, {1, "DISPLAY_NAME"}, {2, "DISPLAY_ORDER_STRING"}};
const FieldEntry emailFields[] = {{0, "EMAIL_ADDRESS"}};
const FieldEntry favoriteFields[] = {{0, "FAVORITE_FLAG"}};
const FieldEntry nameFields[] = {{0, "NAME_FIRST"}, {1, "NAME_LAST"}};
const FieldEntry noteFields[] = {{0, "NOTE_TEXT"}};
// A new field needs an entry here as well as an enum value. Without the entry its id still works
// as a key inside a detail, but its qualified name ends after "::" and cannot be read back.
const FieldEntry organizationFields[] = {{0, "ORGANIZATION_NAME"},
                                         {1, "ORGANIZATION_TITLE"},
                                         {2, "ORGANIZATION_DEPARTMENT"},
                                         {3, "ORGANIZATION_LOCATION"},
                                         {4, "ORGANIZATION_ASSISTANT_NAME"}};
const FieldEntry phoneNumberFields[] = {
    {0, "PHONE_NUMBER"}, {1, "PHONE_SHORT_FLAG"}, {2, "PHONE_TYPE"}, {3, "PHONE_CAPABILITIES"}};
const FieldEntry ratingFields[] = {{0, "RATING_VALUE"}};
const FieldEntry typeFields[] = {{0, "TYPE_ID"}};
const FieldEntry urlFields[] = {{0, "URL_FAVICON"}, {1, "URL_VALUE"}};
const FieldEntry uuidFields[] = {{0, "UUID_VALUE"}};

} // namespace

// The enum type of the argument selects the overload and with it the kind: AVATAR_DATA and
// EMAIL_ADDRESS are both 0, yet give different ids because the descriptors differ. The local
// static is built and registered once, on the first call, even when threads race; later calls
// reuse its address, which equality of ids depends on.
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactAvatar_e field)
{
    static const ContactDetailTypeBase type("avatar", std::begin(avatarFields), std::end(avatarFields));
    return CLContactDetailFieldId(field, type);
}

CLContactDetailFieldId makeCLContactDetailAttribute(CLContactDisplayInfo_e field)
{
    // DISPLAY_NAME, for example, gives field 1 of this descriptor, with the qualified name
    // "displayInfo::DISPLAY_NAME".
    static const ContactDetailTypeBase type("displayInfo", std::begin(displayInfoFields),
                                            std::end(displayInfoFields));
    return CLContactDetailFieldId(field, type);
}

CLContactDetailFieldId makeCLContactDetailAttribute(CLContactEmail_e field)
{
    static const ContactDetailTypeBase type("email", std::begin(emailFields), std::end(emailFields));
    return CLContactDetailFieldId(field, type);
}

CLContactDetailFieldId makeCLContactDetailAttribute(CLContactFavorite_e field)
{
    static const ContactDetailTypeBase type("favorite", std::begin(favoriteFields), std::end(favoriteFields));
    return CLContactDetailFieldId(field, type);
}

CLContactDetailFieldId makeCLContactDetailAttribute(CLContactName_e field)
{
    static const ContactDetailTypeBase type("name", std::begin(nameFields), std::end(nameFields));
    return CLContactDetailFieldId(field, type);
}

CLContactDetailFieldId makeCLContactDetailAttribute(CLContactNote_e field)
{
    static const ContactDetailTypeBase type("note", std::begin(noteFields), std::end(noteFields));
    return CLContactDetailFieldId(field, type);
}

CLContactDetailFieldId makeCLContactDetailAttribute(CLContactOrganization_e field)
{
    static const ContactDetailTypeBase type("organization", std::begin(organizationFields),
                                            std::end(organizationFields));
    return CLContactDetailFieldId(field, type);
}

CLContactDetailFieldId makeCLContactDetailAttribute(CLContactPhoneNumber_e field)
{
    // PHONE_TYPE gives field 2 here, the id under which CLContactPhoneNumber::setType stores its
    // value.
    static const ContactDetailTypeBase type("phoneNumber", std::begin(phoneNumberFields),
                                            std::end(phoneNumberFields));
    return CLContactDetailFieldId(field, type);
}

CLContactDetailFieldId makeCLContactDetailAttribute(CLContactRating_e field)
{
    static const ContactDetailTypeBase type("rating", std::begin(ratingFields), std::end(ratingFields));
    return CLContactDetailFieldId(field, type);
}

CLContactDetailFieldId makeCLContactDetailAttribute(CLContactType_e field)
{
    static const ContactDetailTypeBase type("type", std::begin(typeFields), std::end(typeFields));
    return CLContactDetailFieldId(field, type);
}

CLContactDetailFieldId makeCLContactDetailAttribute(CLContactUrl_e field)
{
    // The capital letter counts, since kind names are compared case-sensitively: "Url::URL_VALUE"
    // resolves and "url::URL_VALUE" does not.
    static const ContactDetailTypeBase type("Url", std::begin(urlFields), std::end(urlFields));
    return CLContactDetailFieldId(field, type);
}

CLContactDetailFieldId makeCLContactDetailAttribute(CLContactUuid_e field)
{
    // Capitalised as well; the spelling must stay the same as CLContactUuid::DefinitionName.
    static const ContactDetailTypeBase type("Uuid", std::begin(uuidFields), std::end(uuidFields));
    return CLContactDetailFieldId(field, type);
}

// This text repeats the descriptor's name and must match it: details are created and filtered by
// DefinitionName, while field ids are written and looked up by the descriptor's name.
const QLatin1String CLContactAvatar::DefinitionName("avatar");
// The static ids are initialised from top to bottom, so the first id of each kind fixes that
// kind's place in the registry, unless another source file's initialiser asked for the kind
// earlier.
const CLContactDetailFieldId CLContactAvatar::FieldImageData = makeCLContactDetailAttribute(AVATAR_DATA);
const CLContactDetailFieldId CLContactAvatar::FieldUrl = makeCLContactDetailAttribute(AVATAR_URL);

const QLatin1String CLContactDisplayInfo::DefinitionName("displayInfo");
const CLContactDetailFieldId CLContactDisplayInfo::FieldAvatar = makeCLContactDetailAttribute(DISPLAY_AVATAR);
const CLContactDetailFieldId CLContactDisplayInfo::FieldDisplayName =
    makeCLContactDetailAttribute(DISPLAY_NAME);
const CLContactDetailFieldId CLContactDisplayInfo::FieldOrderString =
    makeCLContactDetailAttribute(DISPLAY_ORDER_STRING);

const QLatin1String CLContactEmail::DefinitionName("email");
const CLContactDetailFieldId CLContactEmail::FieldAddress = makeCLContactDetailAttribute(EMAIL_ADDRESS);

const QLatin1String CLContactFavorite::DefinitionName("favorite");
const CLContactDetailFieldId CLContactFavorite::FieldFavorite = makeCLContactDetailAttribute(FAVORITE_FLAG);

const QLatin1String CLContactName::DefinitionName("name");
const CLContactDetailFieldId CLContactName::FieldFirstName = makeCLContactDetailAttribute(NAME_FIRST);
const CLContactDetailFieldId CLContactName::FieldLastName = makeCLContactDetailAttribute(NAME_LAST);

const QLatin1String CLContactNote::DefinitionName("note");
const CLContactDetailFieldId CLContactNote::FieldNote = makeCLContactDetailAttribute(NOTE_TEXT);

const QLatin1String CLContactOrganization::DefinitionName("organization");
const CLContactDetailFieldId CLContactOrganization::FieldName =
    makeCLContactDetailAttribute(ORGANIZATION_NAME);
const CLContactDetailFieldId CLContactOrganization::FieldTitle =
    makeCLContactDetailAttribute(ORGANIZATION_TITLE);
const CLContactDetailFieldId CLContactOrganization::FieldDepartment =
    makeCLContactDetailAttribute(ORGANIZATION_DEPARTMENT);
const CLContactDetailFieldId CLContactOrganization::FieldLocation =
    makeCLContactDetailAttribute(ORGANIZATION_LOCATION);
const CLContactDetailFieldId CLContactOrganization::FieldAssistantName =
    makeCLContactDetailAttribute(ORGANIZATION_ASSISTANT_NAME);

// CLContactPhoneNumber's default constructor passes this name on, and the converting constructor
// compares it with a detail's kind to decide between sharing and starting empty.
const QLatin1String CLContactPhoneNumber::DefinitionName("phoneNumber");
const CLContactDetailFieldId CLContactPhoneNumber::FieldNumber = makeCLContactDetailAttribute(PHONE_NUMBER);
const CLContactDetailFieldId CLContactPhoneNumber::FieldShortFlag =
    makeCLContactDetailAttribute(PHONE_SHORT_FLAG);
const CLContactDetailFieldId CLContactPhoneNumber::FieldType = makeCLContactDetailAttribute(PHONE_TYPE);
const CLContactDetailFieldId CLContactPhoneNumber::FieldCapabilities =
    makeCLContactDetailAttribute(PHONE_CAPABILITIES);

const QLatin1String CLContactRating::DefinitionName("rating");
const CLContactDetailFieldId CLContactRating::FieldRating = makeCLContactDetailAttribute(RATING_VALUE);

const QLatin1String CLContactType::DefinitionName("type");
const CLContactDetailFieldId CLContactType::FieldType = makeCLContactDetailAttribute(TYPE_ID);

// Matches the capitalised descriptor name, unlike most other kinds, which start with a small
// letter.
const QLatin1String CLContactUrl::DefinitionName("Url");
const CLContactDetailFieldId CLContactUrl::FieldFavicon = makeCLContactDetailAttribute(URL_FAVICON);
const CLContactDetailFieldId CLContactUrl::FieldUrl = makeCLContactDetailAttribute(URL_VALUE);

const QLatin1String CLContactUuid::DefinitionName("Uuid");
const CLContactDetailFieldId CLContactUuid::FieldUuid = makeCLContactDetailAttribute(UUID_VALUE);

void CLContactPhoneNumber::setType(Type type, const QString& label)
{
    // The label only decides whether TYPE_LABELED is accepted: with an empty label the earlier
    // type stays, with "Home" 64 is stored. For other types the label has no effect.
    if (type == TYPE_LABELED && label.isEmpty())
        return;
    // Stored as a plain int, which type() reads back with toInt.
    setValue(FieldType, static_cast<int>(type));
}

namespace
{

// Fetches the contact's preferred detail for an action and views it as a phone number. No status
// is collected, so a caller can only look at the returned number itself, for example with
// isEmpty().
CLContactPhoneNumber preferredNumber(const CLContact& contact, const QString& action)
{
    const CLContactDetail detail = contact.preferredDetail(action, nullptr);
    // A "phoneNumber" detail keeps its data and key, so the result still identifies the contact's
    // own detail; one of any other kind is replaced by an empty number with a new key.
    return CLContactPhoneNumber(detail, CLContactPhoneNumber::DefinitionName);
}

} // namespace

CLContactPhoneNumber CLContactPhoneNumber::preferredVoiceNumber(const CLContact& contact)
{
    // The action text is the key of the contact's preference, so the preferred number has to be
    // set under exactly this spelling.
    return preferredNumber(contact, QStringLiteral("voiceCall"));
}

CLContactPhoneNumber CLContactPhoneNumber::preferredVoiceExtension(const CLContact& contact)
{
    // A separate action from "voiceCall": there is no fallback here to the preferred voice number.
    return preferredNumber(contact, QStringLiteral("voiceExtension"));
}
