#include "LocalContactRows.h"

#include "CLBuffer.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "CLStoreRow.h"

#include <QUuid>

namespace
{

void putText(CLObjectHashMap& row, const wchar_t* column, const QString& text)
{
    row.Put(CLString(column), new CLString(text));
}

} // namespace

void LocalContactRows::contactsColumns(CLList<CLString>& columns)
{
    CLStoreRow::AddColumns(columns, {L"id", L"assigned_uid", L"assigned_displayname", L"first_name",
                                     L"last_name", L"avatar_image", L"avatar_url", L"org_title",
                                     L"org_department", L"org_location", L"org_assistant", L"assigned_rating",
                                     L"is_favorite", L"emails", L"bulk_id", L"comment"});
}

void LocalContactRows::phoneColumns(CLList<CLString>& columns)
{
    CLStoreRow::AddColumns(columns,
                           {L"contact_id", L"phone_number", L"type", L"is_short", L"preferred_ctxs"});
}

void LocalContactRows::emailColumns(CLList<CLString>& columns)
{
    CLStoreRow::AddColumns(columns, {L"contact_id", L"address", L"type"});
}

CLObjectHashMap* LocalContactRows::contactRow(const CLContact& contact)
{
    auto* row = new CLObjectHashMap();
    const CLContactDetail uuid = contact.detail(CLContactUuid::DefinitionName);
    if (uuid.hasValue(CLContactUuid::FieldUuid))
        putText(*row, L"assigned_uid", uuid.value(CLContactUuid::FieldUuid));
    putText(*row, L"assigned_displayname", contact.displayName());
    const CLContactDetail name = contact.detail(CLContactName::DefinitionName);
    if (!name.isEmpty())
    {
        putText(*row, L"first_name", name.value(CLContactName::FieldFirstName));
        putText(*row, L"last_name", name.value(CLContactName::FieldLastName));
    }
    const CLContactDetail avatar = contact.detail(CLContactAvatar::DefinitionName);
    if (avatar.isEmpty())
    {
        putText(*row, L"avatar_url", QString());
    }
    else
    {
        const QByteArray image = avatar.variantValue(CLContactAvatar::FieldImageData).toByteArray();
        if (!image.isEmpty())
            row->Put(CLString(L"avatar_image"), new CLBuffer(image.constData(), image.size()));
        putText(*row, L"avatar_url", avatar.value(CLContactAvatar::FieldUrl));
    }
    const CLContactDetail organization = contact.detail(CLContactOrganization::DefinitionName);
    if (!organization.isEmpty())
    {
        putText(*row, L"org_title", organization.value(CLContactOrganization::FieldTitle));
        putText(*row, L"org_department", organization.value(CLContactOrganization::FieldDepartment));
        putText(*row, L"org_location", organization.value(CLContactOrganization::FieldLocation));
        putText(*row, L"org_assistant", organization.value(CLContactOrganization::FieldAssistantName));
    }
    const CLContactDetail rating = contact.detail(CLContactRating::DefinitionName);
    row->Put(CLString(L"assigned_rating"),
             new CLInteger(rating.isEmpty() ? 0 : rating.variantValue(CLContactRating::FieldRating).toInt()));
    const CLContactDetail favorite = contact.detail(CLContactFavorite::DefinitionName);
    const bool isFavorite =
        !favorite.isEmpty() && favorite.variantValue(CLContactFavorite::FieldFavorite).toBool();
    row->Put(CLString(L"is_favorite"), new CLInteger(isFavorite ? 1 : 0));
    const CLContactDetail note = contact.detail(CLContactNote::DefinitionName);
    putText(*row, L"comment", note.isEmpty() ? QString() : note.value(CLContactNote::FieldNote));
    return row;
}

void LocalContactRows::phoneRows(const CLContact& contact, long long localId, CLList<CLObjectHashMap>& rows)
{
    const QMap<QString, CLContactDetail> preferred = contact.preferredDetails();
    for (const CLContactPhoneNumber& phone : contact.details<CLContactPhoneNumber>())
    {
        auto* row = new CLObjectHashMap();
        row->Put(CLString(L"contact_id"), new CLInt64(localId));
        putText(*row, L"phone_number", phone.value(CLContactPhoneNumber::FieldNumber));
        row->Put(CLString(L"type"), new CLInteger(phone.type()));
        row->Put(CLString(L"is_short"),
                 new CLInteger(phone.variantValue(CLContactPhoneNumber::FieldShortFlag).toBool() ? 1 : 0));
        QStringList actions;
        for (auto entry = preferred.constBegin(); entry != preferred.constEnd(); ++entry)
            if (entry.value() == phone)
                actions.append(entry.key());
        putText(*row, L"preferred_ctxs", actions.join(QLatin1Char(',')));
        rows.Add(row);
    }
}

void LocalContactRows::emailRows(const CLContact& contact, long long localId, CLList<CLObjectHashMap>& rows)
{
    for (const CLContactDetail& email : contact.details(CLContactEmail::DefinitionName))
    {
        auto* row = new CLObjectHashMap();
        row->Put(CLString(L"contact_id"), new CLInt64(localId));
        putText(*row, L"address", email.value(CLContactEmail::FieldAddress));
        row->Put(CLString(L"type"), new CLInteger(0));
        rows.Add(row);
    }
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
