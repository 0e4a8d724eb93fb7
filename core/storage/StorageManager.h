#pragma once

#include "Service.h"

class Communicator;

// Service 0, the storage manager. Its set-up, start and stop are still to come with its subsystem; until
// then they answer success.
class StorageManager : public Service
{
public:
    explicit StorageManager(Communicator* communicator);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    Communicator* GetCommunicator() const { return m_communicator; }

private:
    Communicator* m_communicator;
};
