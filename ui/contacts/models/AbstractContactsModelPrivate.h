#pragma once

#include "AbstractContactsModel.h"
#include "Communicator.h"
#include "EventListener.h"

#include <QChar>
#include <QHash>
#include <QString>

class CommunicatorEvent;

// The contact models' listener on the core's event bus: the contact events, the core's state
// and the two ordering settings, each handed to a handler the concrete model's private part
// overrides. GUI thread only.
class AbstractContactsModelPrivate : public EventListener
{
public:
    // Subscribes to the six events.
    explicit AbstractContactsModelPrivate(Communicator& communicator);
    ~AbstractContactsModelPrivate() override;
    AbstractContactsModelPrivate(const AbstractContactsModelPrivate&) = delete;
    AbstractContactsModelPrivate& operator=(const AbstractContactsModelPrivate&) = delete;

    void OnEvent(const CommunicatorEvent& event) override;

    // Whether the row lies inside the concrete model's own rows.
    virtual bool isValidRow(int row) const = 0;
    virtual void OnContactsAddedEvent(const CommunicatorEvent& event);
    virtual void OnContactsUpdatedEvent(const CommunicatorEvent& event);
    virtual void OnContactsDeletedEvent(const CommunicatorEvent& event);
    virtual void OnContactListResetEvent(const CommunicatorEvent& event);
    virtual void OnCommunicatorStateChanged(Communicator::State state);
    // Called by the concrete model once the back pointer is set.
    virtual void init();

    // Display name, order string and avatar of a non-null contact under the current formats;
    // answers the order string.
    QString synthesizeDisplayInfo(CLContact* contact) const;
    // The section of a sort key.
    QChar sectionOf(const QString& sortKey) const;

    Communicator& communicator;
    AbstractContactsModel* q_ptr = nullptr;
    AbstractContactsModel::SortOrder sortOrder = AbstractContactsModel::LAST_NAME_FIRST;
    // %1 the first name, %2 the last name.
    QString sortKeyFormat;
    AbstractContactsModel::SortOrder nameDisplayOrder = AbstractContactsModel::FIRST_NAME_FIRST;
    QString displayNameFormat;

private:
    // Reads both settings and applies them.
    void applyOrderSettings();

    // The sections of the letters beyond A to Z met so far (they follow the locale's collation,
    // which does not change while the program runs).
    mutable QHash<QChar, QChar> m_letterSections;
};
