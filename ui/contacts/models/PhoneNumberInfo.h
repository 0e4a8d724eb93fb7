#pragma once

#include "CLContact.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

// What the caller identification found for a number.
struct PhoneNumberInfoData
{
    // The first line shown for the number.
    QString displayName;
    // The second line: usually the number, empty when it would only repeat the name.
    QString description;
    // The matched contact, empty when none.
    CLContact contact;
};

// The identity of a number, shared: copies see the same data, and so do the caller
// identification's cache and everyone it handed the info to (there is no copy on write).
class PhoneNumberInfo
{
public:
    // New empty data.
    PhoneNumberInfo();

    QString displayName() const { return d->displayName; }
    QString description() const { return d->description; }
    CLContact contact() const { return d->contact; }
    // The contact's Url details, in detail order.
    QList<CLContactDetail> urls() const;
    // The contact's rating; 0 without a contact.
    int rating() const;

private:
    friend class PhoneNumberResolverImpl;
    QSharedPointer<PhoneNumberInfoData> d;
};
