#pragma once

#include "Service.h"

class Communicator;

// Service 9, the directory repositories service. Its own work comes with its subsystem; until then its
// set-up, start and stop answer success.
class ContactRepositoryManager : public Service
{
public:
    explicit ContactRepositoryManager(Communicator* communicator);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

private:
    Communicator* m_communicator;
};
