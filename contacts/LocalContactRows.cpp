#include "LocalContactRows.h"

#include "CLBuffer.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "CLObjectStoreBatch.h"
#include "CLStoreRow.h"

#include <QUuid>

#include <utility>

namespace
{

const wchar_t* const contactColumnNames[] = {L"id",           L"assigned_uid",  L"assigned_displayname",
                                             L"first_name",   L"last_name",     L"avatar_image",
                                             L"avatar_url",   L"org_title",     L"org_department",
                                             L"org_location", L"org_assistant", L"assigned_rating",
                                             L"is_favorite",  L"emails",        L"bulk_id",
                                             L"comment"};
const wchar_t* const phoneColumnNames[] = {L"contact_id", L"phone_number", L"type", L"is_short",
                                           L"preferred_ctxs"};
const wchar_t* const emailColumnNames[] = {L"contact_id", L"address", L"type"};

template <size_t N> void fill(CLList<CLString>& columns, const wchar_t* const (&names)[N])
{
    for (const wchar_t* name : names)
        columns.Add(new CLString(name));
}

// Positions in the column lists above.
enum ContactColumn
{
    CONTACT_UID = 1,
    CONTACT_DISPLAY_NAME = 2,
    CONTACT_FIRST_NAME = 3,
    CONTACT_LAST_NAME = 4,
    CONTACT_AVATAR_IMAGE = 5,
    CONTACT_AVATAR_URL = 6,
    CONTACT_ORG_TITLE = 7,
    CONTACT_ORG_DEPARTMENT = 8,
    CONTACT_ORG_LOCATION = 9,
    CONTACT_ORG_ASSISTANT = 10,
    CONTACT_RATING = 11,
    CONTACT_FAVORITE = 12,
    CONTACT_BULK_ID = 14,
    CONTACT_COMMENT = 15,
};
enum PhoneColumn
{
    PHONE_CONTACT_ID,
    PHONE_NUMBER,
    PHONE_TYPE,
    PHONE_SHORT,
    PHONE_PREFERRED,
};
enum EmailColumn
{
    EMAIL_CONTACT_ID,
    EMAIL_ADDRESS,
    EMAIL_TYPE,
};

// The rows of one table as records: each value under its column name (text as a CLString of the
// QString's UTF-8 bytes, an integer as a CLInt64), a record per row in `rows` when given.
class RecordRows
{
public:
    RecordRows(const wchar_t* const* names, CLList<CLObjectHashMap>* rows) : m_names(names), m_rows(rows) {}
    ~RecordRows() { delete m_record; }

    void text(int column, const QString& value)
    {
        record().Put(CLString(m_names[column]), new CLString(value));
    }
    void integer(int column, long long value) { record().Put(CLString(m_names[column]), new CLInt64(value)); }
    void blob(int column, const QByteArray& value)
    {
        record().Put(CLString(m_names[column]),
                     new CLBuffer(value.constData(), static_cast<std::size_t>(value.size())));
    }
    bool end()
    {
        if (m_rows != nullptr)
            m_rows->Add(take());
        return true;
    }
    // The record being filled; the caller owns it.
    CLObjectHashMap* take() { return std::exchange(m_record, nullptr); }

private:
    CLObjectHashMap& record()
    {
        if (m_record == nullptr)
            m_record = new CLObjectHashMap();
        return *m_record;
    }

    const wchar_t* const* m_names;
    CLList<CLObjectHashMap>* m_rows;
    CLObjectHashMap* m_record = nullptr;
};

// The rows of one table through a bulk insert, each value at its column's position.
class BulkRows
{
public:
    explicit BulkRows(CLObjectStoreBulkInsert& insert) : m_insert(insert) {}

    void text(int column, const QString& value) { m_insert.SetText(column, value); }
    void integer(int column, long long value) { m_insert.SetInteger(column, value); }
    void blob(int column, const QByteArray& value) { m_insert.SetBlob(column, value); }
    bool end()
    {
        m_status = m_insert.AddRow(&m_rowId);
        return m_status.code() == 0;
    }
    const CLStatusCode& status() const { return m_status; }
    long long rowId() const { return m_rowId; }

private:
    CLObjectStoreBulkInsert& m_insert;
    CLStatusCode m_status;
    long long m_rowId = 0;
};

// The values of a contact's Contacts row, without "id" and "bulk_id".
template <class Rows> void describeContact(const CLContact& contact, Rows& rows)
{
    const CLContactDetail uuid = contact.detail(CLContactUuid::DefinitionName);
    if (uuid.hasValue(CLContactUuid::FieldUuid))
        rows.text(CONTACT_UID, uuid.value(CLContactUuid::FieldUuid));
    rows.text(CONTACT_DISPLAY_NAME, contact.displayName());
    const CLContactDetail name = contact.detail(CLContactName::DefinitionName);
    if (!name.isEmpty())
    {
        rows.text(CONTACT_FIRST_NAME, name.value(CLContactName::FieldFirstName));
        rows.text(CONTACT_LAST_NAME, name.value(CLContactName::FieldLastName));
    }
    const CLContactDetail avatar = contact.detail(CLContactAvatar::DefinitionName);
    if (avatar.isEmpty())
    {
        rows.text(CONTACT_AVATAR_URL, QString());
    }
    else
    {
        const QByteArray image = avatar.variantValue(CLContactAvatar::FieldImageData).toByteArray();
        if (!image.isEmpty())
            rows.blob(CONTACT_AVATAR_IMAGE, image);
        rows.text(CONTACT_AVATAR_URL, avatar.value(CLContactAvatar::FieldUrl));
    }
    const CLContactDetail organization = contact.detail(CLContactOrganization::DefinitionName);
    if (!organization.isEmpty())
    {
        rows.text(CONTACT_ORG_TITLE, organization.value(CLContactOrganization::FieldTitle));
        rows.text(CONTACT_ORG_DEPARTMENT, organization.value(CLContactOrganization::FieldDepartment));
        rows.text(CONTACT_ORG_LOCATION, organization.value(CLContactOrganization::FieldLocation));
        rows.text(CONTACT_ORG_ASSISTANT, organization.value(CLContactOrganization::FieldAssistantName));
    }
    const CLContactDetail rating = contact.detail(CLContactRating::DefinitionName);
    rows.integer(CONTACT_RATING,
                 rating.isEmpty() ? 0 : rating.variantValue(CLContactRating::FieldRating).toInt());
    const CLContactDetail favorite = contact.detail(CLContactFavorite::DefinitionName);
    const bool isFavorite =
        !favorite.isEmpty() && favorite.variantValue(CLContactFavorite::FieldFavorite).toBool();
    rows.integer(CONTACT_FAVORITE, isFavorite ? 1 : 0);
    const CLContactDetail note = contact.detail(CLContactNote::DefinitionName);
    rows.text(CONTACT_COMMENT, note.isEmpty() ? QString() : note.value(CLContactNote::FieldNote));
}

// A ContactPhones row per phone number of the contact; false when a row could not be written.
template <class Rows> bool describePhones(const CLContact& contact, long long localId, Rows& rows)
{
    const QMap<QString, CLContactDetail> preferred = contact.preferredDetails();
    for (const CLContactPhoneNumber& phone : contact.details<CLContactPhoneNumber>())
    {
        rows.integer(PHONE_CONTACT_ID, localId);
        rows.text(PHONE_NUMBER, phone.value(CLContactPhoneNumber::FieldNumber));
        rows.integer(PHONE_TYPE, phone.type());
        rows.integer(PHONE_SHORT, phone.variantValue(CLContactPhoneNumber::FieldShortFlag).toBool() ? 1 : 0);
        QStringList actions;
        for (auto entry = preferred.constBegin(); entry != preferred.constEnd(); ++entry)
            if (entry.value() == phone)
                actions.append(entry.key());
        rows.text(PHONE_PREFERRED, actions.join(QLatin1Char(',')));
        if (!rows.end())
            return false;
    }
    return true;
}

// A ContactEmails row per e-mail address of the contact; false when a row could not be written.
template <class Rows> bool describeEmails(const CLContact& contact, long long localId, Rows& rows)
{
    for (const CLContactDetail& email : contact.details(CLContactEmail::DefinitionName))
    {
        rows.integer(EMAIL_CONTACT_ID, localId);
        rows.text(EMAIL_ADDRESS, email.value(CLContactEmail::FieldAddress));
        rows.integer(EMAIL_TYPE, 0);
        if (!rows.end())
            return false;
    }
    return true;
}

} // namespace

void LocalContactRows::contactsColumns(CLList<CLString>& columns)
{
    fill(columns, contactColumnNames);
}

void LocalContactRows::phoneColumns(CLList<CLString>& columns)
{
    fill(columns, phoneColumnNames);
}

void LocalContactRows::emailColumns(CLList<CLString>& columns)
{
    fill(columns, emailColumnNames);
}

CLObjectHashMap* LocalContactRows::contactRow(const CLContact& contact)
{
    RecordRows rows(contactColumnNames, nullptr);
    describeContact(contact, rows);
    return rows.take();
}

void LocalContactRows::phoneRows(const CLContact& contact, long long localId, CLList<CLObjectHashMap>& rows)
{
    RecordRows records(phoneColumnNames, &rows);
    describePhones(contact, localId, records);
}

void LocalContactRows::emailRows(const CLContact& contact, long long localId, CLList<CLObjectHashMap>& rows)
{
    RecordRows records(emailColumnNames, &rows);
    describeEmails(contact, localId, records);
}

CLStatusCode LocalContactRows::insertContact(const CLContact& contact, const QString& bulkId,
                                             CLObjectStoreBulkInsert& insert, long long& id)
{
    BulkRows rows(insert);
    describeContact(contact, rows);
    rows.text(CONTACT_BULK_ID, bulkId);
    rows.end();
    id = rows.rowId();
    return rows.status();
}

CLStatusCode LocalContactRows::insertPhones(const CLContact& contact, long long localId,
                                            CLObjectStoreBulkInsert& insert)
{
    BulkRows rows(insert);
    describePhones(contact, localId, rows);
    return rows.status();
}

CLStatusCode LocalContactRows::insertEmails(const CLContact& contact, long long localId,
                                            CLObjectStoreBulkInsert& insert)
{
    BulkRows rows(insert);
    describeEmails(contact, localId, rows);
    return rows.status();
}

CLContact LocalContactRows::readContact(const CLObjectHashMap& row)
{
    if (!CLStoreRow::HasText(row, L"assigned_uid"))
        return CLContact();
    CLContact contact;
    const QString displayName = CLStoreRow::Text(row, L"assigned_displayname");
    if (!displayName.isEmpty())
    {
        CLContactDetail display = contact.detail(QLatin1String());
        display.setValue(CLContactDisplayInfo::FieldDisplayName, displayName);
        contact.saveDetail(&display);
    }
    // A text that is no UUID is kept as it stands.
    const QString uuidText = CLStoreRow::Text(row, L"assigned_uid");
    const QUuid parsed(uuidText);
    CLContactUuid uuid;
    if (parsed.isNull())
        uuid.setValue(CLContactUuid::FieldUuid, uuidText);
    else
        uuid.setUuid(parsed);
    contact.saveDetail(&uuid);

    if (CLStoreRow::HasText(row, L"first_name") || CLStoreRow::HasText(row, L"last_name"))
    {
        CLContactDetail name(CLContactName::DefinitionName);
        const QString first = CLStoreRow::Text(row, L"first_name");
        const QString last = CLStoreRow::Text(row, L"last_name");
        if (!first.isEmpty())
            name.setValue(CLContactName::FieldFirstName, first);
        if (!last.isEmpty())
            name.setValue(CLContactName::FieldLastName, last);
        if (!name.isEmpty())
            contact.saveDetail(&name);
    }
    const struct
    {
        const wchar_t* column;
        CLContactDetailFieldId field;
    } organizationColumns[] = {{L"org_title", CLContactOrganization::FieldTitle},
                               {L"org_department", CLContactOrganization::FieldDepartment},
                               {L"org_location", CLContactOrganization::FieldLocation},
                               {L"org_assistant", CLContactOrganization::FieldAssistantName}};
    CLContactDetail organization(CLContactOrganization::DefinitionName);
    for (const auto& entry : organizationColumns)
    {
        const QString value = CLStoreRow::Text(row, entry.column);
        if (!value.isEmpty())
            organization.setValue(entry.field, value);
    }
    if (!organization.isEmpty())
        contact.saveDetail(&organization);
    long long number = 0;
    if (CLStoreRow::Integer(row, L"assigned_rating", number))
    {
        CLContactDetail rating(CLContactRating::DefinitionName);
        rating.setValue(CLContactRating::FieldRating, static_cast<int>(number));
        contact.saveDetail(&rating);
    }
    if (CLStoreRow::Integer(row, L"is_favorite", number))
    {
        CLContactDetail favorite(CLContactFavorite::DefinitionName);
        favorite.setValue(CLContactFavorite::FieldFavorite, number != 0);
        contact.saveDetail(&favorite);
    }
    const QString comment = CLStoreRow::Text(row, L"comment");
    if (!comment.isEmpty())
    {
        CLContactDetail note(CLContactNote::DefinitionName);
        note.setValue(CLContactNote::FieldNote, comment);
        contact.saveDetail(&note);
    }
    const auto* image = dynamic_cast<const CLBuffer*>(row.Get(CLString(L"avatar_image")));
    if (image != nullptr || CLStoreRow::HasText(row, L"avatar_url"))
    {
        CLContactDetail avatar(CLContactAvatar::DefinitionName);
        if (image != nullptr && image->GetPosition() > 0)
            avatar.setValue(CLContactAvatar::FieldImageData,
                            QByteArray(reinterpret_cast<const char*>(image->GetData()),
                                       static_cast<int>(image->GetPosition())));
        const QString url = CLStoreRow::Text(row, L"avatar_url");
        if (!url.isEmpty())
            avatar.setValue(CLContactAvatar::FieldUrl, url);
        contact.saveDetail(&avatar);
    }
    return contact;
}

CLContactPhoneNumber LocalContactRows::readPhone(const CLObjectHashMap& row, QStringList& actions)
{
    actions.clear();
    const QString number = CLStoreRow::Text(row, L"phone_number");
    if (number.isEmpty())
        return CLContactPhoneNumber();
    CLContactPhoneNumber phone;
    phone.setValue(CLContactPhoneNumber::FieldNumber, number);
    long long value = 0;
    if (CLStoreRow::Integer(row, L"type", value))
        phone.setType(static_cast<CLContactPhoneNumber::Type>(value), QString());
    if (CLStoreRow::HasText(row, L"preferred_ctxs"))
        actions = CLStoreRow::Text(row, L"preferred_ctxs").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (CLStoreRow::Integer(row, L"is_short", value))
        phone.setValue(CLContactPhoneNumber::FieldShortFlag, value != 0);
    return phone;
}

CLContactDetail LocalContactRows::readEmail(const CLObjectHashMap& row)
{
    const QString address = CLStoreRow::Text(row, L"address");
    if (address.isEmpty())
        return CLContactDetail();
    CLContactDetail email(CLContactEmail::DefinitionName);
    email.setValue(CLContactEmail::FieldAddress, address);
    return email;
}

void LocalContactRows::attachPhone(CLContact& contact, CLContactPhoneNumber phone, const QStringList& actions)
{
    if (!contact.saveDetail(&phone))
        return;
    for (const QString& action : actions)
        contact.setPreferredDetail(phone, action);
}
