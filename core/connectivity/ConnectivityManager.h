#pragma once

#include "CLStatusCode.h"
#include "CommunicatorService.h"

class ConnectivityManagerImpl;
class DigestResponseCalculator;
class HTTPHelper;
class ServiceManager;

// Status category "connectivity_mngr" of the connectivity service.
class ConnectivityManagerCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
    bool isNonError(int code) const override;
};
const CLStatusCategory& connectivityManagerCLStatusCategory();

namespace zel
{
namespace manager_sc
{
enum ConnectivityStatusCode_e
{
    ERR_DNS_CONFIGURATION = -3,
    ERR_NO_DEFAULT_GATEWAY = -2,
    ERR_NO_PRIMARY_MAC_ADDRESS = -1,
    SC_OK = 0,
};
CLStatusCode makeCLStatusCode(ConnectivityStatusCode_e code);
} // namespace manager_sc
} // namespace zel

// Service 6, "Connectivity": records the primary MAC address, brings up the SIP coordinator (and
// with it the SIP user agent) at set-up and takes it down at destruction, chooses the SIP
// layer's name servers, creates HTTP request wrappers and aborts the tracked ones at logout.
class ConnectivityManager : public CommunicatorService
{
public:
    explicit ConnectivityManager(ServiceManager* manager);
    // Deletes the SIP coordinator, which disconnects the SIP user agent.
    ~ConnectivityManager() override;

    // GUI thread, once at application set-up.
    CLStatusCode Setup(const ServiceConfig& config) override;
    // Login and logout walk threads.
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    CLStatusCode configureNameservers();
    // A new wrapper owned by the caller; a tracked one is aborted by abortActiveRequests.
    HTTPHelper* CreateHTTPHelper(bool tracked);
    // GUI thread at logout: aborts the tracked wrappers; SC_NOT_FOUND when there are none.
    CLStatusCode abortActiveRequests();

    void SetDigestRspCalculator(DigestResponseCalculator* calculator);
    DigestResponseCalculator* GetDigestRspCalculator() const;

private:
    ConnectivityManagerImpl* m_impl;
};
