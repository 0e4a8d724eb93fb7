#include "ConnectivityManager.h"

#include "Communicator.h"

ConnectivityManager::ConnectivityManager(ServiceManager* manager)
    : CommunicatorService(CLInteger(6), manager, -1)
{
}

// Waiting for the connectivity service's own set-up.
CLStatusCode ConnectivityManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the connectivity service's own start.
CLStatusCode ConnectivityManager::Start()
{
    return CLStatusCode();
}

// Waiting for the connectivity service's own stop.
CLStatusCode ConnectivityManager::Stop()
{
    return CLStatusCode();
}

CLStatusCode ConnectivityManager::abortActiveRequests()
{
    // Waiting for the HTTP request tracking of the connectivity service: nothing is tracked yet.
    return zel::makeCLStatusCode(zel::SC_NOT_FOUND);
}

ConnectivityManager* Communicator::Connectivity()
{
    return ServiceAs<ConnectivityManager>(6);
}
