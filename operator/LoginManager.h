#pragma once

#include "CommunicatorService.h"
#include "DigestResponseCalculator.h"
#include "EventListener.h"
#include "LoginNameHolder.h"
#include "LoginOperations.h"

class ServiceManager;

// Service 7, the login service. Its own work comes with its subsystem; until then its set-up, start and
// stop answer success.
class LoginManager : public EventListener,
                     public LoginOperations,
                     public DigestResponseCalculator,
                     public LoginNameHolder,
                     public CommunicatorService
{
public:
    explicit LoginManager(ServiceManager* manager);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // Keeps the credentials for the next start and notes the time; true when both are non-empty.
    bool SetUserCredentials(const CLString& userName, const CLString& password) override;
    bool ConvertDiagnosticValue(unsigned int diagnostic, CommunicatorDiagnosticValue& value) const override;

    const CLString& GetUserName() const { return m_userName; }
    // The user name of the log-in that is starting, for the per-user database folder.
    CLString GetLoginName() const override { return m_userName; }

    bool CalculateDigestResponse(CLString& response, const CLString& user, const CLString& nonce,
                                 const CLString& nc, const CLString& cnonce, const CLString& qop,
                                 const CLString& uri, const CLString& realm, const CLString& method) override;

private:
    CLString m_userName;
    CLString m_password;
    long long m_credentialsTime = 0;
};
