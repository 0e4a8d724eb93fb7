#include "AbstractContactsModel.h"

#include "AbstractContactsModelPrivate.h"
#include "AddressBookController.h"
#include "AvatarImage.h"
#include "CommunicatorStateChangedEvent.h"
#include "ConfigurationManager.h"
#include "ConfigurationManagerEvent.h"
#include "ContactEvents.h"
#include "ContactOperations.h"
#include "EventDispatcher.h"

#include <QDebug>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QPair>
#include <QVector>

const char* const AbstractContactsModel::CONTACT_MIME_TYPE = "application/x-ts-contact";

namespace
{

const QString localManagerUri = QStringLiteral("contacts:local");
const QString lyncManagerUri = QStringLiteral("contacts:lync");
// Between the section character and the sort key of an order string, and between the two name
// parts of a sort key.
const QChar sectionSeparator(0x1E);
const QChar nameSeparator(0x1F);
// The section of sort keys that begin with no letter.
const QChar otherSection(0x2126);

const QString firstNameFirstKey = QStringLiteral("%1") + nameSeparator + QStringLiteral("%2");
const QString lastNameFirstKey = QStringLiteral("%2") + nameSeparator + QStringLiteral("%1");
const QString firstNameFirstDisplay = QStringLiteral("%1 %2");
const QString lastNameFirstDisplay = QStringLiteral("%2, %1");

bool succeeded(const CLStatusCode& status)
{
    return status.code() == 0 || status.isNonError();
}

CLStatusCode code(zel::CLStatusCode_e value)
{
    return zel::makeCLStatusCode(value);
}

// The field's value in the first detail of its kind.
QVariant fieldValue(const CLContact& contact, const CLContactDetailFieldId& field)
{
    return contact.detail(field.detailType().name()).variantValue(field);
}

// The roles read straight from one field, built on first use.
const QVector<QPair<int, CLContactDetailFieldId>>& fieldRoles()
{
    static const QVector<QPair<int, CLContactDetailFieldId>> roles = {
        {Qt::DisplayRole, CLContactDisplayInfo::FieldDisplayName},
        {AbstractContactsModel::DisplayNameRole, CLContactDisplayInfo::FieldDisplayName},
        {AbstractContactsModel::AvatarRole, CLContactDisplayInfo::FieldAvatar},
        {AbstractContactsModel::TitleRole, CLContactOrganization::FieldTitle},
        {AbstractContactsModel::DepartmentRole, CLContactOrganization::FieldDepartment},
        {AbstractContactsModel::LocationRole, CLContactOrganization::FieldLocation},
        {AbstractContactsModel::FavoriteRole, CLContactFavorite::FieldFavorite},
        {AbstractContactsModel::OrderStringRole, CLContactDisplayInfo::FieldOrderString},
    };
    return roles;
}

// The first existing number of the preferred voice number, the preferred extension and the
// first phone number.
QString firstNumber(const CLContact& contact)
{
    const CLContactPhoneNumber voice = CLContactPhoneNumber::preferredVoiceNumber(contact);
    if (!voice.isEmpty())
        return voice.value(CLContactPhoneNumber::FieldNumber);
    const CLContactPhoneNumber extension = CLContactPhoneNumber::preferredVoiceExtension(contact);
    if (!extension.isEmpty())
        return extension.value(CLContactPhoneNumber::FieldNumber);
    const CLContactDetail first = contact.detail(CLContactPhoneNumber::DefinitionName);
    if (!first.isEmpty())
        return first.value(CLContactPhoneNumber::FieldNumber);
    return QString();
}

void registerMetaTypes()
{
    qRegisterMetaType<CLContact>("CLContact");
    qRegisterMetaType<QList<CLContactPhoneNumber>>("CLContactPhonesList");
    qRegisterMetaType<CLContactPhoneNumber>("CLContactPhoneNumber");
}

} // namespace

AbstractContactsModel::AbstractContactsModel(AbstractContactsModelPrivate* d, QObject* parent)
    : QAbstractListModel(parent), d_ptr(d)
{
    registerMetaTypes();
}

AbstractContactsModel::~AbstractContactsModel()
{
    delete d_ptr;
}

QVariant AbstractContactsModel::data(const QModelIndex& index, int role) const
{
    return contactData(contact(index), role);
}

QVariant AbstractContactsModel::contactData(const CLContact& contact, int role) const
{
    if (contact.isEmpty())
        return QVariant();
    for (const auto& entry : fieldRoles())
    {
        if (entry.first == role)
            return fieldValue(contact, entry.second);
    }
    const CLContactId id = contact.id();
    switch (role)
    {
    case Qt::ToolTipRole:
    {
        const QString number = contactData(contact, PreferredNumberRole).toString();
        const QString name = contact.displayName();
        if (!number.isEmpty() && number != name)
            return QStringLiteral("%1\n%2").arg(name, number);
        return number;
    }
    case ContactRole:
        return QVariant::fromValue(contact);
    case FirstNamePartRole:
    case SecondNamePartRole:
    {
        const CLContactDetail name = contact.detail(CLContactName::DefinitionName);
        const QString first = name.value(CLContactName::FieldFirstName);
        const QString last = name.value(CLContactName::FieldLastName);
        const bool firstPart = role == FirstNamePartRole;
        if (!first.isEmpty() && !last.isEmpty())
        {
            const bool firstNameShown = d_ptr->nameDisplayOrder != LAST_NAME_FIRST;
            return firstPart == firstNameShown ? first : last;
        }
        const bool firstNameSorted = d_ptr->sortOrder == FIRST_NAME_FIRST;
        return firstPart == firstNameSorted ? contact.displayName() : QString();
    }
    case LyncIconRole:
        if (id.isValid() && id.managerUri() == lyncManagerUri)
            return QIcon(QStringLiteral(":/images/v2/Contacts_tab/skype_contact.png"));
        return QVariant();
    case UnsavedRole:
        return !id.isValid();
    case LocalContactRole:
        return id.isValid() && id.managerUri() == localManagerUri;
    case CorporateContactRole:
        return id.isValid() && id.managerUri() != localManagerUri;
    case PreferredNumberRole:
        return CLContactPhoneNumber::preferredVoiceNumber(contact).value(CLContactPhoneNumber::FieldNumber);
    case PreferredExtensionRole:
        return CLContactPhoneNumber::preferredVoiceExtension(contact).value(
            CLContactPhoneNumber::FieldNumber);
    case PhoneNumbersRole:
        return QVariant::fromValue(contact.details<CLContactPhoneNumber>());
    case PhoneNumberCountRole:
        return contact.details(CLContactPhoneNumber::DefinitionName).size();
    case EmailRole:
        return contact.detail(CLContactEmail::DefinitionName).value(CLContactEmail::FieldAddress);
    case SectionHeaderRole:
        return contact.type() == SECTION_HEADER_TYPE;
    default:
        return QVariant();
    }
}

Qt::ItemFlags AbstractContactsModel::flags(const QModelIndex& index) const
{
    const CLContact row = contact(index);
    if (row.isEmpty() || row.type() == SECTION_HEADER_TYPE)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    if (!row.details(CLContactPhoneNumber::DefinitionName).isEmpty())
        result |= Qt::ItemIsDragEnabled;
    return result;
}

bool AbstractContactsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != FavoriteRole)
        return false;
    return succeeded(setFavoriteContact(index, value.toBool()));
}

bool AbstractContactsModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (count != 1 || parent.isValid())
        return false;
    return succeeded(removeContact(index(row, 0)));
}

QStringList AbstractContactsModel::mimeTypes() const
{
    return {QString::fromLatin1(CONTACT_MIME_TYPE)};
}

QMimeData* AbstractContactsModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.size() != 1)
        return nullptr;
    const CLContact row = contact(indexes.first());
    if (row.isEmpty())
        return nullptr;
    return AddressBookController::createContactMimeData(row);
}

void AbstractContactsModel::sort(int, Qt::SortOrder)
{
    resetContactsLayout(d_ptr->sortOrder, d_ptr->nameDisplayOrder);
}

bool AbstractContactsModel::isCorporateContact(const QModelIndex& index) const
{
    return data(index, CorporateContactRole).toBool();
}

CLStatusCode AbstractContactsModel::setFavoriteContact(const QModelIndex& index, bool favourite)
{
    const CLContact row = contact(index);
    if (row.isEmpty())
        return code(zel::SC_INVALID_ARGUMENT);
    const CLContactDetail flag = row.detail(CLContactFavorite::DefinitionName);
    if (!flag.isEmpty() && flag.variantValue(CLContactFavorite::FieldFavorite).toBool() == favourite)
        return CLStatusCode();
    return d_ptr->communicator.Contacts().setFavoriteContact(row.id(), favourite);
}

CLStatusCode AbstractContactsModel::removeContact(const QModelIndex& index)
{
    const CLContact row = contact(index);
    if (row.isEmpty())
        return code(zel::SC_INVALID_ARGUMENT);
    return d_ptr->communicator.Contacts().removeContact(row.id());
}

void AbstractContactsModel::resetContactsLayout(int sortOrder, int nameDisplayOrder)
{
    // Values other than 0 and 1 act as the sort order 0 and the name order 1.
    const SortOrder sort = sortOrder == FIRST_NAME_FIRST ? FIRST_NAME_FIRST : LAST_NAME_FIRST;
    const SortOrder names = nameDisplayOrder == LAST_NAME_FIRST ? LAST_NAME_FIRST : FIRST_NAME_FIRST;
    const bool sortChanged = sort != d_ptr->sortOrder;
    const bool namesChanged = names != d_ptr->nameDisplayOrder;
    if (sortChanged)
    {
        d_ptr->sortOrder = sort;
        d_ptr->sortKeyFormat = sort == FIRST_NAME_FIRST ? firstNameFirstKey : lastNameFirstKey;
        emit sortOrderChanged(sort == FIRST_NAME_FIRST ? FirstNamePartRole : SecondNamePartRole);
    }
    if (namesChanged)
    {
        d_ptr->nameDisplayOrder = names;
        d_ptr->displayNameFormat = names == FIRST_NAME_FIRST ? firstNameFirstDisplay : lastNameFirstDisplay;
        emit namesDisplayOrderChanged(names == FIRST_NAME_FIRST ? FirstNamePartRole : SecondNamePartRole);
    }
    if (sortChanged || namesChanged)
        doResetContactsLayout(sortChanged);
}

AbstractContactsModel::SortOrder AbstractContactsModel::sortOrder() const
{
    return d_ptr->sortOrder;
}

AbstractContactsModel::SortOrder AbstractContactsModel::nameDisplayOrder() const
{
    return d_ptr->nameDisplayOrder;
}

void AbstractContactsModel::synthesizeDisplayInfo(CLContact* contact) const
{
    if (contact == nullptr || contact->isEmpty())
        return;
    d_ptr->synthesizeDisplayInfo(contact);
}

bool AbstractContactsModel::supportsLocalContacts() const
{
    const ConfigurationManager* configuration = d_ptr->communicator.Configuration();
    return configuration != nullptr &&
           configuration->getBool(Properties::CM_PROP_CONTACTLIST_LOCAL, false, nullptr);
}

AbstractContactsModelPrivate::AbstractContactsModelPrivate(Communicator& owner)
    : communicator(owner), sortKeyFormat(lastNameFirstKey), displayNameFormat(firstNameFirstDisplay)
{
    EventDispatcher& events = communicator.Events();
    events.ConnectEvent(this, CommunicatorStateChangedEvent::EventType);
    events.ConnectEvent(this, ContactsAddedEvent::EventType);
    events.ConnectEvent(this, ContactsUpdatedEvent::EventType);
    events.ConnectEvent(this, ContactsDeletedEvent::EventType);
    events.ConnectEvent(this, ContactListResetEvent::EventType);
    events.ConnectEvent(this, ConfigurationManagerEvent::EventType);
}

AbstractContactsModelPrivate::~AbstractContactsModelPrivate()
{
    EventDispatcher& events = communicator.Events();
    events.DisconnectEvent(this, ConfigurationManagerEvent::EventType);
    events.DisconnectEvent(this, ContactListResetEvent::EventType);
    events.DisconnectEvent(this, ContactsDeletedEvent::EventType);
    events.DisconnectEvent(this, ContactsUpdatedEvent::EventType);
    events.DisconnectEvent(this, ContactsAddedEvent::EventType);
    events.DisconnectEvent(this, CommunicatorStateChangedEvent::EventType);
}

void AbstractContactsModelPrivate::OnEvent(const CommunicatorEvent& event)
{
    const CommunicatorEventType& type = event.GetType();
    if (type == ContactsAddedEvent::EventType)
        OnContactsAddedEvent(event);
    else if (type == ContactsUpdatedEvent::EventType)
        OnContactsUpdatedEvent(event);
    else if (type == ContactsDeletedEvent::EventType)
        OnContactsDeletedEvent(event);
    else if (type == ContactListResetEvent::EventType)
        OnContactListResetEvent(event);
    else if (type == CommunicatorStateChangedEvent::EventType)
    {
        const int state = CommunicatorStateChangedEvent::GetState(event);
        OnCommunicatorStateChanged(static_cast<Communicator::State>(state));
        if (state == Communicator::COMMUNICATOR_STARTED)
            applyOrderSettings();
    }
    else if (type == ConfigurationManagerEvent::EventType)
    {
        const int property = ConfigurationManagerEvent::GetPropertyId(event);
        if (property == Properties::CM_PROP_DIRECTORY_SETTINGS_CONTACTS_SORT_ORDER ||
            property == Properties::CM_PROP_DIRECTORY_SETTINGS_CONTACTS_NAME_ORDER)
            applyOrderSettings();
    }
    else
        qWarning("Received an unexpected event!");
}

void AbstractContactsModelPrivate::applyOrderSettings()
{
    const ConfigurationManager* configuration = communicator.Configuration();
    if (configuration == nullptr || q_ptr == nullptr)
        return;
    q_ptr->resetContactsLayout(
        configuration->getInt(Properties::CM_PROP_DIRECTORY_SETTINGS_CONTACTS_SORT_ORDER, 0, nullptr),
        configuration->getInt(Properties::CM_PROP_DIRECTORY_SETTINGS_CONTACTS_NAME_ORDER, 1, nullptr));
}

void AbstractContactsModelPrivate::OnContactsAddedEvent(const CommunicatorEvent&) {}

void AbstractContactsModelPrivate::OnContactsUpdatedEvent(const CommunicatorEvent&) {}

void AbstractContactsModelPrivate::OnContactsDeletedEvent(const CommunicatorEvent&) {}

void AbstractContactsModelPrivate::OnContactListResetEvent(const CommunicatorEvent&) {}

void AbstractContactsModelPrivate::OnCommunicatorStateChanged(Communicator::State) {}

void AbstractContactsModelPrivate::init() {}

// Its first letter's title case when that is A to Z, else the letter it sorts under among A to Z;
// U+2126 for anything else.
QChar AbstractContactsModelPrivate::sectionOf(const QString& sortKey) const
{
    if (sortKey.isEmpty())
        return otherSection;
    const QChar c = sortKey.at(0);
    const bool asciiLetter =
        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    if (!asciiLetter && !(c.unicode() > 0x7F && c.isLetter()))
        return otherSection;
    const QChar title = c.toTitleCase();
    if (title >= QLatin1Char('A') && title <= QLatin1Char('Z'))
        return title;
    const auto known = m_letterSections.constFind(title);
    if (known != m_letterSections.constEnd())
        return *known;
    QChar section = otherSection;
    const QString letter(title);
    for (char next = 'B'; next <= 'Z'; ++next)
    {
        if (QString::localeAwareCompare(letter, QString(QLatin1Char(next))) < 0)
        {
            section = QLatin1Char(next - 1);
            break;
        }
    }
    m_letterSections.insert(title, section);
    return section;
}

QString AbstractContactsModelPrivate::synthesizeDisplayInfo(CLContact* contact) const
{
    // The first detail of each kind needed, found in one pass; the copy of the list goes before the
    // contact is written, so that its details are written in place.
    QList<CLContactDetail> details = contact->details();
    int nameAt = -1;
    int displayAt = -1;
    int avatarAt = -1;
    for (int i = 0; i < details.size(); ++i)
    {
        const QString kind = details.at(i).definitionName();
        if (nameAt < 0 && kind == CLContactName::DefinitionName)
            nameAt = i;
        else if (displayAt < 0 && kind == CLContactDisplayInfo::DefinitionName)
            displayAt = i;
        else if (avatarAt < 0 && kind == CLContactAvatar::DefinitionName)
            avatarAt = i;
    }
    QString first;
    QString last;
    if (nameAt >= 0)
    {
        first = details.at(nameAt).value(CLContactName::FieldFirstName).trimmed();
        last = details.at(nameAt).value(CLContactName::FieldLastName).trimmed();
    }
    CLContactDetail display =
        displayAt >= 0 ? details.at(displayAt) : CLContactDetail(CLContactDisplayInfo::DefinitionName);
    const QByteArray picture =
        avatarAt >= 0 ? details.at(avatarAt).variantValue(CLContactAvatar::FieldImageData).toByteArray()
                      : QByteArray();
    details.clear();

    QString sortKey;
    if (!first.isEmpty() && !last.isEmpty())
    {
        display.setValue(CLContactDisplayInfo::FieldDisplayName, displayNameFormat.arg(first, last));
        sortKey = sortKeyFormat.arg(first, last);
    }
    else if (!first.isEmpty() || !last.isEmpty())
    {
        sortKey = first.isEmpty() ? last : first;
        display.setValue(CLContactDisplayInfo::FieldDisplayName, sortKey);
    }
    else
    {
        sortKey = display.value(CLContactDisplayInfo::FieldDisplayName);
        if (sortKey.isEmpty())
        {
            sortKey = contact->detail(CLContactOrganization::DefinitionName)
                          .value(CLContactOrganization::FieldName);
            if (sortKey.isEmpty())
                sortKey = firstNumber(*contact);
            if (sortKey.isEmpty())
                sortKey = contact->detail(CLContactEmail::DefinitionName).value(CLContactEmail::FieldAddress);
            display.setValue(CLContactDisplayInfo::FieldDisplayName, sortKey);
        }
    }
    QString order = QString(sectionOf(sortKey)) + sectionSeparator + sortKey;
    display.setValue(CLContactDisplayInfo::FieldOrderString, order);
    if (!picture.isEmpty())
        display.setValue(CLContactDisplayInfo::FieldAvatar, AvatarImage::fromData(picture));
    contact->saveDetail(&display);
    return order;
}
