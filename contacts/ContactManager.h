#pragma once

#include "ContactOperations.h"
#include "Service.h"

class Communicator;

// Service 10, the contacts service. Its own work comes with its subsystem; until then its set-up, start and
// stop answer success.
class ContactManager : public Service, public ContactOperations
{
public:
    explicit ContactManager(Communicator* communicator);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

private:
    Communicator* m_communicator;
};
