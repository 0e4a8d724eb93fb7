/*
 * Keeps details as handles on reference-counted data: copies share one block, and the first write
 * through a handle that shares it makes a private copy. The key is copied with the block, so an
 * edited copy still counts as the same detail until resetKey gives it another. Setting an invalid
 * variant ends in removeValue, so setValue stores no invalid variants.
 */
#include "CLContactDetail.h"

// nextKey returns the counter as it was before the addition, so the keys run 1, 2, 3, whichever
// thread asks.
QAtomicInt CLContactDetailData::lastDetailKey(1);

CLContactDetailData::CLContactDetailData() : key(nextKey()) {}

CLContactDetailData::CLContactDetailData(const QString& name) : key(nextKey()), definitionName(name) {}

CLContactDetailData::~CLContactDetailData() = default;

CLContactDetail::CLContactDetail() : d(new CLContactDetailData()) {}

CLContactDetail::CLContactDetail(QLatin1String name) : d(new CLContactDetailData(QString(name))) {}

CLContactDetail::CLContactDetail(const QString& name) : d(new CLContactDetailData(name)) {}

CLContactDetail::CLContactDetail(const CLContactDetail& other) = default;

// A mismatch also brings a fresh key, so the empty detail does not pass for the other one.
CLContactDetail::CLContactDetail(const CLContactDetail& other, QLatin1String name)
    : d(other.d->definitionName == name
            ? other.d
            : QSharedDataPointer<CLContactDetailData>(new CLContactDetailData(QString(name))))
{
}

CLContactDetail::~CLContactDetail() = default;

CLContactDetail& CLContactDetail::operator=(const CLContactDetail& other)
{
    if (this != &other)
        d = other.d;
    return *this;
}

CLContactDetail& CLContactDetail::assign(const CLContactDetail& other, QLatin1String name)
{
    if (this == &other)
        return *this;
    if (other.d->definitionName == name)
        d = other.d;
    else
        d = new CLContactDetailData(QString(name));
    return *this;
}

void CLContactDetail::setAccessConstraints(ConstraintFlags flags)
{
    d->accessConstraints = flags;
}

void CLContactDetail::resetKey()
{
    // The write detaches shared data first, so other copies keep the old key.
    d->key = CLContactDetailData::nextKey();
}

QString CLContactDetail::value(const CLContactDetailFieldId& field) const
{
    const auto found = d->values.constFind(field);
    // A missing field and a value that has no text form both read as an empty string; hasValue
    // tells them apart.
    return found == d->values.constEnd() ? QString() : found->toString();
}

bool CLContactDetail::setValue(const CLContactDetailFieldId& field, const QVariant& value)
{
    if (!value.isValid())
        return removeValue(field);
    d->values.insert(field, value);
    return true;
}

bool CLContactDetail::removeValue(const CLContactDetailFieldId& field)
{
    if (!d->values.contains(field))
        return false;
    return d->values.remove(field) > 0;
}

bool CLContactDetail::operator==(const CLContactDetail& other) const
{
    return d->definitionName == other.d->definitionName && d->values == other.d->values;
}
