#pragma once

#include "CLStatusCategory.h"
#include "CLStatusCode.h"
#include "CommunicatorService.h"
#include "DigestResponseCalculator.h"
#include "EventListener.h"
#include "HTTPSession.h"
#include "LoginNameHolder.h"
#include "LoginOperations.h"
#include "LoginPasswordHolder.h"

#include <mutex>

class CLBuffer;
class ConnectivityManager;
class HTTPHelper;
class HTTPResponseEvent;
class ServiceManager;

namespace Quillon
{
class AccountInfo;
class AccountInfoImpl;
} // namespace Quillon

namespace zel
{
namespace manager_sc
{
// The codes of the category "login_mngr"; 1 and up are HTTP statuses.
enum LoginStatusCode_e
{
    LOGIN_ERR_SERVICE_UNAVAILABLE = -3,
    LOGIN_ERR_NETWORK_REQUEST_FAILED = -2,
    LOGIN_ERR_INVALID_CREDENTIALS = -1,
    LOGIN_OK = 0,
};
// 0 gives the default category's success.
CLStatusCode makeCLStatusCode(LoginStatusCode_e code);
} // namespace manager_sc
} // namespace zel

// The category "login_mngr": 1 to 399 are not errors.
class LoginManagerCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
    bool isNonError(int code) const override;
};
const CLStatusCategory& loginManagerCLStatusCategory();

// Service 7, the login service. It keeps the user's credentials and turns them at login into the
// SIP credentials and, for provisioned operating companies, the account information: the demo
// login needs no server, "VO-ZU" uses the typed credentials, "KV-ES" with a remote configuration
// posts a form, every other company asks the SOAP login service. An account without a SIP password
// answers its registrar's digest challenges through the digest-password service.
//
// Start and Stop run on the walk thread, the answer handlers on the GUI thread,
// CalculateDigestResponse on a SIP stack thread; Stop waits for a running calculation before it
// clears what that reads.
class LoginManager : public EventListener,
                     public LoginOperations,
                     public DigestResponseCalculator,
                     public LoginNameHolder,
                     public LoginPasswordHolder,
                     public CommunicatorService
{
public:
    // The diagnostic kinds in the lowest byte of the service's diagnostic value.
    enum DiagnosticKind
    {
        DIAG_STOPPED = 1,
        DIAG_PENDING = 2,
        DIAG_BAD_ANSWER = 3,
        DIAG_NOT_SENT = 4,
        DIAG_REFUSED = 5,
        DIAG_LOGGED_IN = 6,
    };

    // The demo account's user name and the password it refuses.
    static const wchar_t* const DEMO_USER;
    static const wchar_t* const DEMO_REFUSAL;
    // The namespace of the operator's login and digest web services.
    static const char* const SERVICE_NAMESPACE;
    // The longest a digest-password request may take, in milliseconds.
    static constexpr unsigned DIGEST_TIMEOUT_MS = 5000;

    explicit LoginManager(ServiceManager* manager);
    ~LoginManager() override;

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // Keeps the credentials for the next start and notes the time; true when both are non-empty.
    bool SetUserCredentials(const CLString& userName, const CLString& password) override;
    bool ConvertDiagnosticValue(unsigned int diagnostic, CommunicatorDiagnosticValue& value) const override;
    Quillon::AccountInfo* GetAccountInfo() override { return m_accountInfo; }

    const CLString& GetUserName() const { return m_userName; }
    const CLString& GetPassword() const { return m_password; }
    const CLString& GetSipIdentity() const { return m_sipIdentity; }
    const CLString& GetSipPassword() const { return m_sipPassword; }
    // The user name as given at log-in, for the per-user folders: it stays the same for the whole
    // session, also when the account's answer replaces the user name of the requests.
    CLString GetLoginName() const override { return m_loginName; }
    CLString GetLoginPassword() const override { return m_password; }

    bool CalculateDigestResponse(CLString& response, const CLString& user, const CLString& nonce,
                                 const CLString& nc, const CLString& cnonce, const CLString& qop,
                                 const CLString& uri, const CLString& realm, const CLString& method) override;

    // The "LoginPCClient" request.
    void BuildRequest(CLString& contentType, CLString& body) const;

private:
    CLStatusCode requestKVESRemoteConfig(const CLFixedString* url);
    void OnHTTPResponseEvent(const CommunicatorEvent& event);
    void OnHTTPKVESResponseEvent(const CommunicatorEvent& event);
    using AccountParser = Quillon::AccountInfo* (*)(const CLBuffer* body, CLStatusCode& status);
    // Ends the login request with its answer: a parsed account is kept and taken in by `take` (the
    // form's own steps), anything else fails the login; the result is sent either way.
    void FinishLogin(const char* method, const HTTPResponseEvent& response, AccountParser parse,
                     void (LoginManager::*take)(Quillon::AccountInfoImpl*));
    void TakeSoapAccount(Quillon::AccountInfoImpl* account);
    void TakeKVESAccount(Quillon::AccountInfoImpl* account);
    // Common first step of both handlers: false for another request's answer.
    bool TakeAnswer(const HTTPResponseEvent& response);
    void SendResult(const CLStatusCode& status);
    // The realm whose challenges the digest service may answer; empty when none is known.
    CLString AccountRealm() const;
    CLString Property(int id) const;

    CLString m_loginName;
    CLString m_userName;
    CLString m_password;
    long long m_credentialsTime = 0;
    CLString m_sipIdentity;
    CLString m_sipPassword;
    HTTPHelper* m_request = nullptr;
    HTTPSession m_session;
    int m_requestId = 0;
    Quillon::AccountInfo* m_accountInfo = nullptr;
    ConnectivityManager* m_connectivity = nullptr;
    bool m_subscribed = false;
    // Held for a whole digest calculation; Stop takes it to wait for one.
    std::mutex m_digestLock;
    bool m_digestEnabled = false;
};
