#pragma once

#include "CommunicatorService.h"

class ServiceManager;

// Service 12, the audio-device service. Its own work comes with its subsystem; until then its set-up, start
// and stop answer success.
class AudioDevicesManager : public CommunicatorService
{
public:
    explicit AudioDevicesManager(ServiceManager* manager);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;
};
