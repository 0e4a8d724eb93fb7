#include "AddressBookController.h"

#include "AbstractContactsModel.h"
#include "AddressBookModel.h"
#include "CLContactDetails.h"
#include "PhoneNumberResolver.h"

#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QMimeData>

namespace
{

const QString mimeType = QString::fromLatin1(AbstractContactsModel::CONTACT_MIME_TYPE);
constexpr qint8 formatVersion = 1;
constexpr qint8 recordMarker = 1;

void report(CLStatusCode* status, zel::CLStatusCode_e code)
{
    if (status != nullptr)
        *status = zel::makeCLStatusCode(code);
}

// The actions the contact prefers a detail equal to this one for, in ascending order.
QStringList preferredContexts(const QMap<QString, CLContactDetail>& preferred, const CLContactDetail& detail)
{
    QStringList contexts;
    for (auto entry = preferred.constBegin(); entry != preferred.constEnd(); ++entry)
    {
        if (entry.value() == detail)
            contexts.append(entry.key());
    }
    return contexts;
}

} // namespace

class AddressBookControllerPrivate
{
public:
    explicit AddressBookControllerPrivate(Communicator& communicator)
        : addressBookModel(communicator), phoneNumberResolver(communicator)
    {
    }

    AddressBookModel addressBookModel;
    // Declared after the model, so that it goes first.
    PhoneNumberResolver phoneNumberResolver;
};

AddressBookController::AddressBookController(Communicator& communicator, QObject* parent)
    : QObject(parent), d(std::make_unique<AddressBookControllerPrivate>(communicator))
{
    d->phoneNumberResolver.setAddressBookModel(&d->addressBookModel);
}

AddressBookController::~AddressBookController() = default;

AddressBookModel* AddressBookController::addressBookModel() const
{
    return &d->addressBookModel;
}

PhoneNumberResolver* AddressBookController::phoneNumberResolver() const
{
    return &d->phoneNumberResolver;
}

QMimeData* AddressBookController::createContactMimeData(const CLContact& contact, CLStatusCode* status)
{
    auto* mimeData = new QMimeData();
    CLStatusCode written;
    setContactMimeData(mimeData, contact, &written);
    if (status != nullptr)
        *status = written;
    if (written.code() != 0 && !written.isNonError())
    {
        delete mimeData;
        return nullptr;
    }
    return mimeData;
}

void AddressBookController::setContactMimeData(QMimeData* mimeData, const CLContact& contact,
                                               CLStatusCode* status)
{
    if (mimeData == nullptr)
        return;
    if (contact.isEmpty())
    {
        qWarning("Failed to create Contact Mime Data - empty contact");
        report(status, zel::SC_INVALID_ARGUMENT);
        return;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_12);
    out << formatVersion << contact.displayName();
    const QMap<QString, CLContactDetail> preferred = contact.preferredDetails();
    for (const CLContactPhoneNumber& phone : contact.details<CLContactPhoneNumber>())
    {
        out << recordMarker << static_cast<qint8>(phone.type())
            << phone.variantValue(CLContactPhoneNumber::FieldShortFlag).toBool()
            << phone.value(CLContactPhoneNumber::FieldNumber)
            << static_cast<quint32>(phone.variantValue(CLContactPhoneNumber::FieldCapabilities).toUInt());
        const QStringList contexts = preferredContexts(preferred, phone);
        out << static_cast<qint32>(contexts.size());
        for (const QString& context : contexts)
            out << context;
    }
    out << static_cast<qint32>(0);
    mimeData->setData(mimeType, bytes);
    report(status, zel::SC_SUCCESS);
}

bool AddressBookController::hasContactMimeData(const QMimeData* mimeData)
{
    return mimeData != nullptr && mimeData->hasFormat(mimeType);
}

CLContact AddressBookController::readContactMimeData(const QMimeData* mimeData, CLStatusCode* status)
{
    CLContact contact;
    if (!hasContactMimeData(mimeData))
    {
        qWarning("Failed to read Contact Mime Data - empty mimeData");
        report(status, zel::SC_INVALID_ARGUMENT);
        return contact;
    }
    const QByteArray bytes = mimeData->data(mimeType);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_12);
    qint8 version = 0;
    in >> version;
    if (version != formatVersion)
    {
        if (status != nullptr)
        {
            qWarning("Failed to read Contact Mime Data - invalid format version");
            report(status, zel::SC_INVALID_ARGUMENT);
        }
        return contact;
    }
    QString name;
    in >> name;
    CLContactDetail display(contact.detail(CLContactDisplayInfo::DefinitionName),
                            CLContactDisplayInfo::DefinitionName);
    display.setValue(CLContactDisplayInfo::FieldDisplayName, name);
    contact.saveDetail(&display);
    // Past the end of the data every read gives 0, which ends the records.
    qint8 marker = 0;
    in >> marker;
    while (marker != 0)
    {
        CLContactPhoneNumber phone;
        qint8 type = 0;
        bool isShort = false;
        QString number;
        quint32 capabilities = 0;
        in >> type >> isShort >> number >> capabilities;
        phone.setType(static_cast<CLContactPhoneNumber::Type>(type), QString());
        phone.setValue(CLContactPhoneNumber::FieldShortFlag, isShort);
        phone.setValue(CLContactPhoneNumber::FieldNumber, number);
        phone.setValue(CLContactPhoneNumber::FieldCapabilities, capabilities);
        contact.saveDetail(&phone);
        // The count comes from outside: the contexts are read one by one, never reserved for.
        qint32 count = 0;
        in >> count;
        for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i)
        {
            QString context;
            in >> context;
            if (in.status() != QDataStream::Ok)
                break;
            contact.setPreferredDetail(phone, context);
        }
        marker = 0;
        in >> marker;
    }
    report(status, zel::SC_SUCCESS);
    return contact;
}
