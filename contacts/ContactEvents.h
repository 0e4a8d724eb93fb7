#pragma once

#include "CLContact.h"
#include "CommunicatorEvent.h"

#include <QList>
#include <QString>

// The contact events of the backends. Payload: 2 a manager URI, 3 the contact ids, 4 a bulk id.

// A backend's whole list was replaced.
class ContactListResetEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;
    // A view over a delivered copy of such an event (listeners receive plain CommunicatorEvents).
    explicit ContactListResetEvent(const CommunicatorEvent& delivered) : CommunicatorEvent(delivered) {}
    explicit ContactListResetEvent(const QString& managerUri);
    QString managerUri() const;
};

// New contacts were stored, as one batch under its bulk id or with the empty bulk id.
class ContactsAddedEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;
    // A view over a delivered copy of such an event (listeners receive plain CommunicatorEvents).
    explicit ContactsAddedEvent(const CommunicatorEvent& delivered) : CommunicatorEvent(delivered) {}
    explicit ContactsAddedEvent(const QList<CLContactId>& ids);
    ContactsAddedEvent(const QList<CLContactId>& ids, const QString& bulkId);
    QList<CLContactId> contactIds() const;
    QString bulkId() const;
};

class ContactsDeletedEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;
    // A view over a delivered copy of such an event (listeners receive plain CommunicatorEvents).
    explicit ContactsDeletedEvent(const CommunicatorEvent& delivered) : CommunicatorEvent(delivered) {}
    explicit ContactsDeletedEvent(const QList<CLContactId>& ids);
    QList<CLContactId> contactIds() const;
};

class ContactsUpdatedEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;
    // A view over a delivered copy of such an event (listeners receive plain CommunicatorEvents).
    explicit ContactsUpdatedEvent(const CommunicatorEvent& delivered) : CommunicatorEvent(delivered) {}
    explicit ContactsUpdatedEvent(const QList<CLContactId>& ids);
    QList<CLContactId> contactIds() const;
};
