#include "PhoneNumberInfo.h"

#include "CLContactDetails.h"

PhoneNumberInfo::PhoneNumberInfo() : d(QSharedPointer<PhoneNumberInfoData>::create()) {}

QList<CLContactDetail> PhoneNumberInfo::urls() const
{
    if (d->contact.isEmpty())
        return {};
    return d->contact.details(CLContactUrl::DefinitionName);
}

int PhoneNumberInfo::rating() const
{
    if (d->contact.isEmpty())
        return 0;
    return d->contact.detail(CLContactRating::DefinitionName)
        .variantValue(CLContactRating::FieldRating)
        .toInt();
}
