#pragma once

#include "Service.h"

class Communicator;

// Service 4, the logger service. Its set-up, start and stop are still to come with its subsystem; until
// then they answer success.
class LoggerManager : public Service
{
public:
    explicit LoggerManager(Communicator* communicator);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    Communicator* GetCommunicator() const { return m_communicator; }

private:
    Communicator* m_communicator;
};
