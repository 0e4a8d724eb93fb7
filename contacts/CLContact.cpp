#include "CLContact.h"

#include <QHash>

namespace
{

bool report(CLStatusCode* status, zel::CLStatusCode_e code)
{
    const CLStatusCode result = zel::makeCLStatusCode(code);
    if (status != nullptr)
        *status = result;
    return code == zel::SC_SUCCESS || result.isNonError();
}

} // namespace

CLContactId::CLContactId() : d(new CLContactIdPrivate()) {}
CLContactId::CLContactId(const CLContactId& other) = default;
CLContactId& CLContactId::operator=(const CLContactId& other) = default;
CLContactId::~CLContactId() = default;

void CLContactId::setLocalId(quint64 id)
{
    d->localId = id;
}

void CLContactId::setManagerUri(const QString& uri)
{
    d->managerUri = uri;
}

bool CLContactId::operator<(const CLContactId& other) const
{
    const int order = d->managerUri.compare(other.d->managerUri, Qt::CaseSensitive);
    if (order != 0)
        return order < 0;
    return d->localId < other.d->localId;
}

uint qHash(const CLContactId& id)
{
    const quint64 local = id.localId();
    return static_cast<uint>(local ^ (local >> 31)) + qHash(id.managerUri(), 0);
}

CLContact::CLContact() : d(new CLContactData())
{
    clearDetails();
}

CLContact::CLContact(const CLContact& other) = default;
CLContact& CLContact::operator=(const CLContact& other) = default;
CLContact::~CLContact() = default;

void CLContact::setId(const CLContactId& id)
{
    d->id = id;
}

void CLContact::clearDetails()
{
    d->details.clear();
    CLContactDetail display(CLContactDisplayInfo::DefinitionName);
    display.setValue(CLContactDisplayInfo::FieldDisplayName, QString(""));
    CLContactDetail type(CLContactType::DefinitionName);
    type.setValue(CLContactType::FieldType, 0);
    d->details.append(display);
    d->details.append(type);
}

int CLContact::type() const
{
    for (const CLContactDetail& detail : d->details)
        if (detail.definitionName() == CLContactType::DefinitionName)
            return detail.variantValue(CLContactType::FieldType).toInt();
    return 0;
}

void CLContact::setType(const CLContactTypeId& type)
{
    CLContactDetail detail(CLContactType::DefinitionName);
    detail.setValue(CLContactType::FieldType, type.value());
    if (d->details.size() > 1)
        d->details[1] = detail;
    else
        d->details.append(detail);
}

QString CLContact::displayName() const
{
    if (d->details.isEmpty())
        return QString();
    return d->details.at(0).value(CLContactDisplayInfo::FieldDisplayName);
}

bool CLContact::isEmpty() const
{
    if (d->details.size() > 2)
        return false;
    return displayName().isEmpty();
}

bool CLContact::operator==(const CLContact& other) const
{
    return d->id == other.d->id && d->details == other.d->details;
}

CLContactDetail CLContact::detail(QLatin1String name) const
{
    if (name.size() == 0)
        return d->details.isEmpty() ? CLContactDetail() : d->details.at(0);
    for (const CLContactDetail& detail : d->details)
        if (detail.definitionName() == name)
            return detail;
    return CLContactDetail();
}

QList<CLContactDetail> CLContact::details(QLatin1String name) const
{
    if (name.size() == 0)
        return d->details;
    QList<CLContactDetail> found;
    for (const CLContactDetail& detail : d->details)
        if (detail.definitionName() == name)
            found.append(detail);
    return found;
}

QString CLContact::detailFieldValue(const CLContactDetailFieldId& field) const
{
    const QByteArray name = QByteArray(field.detailType().name().data(), field.detailType().name().size());
    return detail(QLatin1String(name.constData(), name.size())).value(field);
}

QVariant CLContact::detailFieldVariantValue(const CLContactDetailFieldId& field) const
{
    const QByteArray name = QByteArray(field.detailType().name().data(), field.detailType().name().size());
    return detail(QLatin1String(name.constData(), name.size())).variantValue(field);
}

bool CLContact::saveDetail(CLContactDetail* detail, CLStatusCode* status)
{
    if (detail == nullptr)
        return report(status, zel::SC_INVALID_ARGUMENT);
    for (CLContactDetail& stored : d->details)
    {
        if (stored.definitionName() == detail->definitionName() && stored.key() == detail->key())
        {
            stored = *detail;
            return report(status, zel::SC_SUCCESS);
        }
    }
    d->details.append(*detail);
    return report(status, zel::SC_SUCCESS);
}

bool CLContact::removeDetail(CLContactDetail* detail, CLStatusCode* status)
{
    if (detail == nullptr)
        return report(status, zel::SC_INVALID_ARGUMENT);
    int position = -1;
    for (int i = 0; i < d->details.size(); ++i)
    {
        if (d->details.at(i).key() == detail->key())
        {
            position = i;
            break;
        }
    }
    if (position < 0)
        return report(status, zel::SC_NOT_FOUND);
    // The constraint that counts is the one of the detail held by the contact.
    if ((d->details.at(position).accessConstraints() & CLContactDetail::ReadOnly) != 0)
        return report(status, zel::SC_INVALID_OPERATION);
    if (!holdsEqual(*detail))
        return report(status, zel::SC_NOT_FOUND);
    d->details.removeAt(position);
    return report(status, zel::SC_SUCCESS);
}

bool CLContact::holdsEqual(const CLContactDetail& detail) const
{
    for (const CLContactDetail& stored : d->details)
        if (stored == detail)
            return true;
    return false;
}

QMap<QString, CLContactDetail> CLContact::preferredDetails() const
{
    QMap<QString, CLContactDetail> preferred;
    for (auto entry = d->preferences.constBegin(); entry != d->preferences.constEnd(); ++entry)
    {
        for (const CLContactDetail& detail : d->details)
        {
            if (detail.key() == entry.value())
            {
                preferred.insert(entry.key(), detail);
                break;
            }
        }
    }
    return preferred;
}

CLContactDetail CLContact::preferredDetail(const QString& action, CLStatusCode* status) const
{
    if (action.isEmpty())
    {
        report(status, zel::SC_INVALID_ARGUMENT);
        return CLContactDetail();
    }
    const auto entry = d->preferences.constFind(action);
    if (entry != d->preferences.constEnd())
    {
        for (const CLContactDetail& detail : d->details)
        {
            if (detail.key() == entry.value())
            {
                report(status, zel::SC_SUCCESS);
                return detail;
            }
        }
    }
    report(status, zel::SC_NOT_FOUND);
    return CLContactDetail();
}

bool CLContact::isPreferredDetail(const CLContactDetail& detail, const QString& action,
                                  CLStatusCode* status) const
{
    if (!holdsEqual(detail))
        return report(status, zel::SC_INVALID_ARGUMENT);
    if (!action.isEmpty())
    {
        const auto entry = d->preferences.constFind(action);
        if (entry != d->preferences.constEnd() && entry.value() == detail.key())
            return report(status, zel::SC_SUCCESS);
        return report(status, zel::SC_NOT_FOUND);
    }
    for (int key : d->preferences)
        if (key == detail.key())
            return report(status, zel::SC_SUCCESS);
    return report(status, zel::SC_NOT_FOUND);
}

bool CLContact::setPreferredDetail(const CLContactDetail& detail, const QString& action, CLStatusCode* status)
{
    if (action.isEmpty())
        return report(status, zel::SC_INVALID_ARGUMENT);
    if (!holdsEqual(detail))
        return report(status, zel::SC_NOT_FOUND);
    d->preferences.insert(action, detail.key());
    return report(status, zel::SC_SUCCESS);
}
