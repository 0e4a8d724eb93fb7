#include "AudioDevicesManager.h"

#include "Communicator.h"

AudioDevicesManager::AudioDevicesManager(ServiceManager* manager)
    : CommunicatorService(CLInteger(12), manager, -1)
{
}

// Waiting for the audio-device service's own set-up.
CLStatusCode AudioDevicesManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the audio-device service's own start.
CLStatusCode AudioDevicesManager::Start()
{
    return CLStatusCode();
}

// Waiting for the audio-device service's own stop.
CLStatusCode AudioDevicesManager::Stop()
{
    return CLStatusCode();
}

AudioDevicesManager* Communicator::AudioDevices()
{
    return ServiceAs<AudioDevicesManager>(12);
}
