#pragma once

#include "EventListener.h"
#include "Service.h"
#include "UpdateOfferCanceller.h"
#include "XMLParser.h"

class Communicator;

// Service 5, the update service. Its own work comes with its subsystem; until then its set-up, start and
// stop answer success.
class AutoUpdateManager : public EventListener, public XMLParser, public Service, public UpdateOfferCanceller
{
public:
    explicit AutoUpdateManager(Communicator* communicator);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // Withdraws a pending update offer; false when none is pending.
    bool CancelUpdate() override;

private:
    Communicator* m_communicator;
};
