/*
 * Declares the field numbers, names and ids of the detail kinds. An enum value passed to
 * makeCLContactDetailAttribute becomes a field id, and that id is the key under which
 * CLContactDetail stores the value. Most of the classes only group constants and are used with a
 * plain CLContactDetail made from their DefinitionName. CLContactPhoneNumber and CLContactUuid are
 * details themselves and have the two-argument constructor that CLContact::details<T>() needs.
 * They add no data members, so copying one into a CLContactDetail loses nothing.
 */
#pragma once

#include "CLContactDetail.h"

#include <QUuid>

// Declared and not included, because CLContact.h includes this header.
class CLContact;

// The twelve detail kinds: each has its DefinitionName and one static field id per field. Their
// descriptors are created and registered during start-up in this order.

enum CLContactAvatar_e
{
    // The values must equal the numbers in the field table of the same kind in the source file,
    // which turns them into names. The same holds for the enums below.
    AVATAR_DATA = 0,
    AVATAR_URL = 1,
};
enum CLContactDisplayInfo_e
{
    DISPLAY_AVATAR = 0,
    DISPLAY_NAME = 1,
    DISPLAY_ORDER_STRING = 2,
};
enum CLContactEmail_e
{
    EMAIL_ADDRESS = 0,
};
enum CLContactFavorite_e
{
    FAVORITE_FLAG = 0,
};
enum CLContactName_e
{
    NAME_FIRST = 0,
    NAME_LAST = 1,
};
enum CLContactNote_e
{
    NOTE_TEXT = 0,
};
enum CLContactOrganization_e
{
    // The values serve as keys and not as positions, but two fields of one kind must not share a
    // number, or they would share one value in a detail.
    ORGANIZATION_NAME = 0,
    ORGANIZATION_TITLE = 1,
    ORGANIZATION_DEPARTMENT = 2,
    ORGANIZATION_LOCATION = 3,
    ORGANIZATION_ASSISTANT_NAME = 4,
};
enum CLContactPhoneNumber_e
{
    PHONE_NUMBER = 0,
    PHONE_SHORT_FLAG = 1,
    PHONE_TYPE = 2,
    PHONE_CAPABILITIES = 3,
};
enum CLContactRating_e
{
    RATING_VALUE = 0,
};
enum CLContactType_e
{
    TYPE_ID = 0,
};
enum CLContactUrl_e
{
    URL_FAVICON = 0,
    URL_VALUE = 1,
};
enum CLContactUuid_e
{
    UUID_VALUE = 0,
};

// One overload per enum, so a field cannot be paired with the wrong kind by accident. Each creates
// its descriptor on the first call and can therefore be used before the static ids below are set.
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactAvatar_e field);
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactDisplayInfo_e field);
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactEmail_e field);
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactFavorite_e field);
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactName_e field);
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactNote_e field);
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactOrganization_e field);
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactPhoneNumber_e field);
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactRating_e field);
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactType_e field);
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactUrl_e field);
CLContactDetailFieldId makeCLContactDetailAttribute(CLContactUuid_e field);

class CLContactAvatar
{
public:
    // The static members are set during start-up. Static objects in other source files should not
    // use them in their own initialisers, as the order between source files is not fixed.
    static const QLatin1String DefinitionName;
    static const CLContactDetailFieldId FieldImageData;
    static const CLContactDetailFieldId FieldUrl;
};

class CLContactDisplayInfo
{
public:
    // Also the kind of the detail a contact keeps at position 0.
    static const QLatin1String DefinitionName;
    static const CLContactDetailFieldId FieldAvatar;
    static const CLContactDetailFieldId FieldDisplayName;
    static const CLContactDetailFieldId FieldOrderString;
};

class CLContactEmail
{
public:
    static const QLatin1String DefinitionName;
    static const CLContactDetailFieldId FieldAddress;
};

class CLContactFavorite
{
public:
    static const QLatin1String DefinitionName;
    static const CLContactDetailFieldId FieldFavorite;
};

class CLContactName
{
public:
    static const QLatin1String DefinitionName;
    static const CLContactDetailFieldId FieldFirstName;
    static const CLContactDetailFieldId FieldLastName;
};

class CLContactNote
{
public:
    static const QLatin1String DefinitionName;
    static const CLContactDetailFieldId FieldNote;
};

class CLContactOrganization
{
public:
    static const QLatin1String DefinitionName;
    static const CLContactDetailFieldId FieldName;
    static const CLContactDetailFieldId FieldTitle;
    static const CLContactDetailFieldId FieldDepartment;
    static const CLContactDetailFieldId FieldLocation;
    static const CLContactDetailFieldId FieldAssistantName;
};

// A "phoneNumber" detail.
class CLContactPhoneNumber : public CLContactDetail
{
public:
    // The numbers are stored in the detail as they are, so changing one alters the meaning of data
    // already saved. They have gaps and cannot serve as array indexes.
    enum Type
    {
        // Also what type() returns for a number without a stored type.
        TYPE_OTHER = 0,
        TYPE_FIXED = 1,
        TYPE_MOBILE = 2,
        TYPE_FAX = 3,
        TYPE_ASSISTANT = 4,
        TYPE_OPERATOR_FIXED = 33,
        TYPE_OPERATOR_MOBILE = 34,
        TYPE_OPERATOR_PC = 37,
        // Only taken together with a label.
        TYPE_LABELED = 64,
    };

    static const QLatin1String DefinitionName;
    static const CLContactDetailFieldId FieldNumber;
    static const CLContactDetailFieldId FieldShortFlag;
    // Holds the Type value as an int, written by setType.
    static const CLContactDetailFieldId FieldType;
    static const CLContactDetailFieldId FieldCapabilities;

    CLContactPhoneNumber() : CLContactDetail(DefinitionName) {}
    // Shares data and key with other when its kind equals name, else starts an empty detail of
    // that kind. The name is not checked against "phoneNumber", so callers pass DefinitionName.
    CLContactPhoneNumber(const CLContactDetail& other, QLatin1String name) : CLContactDetail(other, name) {}

    // The label is not kept; TYPE_LABELED without one changes nothing.
    void setType(Type type, const QString& label);
    // A missing value converts to 0, the same as TYPE_OTHER; hasValue(FieldType) tells the two
    // apart.
    int type() const { return variantValue(FieldType).toInt(); }

    // The contact's preferred detail for "voiceCall" / "voiceExtension", or a new empty one.
    static CLContactPhoneNumber preferredVoiceNumber(const CLContact& contact);
    // The result shares its data with the contact's detail until it is changed. A change then
    // stays in the returned copy and reaches the contact only through CLContact::saveDetail.
    static CLContactPhoneNumber preferredVoiceExtension(const CLContact& contact);
};

class CLContactRating
{
public:
    static const QLatin1String DefinitionName;
    static const CLContactDetailFieldId FieldRating;
};

class CLContactType
{
public:
    // The kind of the detail a contact keeps at position 1.
    static const QLatin1String DefinitionName;
    static const CLContactDetailFieldId FieldType;
};

class CLContactUrl
{
public:
    static const QLatin1String DefinitionName;
    static const CLContactDetailFieldId FieldFavicon;
    static const CLContactDetailFieldId FieldUrl;
};

// A "Uuid" detail.
class CLContactUuid : public CLContactDetail
{
public:
    static const QLatin1String DefinitionName;
    // Holds text and not a QUuid, so readers have to parse it. A null QUuid is stored as text too,
    // which makes hasValue true for it.
    static const CLContactDetailFieldId FieldUuid;

    CLContactUuid() : CLContactDetail(DefinitionName) {}
    // Follows the same rule as the phone number's: shared when the kind matches, otherwise empty
    // with a new key.
    CLContactUuid(const CLContactDetail& other, QLatin1String name) : CLContactDetail(other, name) {}

    // Stores the braced text form.
    void setUuid(const QUuid& uuid) { setValue(FieldUuid, uuid.toString()); }
};
