#pragma once

// Installs the creators of the eighteen services into the service manager's table; called once
// by the application before its Communicator initialises.
class ServiceRegistry
{
public:
    ServiceRegistry() = delete;

    static void InstallServices();
};
