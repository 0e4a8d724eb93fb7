#pragma once

#include "CommunicatorService.h"

class CLString;
class ServiceManager;
class PresenceManagerData;

// Service 16, "Presence (RFC 4235)": watches colleagues' dialogs through the SIP layer's 32
// busy-lamp slots and reports each change as a PresenceEvent with the address as it was given.
// Addresses are rewritten by the operator's expression before they reach the SIP layer.
class PresenceManager : public CommunicatorService
{
public:
    enum DurationHint : int
    {
        DURATION_POLL = 0,
        DURATION_SUBSCRIPTION = 1,
    };

    explicit PresenceManager(ServiceManager* manager);
    ~PresenceManager() override;
    PresenceManager(const PresenceManager&) = delete;
    PresenceManager& operator=(const PresenceManager&) = delete;

    CLStatusCode Setup(const ServiceConfig& config) override;
    // Reads the durations and the expression and installs the dialog-state listener.
    CLStatusCode Start() override;
    // Removes the listener, deletes every busy-lamp slot and then every watch.
    CLStatusCode Stop() override;

    // Starts or renews the watch of an address (hint 1: the subscription duration, else the poll
    // duration).
    void subscribe(const CLString& address, DurationHint hint);
    // Ends the watch and forgets the address.
    void unsubscribe(const CLString& address);
    // Lets the subscription run out without renewal.
    void stopRefresh(const CLString& address);
    // Rewrites the address in place: white space removed, then the configured expression applied.
    void normalizeURI(CLString& address) const;

private:
    PresenceManagerData* m_data;
};
