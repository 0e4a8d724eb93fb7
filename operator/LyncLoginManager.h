#pragma once

#include "Service.h"

class Communicator;

// Service 17, the place of an integration with the Lync desktop client. It takes part in the
// start and stop walks and always succeeds, reports Lync as ready and only logs the busy state the
// application hands it.
class LyncLoginManager : public Service
{
public:
    explicit LyncLoginManager(Communicator* communicator);
    ~LyncLoginManager() override;

    CLStatusCode Start() override;
    CLStatusCode Stop() override;
    CLStatusCode Setup(const ServiceConfig& config) override;
    bool Setup() override;

    bool IsLyncReady() const;
    // Writes a debug line through Qt's message logger; nothing else.
    void SetBusy(bool busy);

private:
    struct Private;
    Private* m_private;
};
