#include "ConnectivityManager.h"

#include "Communicator.h"
#include "ConfigurationManager.h"
#include "DNSResolver.h"
#include "HTTPHelper.h"
#include "LoggerFacade.h"
#include "NetworkUtils.h"
#include "SipCoordinator.h"

#include <mutex>
#include <set>

namespace
{
LoggerFacade logger(L"ConnectivityManager");
} // namespace

// The tracked wrappers. Changed on the login walk's thread, the GUI thread and wherever wrappers
// are deleted; one lock guards the set. Aborts run outside the lock: an aborted wrapper's event
// goes to the GUI thread, where its owner may delete it while the walk goes on.
class ConnectivityManagerImpl final : public HTTPHelper::DestructionHandler
{
public:
    void OnHelperDestroyed(HTTPHelper* helper) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        helpers.erase(helper);
        aborting.erase(helper);
    }

    // Under the lock: the wrappers stop reporting their destruction here, so one deleted after
    // this service is gone never calls into freed memory.
    void ForgetHelpers()
    {
        for (HTTPHelper* helper : helpers)
            helper->SetDestructionHandler(nullptr);
        helpers.clear();
        aborting.clear();
    }

    std::mutex mutex;
    std::set<HTTPHelper*> helpers;
    // The wrappers an abort walk has still to reach.
    std::set<HTTPHelper*> aborting;
};

const char* ConnectivityManagerCategory::name() const
{
    return "connectivity_mngr";
}

const char* ConnectivityManagerCategory::errorDescription(int code, bool* genericText) const
{
    const char* text = nullptr;
    switch (code)
    {
    case zel::manager_sc::ERR_DNS_CONFIGURATION:
        text = "Failed DNS server configuration (ERR_DNS_CONFIGURATION)";
        break;
    case zel::manager_sc::ERR_NO_DEFAULT_GATEWAY:
        text = "Could not obtain default IP gateway (ERR_NO_DEFAULT_GATEWAY)";
        break;
    case zel::manager_sc::ERR_NO_PRIMARY_MAC_ADDRESS:
        text = "Could not obtain primary MAC address (ERR_NO_PRIMARY_MAC_ADDRESS)";
        break;
    default:
        return CLStatusCategory::errorDescription(code, genericText);
    }
    if (genericText != nullptr)
        *genericText = false;
    return text;
}

bool ConnectivityManagerCategory::isNonError(int code) const
{
    return code >= 0;
}

const CLStatusCategory& connectivityManagerCLStatusCategory()
{
    static const ConnectivityManagerCategory instance{};
    return instance;
}

CLStatusCode zel::manager_sc::makeCLStatusCode(ConnectivityStatusCode_e code)
{
    return code == SC_OK ? CLStatusCode() : CLStatusCode(code, connectivityManagerCLStatusCategory());
}

ConnectivityManager::ConnectivityManager(ServiceManager* manager)
    : CommunicatorService(CLInteger(6), manager, -1), m_impl(new ConnectivityManagerImpl())
{
}

ConnectivityManager::~ConnectivityManager()
{
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->ForgetHelpers();
    }
    delete m_impl;
    SipCoordinator::DeleteInstance();
}

CLStatusCode ConnectivityManager::Setup(const ServiceConfig&)
{
    CLString mac;
    if (NetworkUtils::GetPrimaryMACAddress(mac))
    {
        if (ConfigurationManager* configuration = GetCommunicator()->Configuration())
            configuration->SetPropertyValue(Properties::CM_PROP_MAC_ADDRESS, mac, true);
        logger.Info("Setup", CLString::Format(L"MAC Address is %s", mac.ToUnicode()));
    }
    else
        logger.Error("Setup", L"Could not obtain primary MAC Address");

    CLStatusCode status;
    if (SipCoordinator::Instance(true, &status) == nullptr)
        return status;
    configureNameservers();
    return CLStatusCode();
}

CLStatusCode ConnectivityManager::Start()
{
    CLString mac;
    if (!NetworkUtils::GetPrimaryMACAddress(mac))
    {
        logger.Error("Start", L"Could not obtain primary MAC Address");
        return zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_NO_PRIMARY_MAC_ADDRESS);
    }
    if (ConfigurationManager* configuration = GetCommunicator()->Configuration())
        configuration->SetPropertyValue(Properties::CM_PROP_MAC_ADDRESS, mac, true);
    logger.Info("Start", CLString::Format(L"Using MAC Address: %s", mac.ToUnicode()));
    return configureNameservers();
}

CLStatusCode ConnectivityManager::Stop()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (!m_impl->helpers.empty())
    {
        logger.Warning("Stop", L"Not all HTTP helpers were destroyed");
        m_impl->ForgetHelpers();
    }
    return CLStatusCode();
}

CLStatusCode ConnectivityManager::configureNameservers()
{
    ConfigurationManager* configuration = GetCommunicator()->Configuration();
    const int stored =
        configuration != nullptr ? configuration->getInt(Properties::CM_PROP_DNS_METHOD, 0, nullptr) : 0;
    logger.Trace("configureNameservers", CLString::Format(L"Stored resolution method is: %d!", stored));
    DNSResolver::setMethod(stored >= 0 && stored <= 2 ? static_cast<DNSResolver::Method>(stored)
                                                      : DNSResolver::METHOD_SYSTEM);

    CLList<CLString> hosts;
    CLList<CLInteger> ports;
    switch (stored)
    {
    case DNSResolver::METHOD_SYSTEM:
        logger.Debug("configureNameservers", L"Setting Default System DNS as resolver!");
        return CLStatusCode();
    case DNSResolver::METHOD_DEFAULT_GATEWAY:
    {
        CLString gateway;
        if (!NetworkUtils::GetPrimaryDefaultGateway(gateway))
        {
            logger.Error("configureNameservers",
                         L"An error has occurred while retrieving the systems default gateway address!");
            return zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_NO_DEFAULT_GATEWAY);
        }
        logger.Debug(
            "configureNameservers",
            CLString::Format(L"Setting Default System Gateway '%s' as resolver!", gateway.ToUnicode()));
        hosts.Add(new CLString(gateway));
        ports.Add(new CLInteger(53));
        break;
    }
    case DNSResolver::METHOD_CONFIGURED:
    {
        const Properties::Property servers[][2] = {
            {Properties::CM_PROP_DNS_PRIMARY_ADDRESS, Properties::CM_PROP_DNS_PRIMARY_PORT},
            {Properties::CM_PROP_DNS_SECONDARY_ADDRESS, Properties::CM_PROP_DNS_SECONDARY_PORT},
        };
        for (const auto& server : servers)
        {
            CLString host;
            if (configuration != nullptr)
                configuration->GetPropertyValue(server[0], host);
            hosts.Add(new CLString(host));
            ports.Add(
                new CLInteger(configuration != nullptr ? configuration->getInt(server[1], 0, nullptr) : 0));
        }
        break;
    }
    default:
        logger.Warning("configureNameservers", L"Unknown DNS resolver type. Defaulting to System DNS!");
        return CLStatusCode();
    }
    if (DNSResolver::setNameServers(hosts, ports))
        return CLStatusCode();
    logger.Warning("configureNameservers", L"Unable to setup DNS servers!");
    return zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_DNS_CONFIGURATION);
}

HTTPHelper* ConnectivityManager::CreateHTTPHelper(bool tracked)
{
    HTTPHelper* helper = new HTTPHelper(GetCommunicator());
    if (tracked)
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->helpers.insert(helper);
        helper->SetDestructionHandler(m_impl);
    }
    return helper;
}

CLStatusCode ConnectivityManager::abortActiveRequests()
{
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        if (m_impl->helpers.empty())
            return zel::makeCLStatusCode(zel::SC_NOT_FOUND);
        m_impl->aborting = m_impl->helpers;
    }
    int aborted = 0;
    for (;;)
    {
        HTTPHelper* helper;
        {
            std::lock_guard<std::mutex> lock(m_impl->mutex);
            if (m_impl->aborting.empty())
                break;
            helper = *m_impl->aborting.begin();
            m_impl->aborting.erase(m_impl->aborting.begin());
        }
        // The GUI thread deletes wrappers, and this runs on it: the wrapper is alive here.
        if (helper->AbortRequest())
            ++aborted;
    }
    if (aborted > 0)
        logger.Debug("abortActiveRequests",
                     CLString::Format(L"Aborted %d HttpHelper(s) successfully!", aborted));
    return CLStatusCode();
}

void ConnectivityManager::SetDigestRspCalculator(DigestResponseCalculator* calculator)
{
    if (SipCoordinator* coordinator = SipCoordinator::Instance(false))
        coordinator->m_digestCalculator = calculator;
}

DigestResponseCalculator* ConnectivityManager::GetDigestRspCalculator() const
{
    SipCoordinator* coordinator = SipCoordinator::Instance(false);
    return coordinator != nullptr ? coordinator->m_digestCalculator.load() : nullptr;
}

ConnectivityManager* Communicator::Connectivity()
{
    return ServiceAs<ConnectivityManager>(6);
}
