#pragma once

#include "Service.h"

class Communicator;

// Service 1, the settings manager. Its set-up, start and stop are still to come with its subsystem; until
// then they answer success.
class SettingsManager : public Service
{
public:
    explicit SettingsManager(Communicator* communicator);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    Communicator* GetCommunicator() const { return m_communicator; }

private:
    Communicator* m_communicator;
};
