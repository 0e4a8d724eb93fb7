#pragma once

#include "Service.h"

class Communicator;

// Service 17, the Lync integration service. Its own work comes with its subsystem; until then its set-up,
// start and stop answer success.
class LyncLoginManager : public Service
{
public:
    explicit LyncLoginManager(Communicator* communicator);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

private:
    Communicator* m_communicator;
};
