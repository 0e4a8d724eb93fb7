#pragma once

#include "CommunicatorDiagnosticValue.h"
#include "Service.h"

#include <atomic>

class Communicator;
class ServiceManager;

// A service that reaches the Communicator through its service manager and keeps a diagnostic int
// of its own: the reason of its last failure, in the service's own terms.
class CommunicatorService : public Service
{
public:
    CommunicatorService(const CLInteger& id, ServiceManager* manager, int diagnostic);

    // Turns the service's own diagnostic int into a Communicator diagnostic value; the base
    // answers false and writes nothing.
    virtual bool ConvertDiagnosticValue(unsigned int diagnostic, CommunicatorDiagnosticValue& value) const;

    Communicator* GetCommunicator() const;
    ServiceManager* GetServiceManager() const { return m_manager; }
    int GetDiagnostic() const { return m_diagnostic; }

    // Keeps the int as the service's own diagnostic and answers the status unchanged.
    CLStatusCode DiagnosedResult(const CLStatusCode& status, unsigned int diagnostic);

private:
    ServiceManager* m_manager;
    // Written by the service's own threads, read by the walk and the event thread.
    std::atomic<int> m_diagnostic;
};
