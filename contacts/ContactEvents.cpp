#include "ContactEvents.h"

#include "CLString.h"

namespace
{

enum Key
{
    KEY_MANAGER_URI = 2,
    KEY_IDS = 3,
    KEY_BULK_ID = 4,
};

using IdsWrapper = CommunicatorEvent::EventDataWrapper<QList<CLContactId>>;

const unsigned char resetId[16] = {0xf6, 0x9d, 0x91, 0xf3, 0x94, 0x1d, 0x49, 0x25,
                                   0xb7, 0x17, 0x6c, 0x8d, 0x3a, 0x37, 0x10, 0x1c};
const unsigned char addedId[16] = {0x6c, 0x56, 0xc0, 0x61, 0x35, 0x42, 0x40, 0x36,
                                   0x8e, 0x0c, 0x1e, 0x87, 0x46, 0xf7, 0x8b, 0x85};
const unsigned char deletedId[16] = {0x54, 0xde, 0x61, 0xa4, 0xc0, 0x6e, 0x40, 0x94,
                                     0x81, 0xf1, 0x4f, 0xb7, 0xbf, 0x87, 0x58, 0x6a};
const unsigned char updatedId[16] = {0xee, 0x78, 0x5c, 0x8d, 0xeb, 0xc3, 0x43, 0xcb,
                                     0x9e, 0x48, 0x1c, 0x05, 0xc8, 0xc5, 0x3a, 0xfc};

QString text(const CommunicatorEvent& event, int key)
{
    const CLString* value = event.GetDataAs<CLString>(key);
    return value != nullptr ? value->ToQStringFromUtf8() : QString();
}

QList<CLContactId> ids(const CommunicatorEvent& event)
{
    return event.GetWrapped<QList<CLContactId>>(KEY_IDS, QList<CLContactId>());
}

} // namespace

const CommunicatorEventType ContactListResetEvent::EventType(resetId);
const CommunicatorEventType ContactsAddedEvent::EventType(addedId);
const CommunicatorEventType ContactsDeletedEvent::EventType(deletedId);
const CommunicatorEventType ContactsUpdatedEvent::EventType(updatedId);

ContactListResetEvent::ContactListResetEvent(const QString& managerUri) : CommunicatorEvent(EventType)
{
    PutData(KEY_MANAGER_URI, new CLString(managerUri));
}

QString ContactListResetEvent::managerUri() const
{
    return text(*this, KEY_MANAGER_URI);
}

ContactsAddedEvent::ContactsAddedEvent(const QList<CLContactId>& ids) : ContactsAddedEvent(ids, QString()) {}

ContactsAddedEvent::ContactsAddedEvent(const QList<CLContactId>& ids, const QString& bulkId)
    : CommunicatorEvent(EventType)
{
    PutData(KEY_IDS, new IdsWrapper(ids));
    PutData(KEY_BULK_ID, new CLString(bulkId));
}

QList<CLContactId> ContactsAddedEvent::contactIds() const
{
    return ids(*this);
}

QString ContactsAddedEvent::bulkId() const
{
    return text(*this, KEY_BULK_ID);
}

ContactsDeletedEvent::ContactsDeletedEvent(const QList<CLContactId>& ids) : CommunicatorEvent(EventType)
{
    PutData(KEY_IDS, new IdsWrapper(ids));
}

QList<CLContactId> ContactsDeletedEvent::contactIds() const
{
    return ids(*this);
}

ContactsUpdatedEvent::ContactsUpdatedEvent(const QList<CLContactId>& ids) : CommunicatorEvent(EventType)
{
    PutData(KEY_IDS, new IdsWrapper(ids));
}

QList<CLContactId> ContactsUpdatedEvent::contactIds() const
{
    return ids(*this);
}
