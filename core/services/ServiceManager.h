#pragma once

#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "Service.h"

#include <functional>

class Communicator;

// Creates the eighteen services, sets them up in start order, keeps them by id, gives the start
// and stop orders and deletes the services in stop order.
//
// The services live in the layers above the core, so the manager creates them through a creator
// table that the application (or a test) installs before the Communicator initialises.
class ServiceManager
{
public:
    // Creates the service of one id for this manager; null when it cannot.
    using ServiceCreator = std::function<Service*(ServiceManager& manager)>;
    using ServiceMap = CLGenericHashMap<CLInteger, Service>;

    static constexpr int ServiceCount = 18;

    // Reads "-opCo" and "-config" (letter case ignored) from the arguments.
    ServiceManager(int& argc, char** argv);
    // Deletes the services in stop order.
    virtual ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    // Installs the creator of one id (0 to 17), replacing an earlier one; an empty creator
    // removes it. Process-wide; called before any Communicator initialises.
    static void SetServiceCreator(int id, ServiceCreator creator);
    // Removes every installed creator.
    static void ClearServiceCreators();

    // Creates and sets up every service (once): SC_INVALID_ARGUMENT for a null Communicator.
    CLStatusCode Initialize(Communicator* communicator);
    // Creates the service of the id through its creator; null with SC_NOT_FOUND for an id outside
    // 0 to 17 and SC_NOT_IMPLEMENTED when no creator is installed for it.
    Service* NewService(const CLInteger& id, CLStatusCode* status = nullptr);

    // The ids after `id` in start order (all for -1; none when `id` is not in the order).
    void GetStartOrder(CLList<CLInteger>& list, const CLInteger& id) const;
    // The ids before `id` in start order, in reverse (all in reverse when `id` is not in it).
    void GetStopOrder(CLList<CLInteger>& list, const CLInteger& id) const;

    // The service of the id, or null.
    Service* GetService(const CLInteger& id) const { return m_services.Get(id); }
    const ServiceMap& GetServices() const { return m_services; }
    Communicator* GetCommunicator() const { return m_communicator; }
    const CLString& GetOperatorFilePath() const { return m_operatorFilePath; }
    const CLString& GetOperatorId() const { return m_operatorId; }

private:
    Communicator* m_communicator = nullptr;
    CLList<CLInteger> m_registrations;
    ServiceMap m_services{16, 0.75f};
    CLString m_operatorFilePath;
    CLString m_operatorId;
};
