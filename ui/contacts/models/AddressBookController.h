#pragma once

#include "CLContact.h"
#include "CLStatusCode.h"

#include <QObject>

#include <memory>

class AddressBookControllerPrivate;
class AddressBookModel;
class Communicator;
class PhoneNumberResolver;
class QMimeData;

// The owner of the contact objects every screen shares: the address-book model and the caller
// identification, which completes its matches from that model. The application object holds the
// one instance. Also the contact drag data ("application/x-ts-contact"): a format version byte 1,
// the display name, one record per phone number (marker 1, type, short flag, number, capabilities,
// the actions it is preferred for) and a 32-bit end marker 0, in QDataStream's Qt 5.12 encoding.
// GUI thread; the drag-data functions on any thread.
class AddressBookController : public QObject
{
    Q_OBJECT
public:
    explicit AddressBookController(Communicator& communicator, QObject* parent = nullptr);
    ~AddressBookController() override;

    AddressBookModel* addressBookModel() const;
    PhoneNumberResolver* phoneNumberResolver() const;

    // A new QMimeData holding the contact's drag data, owned by the caller; null, with the status
    // SC_INVALID_ARGUMENT, for an empty contact.
    static QMimeData* createContactMimeData(const CLContact& contact, CLStatusCode* status = nullptr);
    static void setContactMimeData(QMimeData* mimeData, const CLContact& contact,
                                   CLStatusCode* status = nullptr);
    static bool hasContactMimeData(const QMimeData* mimeData);
    // The contact the drag data describes: its display name and phone numbers with their
    // preferences. An empty contact with SC_INVALID_ARGUMENT when there is no such data or its
    // version is not 1; data cut short gives what was read, with success.
    static CLContact readContactMimeData(const QMimeData* mimeData, CLStatusCode* status = nullptr);

private:
    std::unique_ptr<AddressBookControllerPrivate> d;
};
