#include "LoginManager.h"

#include "AccountInfo.h"
#include "CLDateTime.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConnectivityManager.h"
#include "EventDispatcher.h"
#include "HTTPHelper.h"
#include "HTTPResponseEvent.h"
#include "LoggerFacade.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "Properties.h"
#include "ServiceManager.h"
#include "ServiceResultEvent.h"
#include "XmlParserHelper.h"

#include <QRegularExpression>
#include <QUrl>

namespace
{
LoggerFacade logger(L"LoginManager");

using namespace zel::manager_sc;

const char* const SOAP_CONTENT_TYPE = "application/soap+xml; charset=utf-8";
const unsigned int TLS_FLAGS = HTTPHelper::TLS_VERIFY_PEER | HTTPHelper::TLS_VERIFY_HOST;

CLString Text(const QString& text)
{
    return XmlParserHelper::Text(text);
}

QString Element(const char* name, const QString& escapedText)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), escapedText);
}

// The declaration, the envelope's start and the header with the service credentials.
QString EnvelopeStart(const QString& user, const QString& password)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                          "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                          "<soap12:Header><AuthHeader xmlns=\"%1\">")
               .arg(QLatin1String(LoginManager::SERVICE_NAMESPACE)) +
           Element("Username", user.toHtmlEscaped()) + Element("Password", password.toHtmlEscaped()) +
           QStringLiteral("</AuthHeader></soap12:Header><soap12:Body>");
}

QString EnvelopeEnd()
{
    return QStringLiteral("</soap12:Body></soap12:Envelope>");
}

// The URL for the log: never its user-info part.
CLString LoggedUrl(const CLString& url)
{
    return Text(QUrl(url.ToQStringExact(), QUrl::TolerantMode).toString(QUrl::RemoveUserInfo));
}

struct CodeText
{
    int code;
    const char* text;
};

const CodeText loginCodeTexts[] = {
    {LOGIN_ERR_SERVICE_UNAVAILABLE, "Service unavailable (LOGIN_ERR_SERVICE_UNAVAILABLE)"},
    {LOGIN_ERR_NETWORK_REQUEST_FAILED, "Could not send network request (LOGIN_ERR_NETWORK_REQUEST_FAILED)"},
    {LOGIN_ERR_INVALID_CREDENTIALS, "Invalid credentials (LOGIN_ERR_INVALID_CREDENTIALS)"},
};
} // namespace

const wchar_t* const LoginManager::DEMO_USER = L"kiosk";
const wchar_t* const LoginManager::DEMO_REFUSAL = L"fable";
const char* const LoginManager::SERVICE_NAMESPACE = "http://korvane.example/quillon/ws";

const char* LoginManagerCategory::name() const
{
    return "login_mngr";
}

const char* LoginManagerCategory::errorDescription(int code, bool* genericText) const
{
    for (const CodeText& entry : loginCodeTexts)
    {
        if (entry.code == code)
        {
            if (genericText != nullptr)
                *genericText = false;
            return entry.text;
        }
    }
    if (code >= 1)
    {
        if (genericText != nullptr)
            *genericText = true;
        return "HTTP error (LOGIN_%1)";
    }
    return CLStatusCategory::errorDescription(code, genericText);
}

bool LoginManagerCategory::isNonError(int code) const
{
    return code >= 1 && code <= 399;
}

const CLStatusCategory& loginManagerCLStatusCategory()
{
    static const LoginManagerCategory category;
    return category;
}

CLStatusCode zel::manager_sc::makeCLStatusCode(LoginStatusCode_e code)
{
    if (code == LOGIN_OK)
        return CLStatusCode();
    return CLStatusCode(code, loginManagerCLStatusCategory());
}

LoginManager::LoginManager(ServiceManager* manager) : CommunicatorService(CLInteger(7), manager, 0) {}

LoginManager::~LoginManager()
{
    if (m_subscribed)
    {
        GetCommunicator()->Events().DisconnectEvent(this, HTTPResponseEvent::EventType);
        m_subscribed = false;
    }
    delete m_request;
    delete m_accountInfo;
}

CLStatusCode LoginManager::Setup(const ServiceConfig&)
{
    m_connectivity = dynamic_cast<ConnectivityManager*>(GetServiceManager()->GetService(CLInteger(6)));
    if (m_connectivity == nullptr)
        return DiagnosedResult(zel::makeCLStatusCode(zel::SC_BUG), DIAG_STOPPED);
    return DiagnosedResult(CLStatusCode(), DIAG_STOPPED);
}

CLString LoginManager::Property(int id) const
{
    CLString value;
    if (ConfigurationManager* configuration = GetCommunicator()->Configuration())
        configuration->GetPropertyValue(static_cast<Properties::Property>(id), value);
    return value;
}

bool LoginManager::SetUserCredentials(const CLString& userName, const CLString& password)
{
    m_loginName = userName;
    m_userName = userName;
    m_password = password;
    m_credentialsTime = CLDateTime::CurrentTimeSeconds();
    return !userName.IsEmpty() && !password.IsEmpty();
}

CLStatusCode LoginManager::Start()
{
    // A login that holds its SIP identity has not been stopped yet.
    if (m_request != nullptr || m_accountInfo != nullptr || !m_sipIdentity.IsEmpty() ||
        m_userName.IsEmpty() || m_password.IsEmpty())
        return makeCLStatusCode(LOGIN_ERR_INVALID_CREDENTIALS);

    if (m_userName.Equals(DEMO_USER, true))
    {
        if (m_password.Equals(DEMO_REFUSAL, false))
            return DiagnosedResult(zel::makeCLStatusCode(zel::SC_UNKNOWN),
                                   Quillon::RAVQ_SC_BAD_USER_OR_PASS * 256 + DIAG_BAD_ANSWER);
        m_sipIdentity = CLString(DEMO_USER);
        m_sipPassword = CLString(DEMO_USER);
        return DiagnosedResult(CLStatusCode(), DIAG_LOGGED_IN);
    }

    OperatorManager* operators = GetCommunicator()->Operators();
    if (operators != nullptr && operators->IsCurrentOperator(OperatorManager::OPERATOR_VO_ZU))
    {
        m_sipIdentity = m_userName;
        m_sipPassword = m_password;
        return DiagnosedResult(CLStatusCode(), DIAG_LOGGED_IN);
    }

    Operator* current = operators != nullptr ? operators->GetCurrentOperator() : nullptr;
    if (current != nullptr && current->HasRemoteConfiguration() &&
        operators->IsCurrentOperator(OperatorManager::OPERATOR_KV_ES))
        return requestKVESRemoteConfig(current->GetRemoteConfigurationURL());

    m_request = m_connectivity->CreateHTTPHelper(true);
    CLString contentType;
    CLString body;
    BuildRequest(contentType, body);
    const CLString url = Property(Properties::CM_PROP_CENTREX_WS_URL);
    m_session.SetWWWAuthentication(Property(Properties::CM_PROP_CENTREX_WS_USER),
                                   Property(Properties::CM_PROP_CENTREX_WS_PASS));
    GetCommunicator()->Events().ConnectEvent(this, HTTPResponseEvent::EventType,
                                             static_cast<EventHandler>(&LoginManager::OnHTTPResponseEvent));
    m_subscribed = true;
    if (m_request->MakeAsyncRequest(m_session, url, contentType, body, m_requestId, TLS_FLAGS))
    {
        logger.Debug("Start", CLString::Format(L"HTTP request sent to '%s'", LoggedUrl(url).ToUnicode()));
        return DiagnosedResult(zel::makeCLStatusCode(zel::SC_PENDING), DIAG_PENDING);
    }
    GetCommunicator()->Events().DisconnectEvent(this, HTTPResponseEvent::EventType);
    m_subscribed = false;
    logger.Error("Start", CLString(L"Could not send HTTP request"));
    delete m_request;
    m_request = nullptr;
    return DiagnosedResult(zel::makeCLStatusCode(zel::SC_UNKNOWN), DIAG_NOT_SENT);
}

CLStatusCode LoginManager::requestKVESRemoteConfig(const CLFixedString* url)
{
    m_sipPassword = m_password;
    m_request = m_connectivity->CreateHTTPHelper(true);
    QString version = GetCommunicator()->GetApplicationVersion().ToQStringExact();
    const int dash = version.indexOf(QLatin1Char('-'));
    if (dash >= 0)
        version.truncate(dash);
    ConfigurationManager* configuration = GetCommunicator()->Configuration();
    int transport = 0;
    if (configuration->getBool(Properties::CM_PROP_SIP_CONFIG_USE_TLS, false, nullptr))
        transport = 2;
    else if (configuration->getBool(Properties::CM_PROP_SIP_CONFIG_USE_TCP, false, nullptr))
        transport = 1;
    // Percent-encoded from the characters themselves, so user-typed text is encoded once.
    const QString body = QStringLiteral("Login=%1&Pwd=%2&VerId=%3&ConnectType=%4&Transport=%5")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_userName.ToQStringExact())),
                                  QString::fromLatin1(QUrl::toPercentEncoding(m_password.ToQStringExact())),
                                  version, QString::number(0), QString::number(transport));
    const CLString target = url != nullptr ? CLString(*url) : CLString();
    GetCommunicator()->Events().ConnectEvent(
        this, HTTPResponseEvent::EventType,
        static_cast<EventHandler>(&LoginManager::OnHTTPKVESResponseEvent));
    m_subscribed = true;
    if (m_request->MakeAsyncRequest(m_session, target, CLString(L"application/x-www-form-urlencoded"),
                                    CLString(body), m_requestId, TLS_FLAGS))
    {
        logger.Debug("requestKVESRemoteConfig",
                     CLString::Format(L"HTTP request sent to '%s'", LoggedUrl(target).ToUnicode()));
        return DiagnosedResult(zel::makeCLStatusCode(zel::SC_PENDING), DIAG_PENDING);
    }
    GetCommunicator()->Events().DisconnectEvent(this, HTTPResponseEvent::EventType);
    m_subscribed = false;
    logger.Error("requestKVESRemoteConfig", CLString(L"Could not send HTTP request"));
    delete m_request;
    m_request = nullptr;
    return DiagnosedResult(zel::makeCLStatusCode(zel::SC_UNKNOWN), DIAG_NOT_SENT);
}

void LoginManager::BuildRequest(CLString& contentType, CLString& body) const
{
    contentType = CLString(SOAP_CONTENT_TYPE);
    const QString text =
        EnvelopeStart(m_userName.ToQStringExact(), m_password.ToQStringExact()) +
        QStringLiteral("<LoginPCClient xmlns=\"%1\">").arg(QLatin1String(SERVICE_NAMESPACE)) +
        Element("opCode", Property(Properties::CM_PROP_CENTREX_OPCODE).ToQStringExact()) +
        Element("username", m_userName.ToQStringExact().toHtmlEscaped()) +
        Element("password", m_password.ToQStringExact().toHtmlEscaped()) +
        QStringLiteral("</LoginPCClient>") + EnvelopeEnd();
    body = CLString(text);
}

bool LoginManager::TakeAnswer(const HTTPResponseEvent& response)
{
    if (m_request == nullptr || response.GetRequestID() != m_requestId)
        return false;
    GetCommunicator()->Events().DisconnectEvent(this, HTTPResponseEvent::EventType);
    m_subscribed = false;
    return true;
}

void LoginManager::SendResult(const CLStatusCode& status)
{
    GetCommunicator()->Events().SendEvent(ServiceResultEvent(this, status));
}

void LoginManager::OnHTTPResponseEvent(const CommunicatorEvent& event)
{
    FinishLogin("OnHTTPResponseEvent", HTTPResponseEvent(event), Quillon::parseAccountInfo,
                &LoginManager::TakeSoapAccount);
}

void LoginManager::OnHTTPKVESResponseEvent(const CommunicatorEvent& event)
{
    FinishLogin("OnHTTPKVESResponseEvent", HTTPResponseEvent(event), Quillon::parseKVESAccountInfo,
                &LoginManager::TakeKVESAccount);
}

void LoginManager::FinishLogin(const char* method, const HTTPResponseEvent& response, AccountParser parse,
                               void (LoginManager::*take)(Quillon::AccountInfoImpl*))
{
    if (!TakeAnswer(response))
        return;
    CLStatusCode status;
    const int httpStatus = response.GetStatusCode();
    if (httpStatus == 200)
    {
        auto* account = static_cast<Quillon::AccountInfoImpl*>(parse(response.GetResponse(), status));
        if (account != nullptr)
        {
            m_accountInfo = account;
            (this->*take)(account);
            logger.Debug(method, CLString::Format(L"SIP Identity is '%s'", m_sipIdentity.ToUnicode()));
            DiagnosedResult(status, DIAG_LOGGED_IN);
        }
        else
        {
            logger.Error(method, CLString(L"Could not parse a valid AccountInfo"));
            DiagnosedResult(status, DIAG_BAD_ANSWER);
        }
    }
    else
    {
        logger.Error(method, CLString::Format(L"Failed to get login data (status code: %d)", httpStatus));
        status = makeCLStatusCode(LOGIN_ERR_SERVICE_UNAVAILABLE);
        DiagnosedResult(status, DIAG_NOT_SENT);
    }
    SendResult(status);
    delete m_request;
    m_request = nullptr;
}

void LoginManager::TakeSoapAccount(Quillon::AccountInfoImpl* account)
{
    m_sipIdentity = account->sipIdentity;
    m_userName = m_sipIdentity;
    m_sipPassword = account->sipPassword;
    if (m_sipPassword.IsEmpty())
    {
        {
            std::lock_guard<std::mutex> lock(m_digestLock);
            m_digestEnabled = true;
        }
        m_connectivity->SetDigestRspCalculator(this);
    }
    ConfigurationManager* configuration = GetCommunicator()->Configuration();
    configuration->SetPropertyValue(Properties::CM_PROP_USER_DISPLAY_NAME, account->displayName, false);
    configuration->SetPropertyValue(Properties::CM_PROP_WARNINGS_SETTINGS_THRESHOLD, CLString(), false);
    const CLString clir = Property(Properties::CM_PROP_FAC_CLIR);
    if (!clir.IsEmpty())
    {
        auto* clip = new Quillon::ClipInfo;
        clip->id = CLString(L"anonymous");
        clip->type = Quillon::ClipInfo::TYPE_CLIR;
        clip->aNumberFormat = clir;
        if (!account->AddClip(clip))
            delete clip;
    }
    for (const Quillon::ClipInfo* clip : account->clips)
        logger.Debug("OnHTTPResponseEvent",
                     CLString::Format(L"Has CLIP '%s' => '%s'", clip->number.ToUnicode(),
                                      clip->aNumberFormat.ToUnicode()));
    const CLString ldapHost = Property(Properties::CM_PROP_CENTREX_LDAP_OVERRIDE_HOST);
    if (!ldapHost.IsEmpty())
    {
        account->ldapHost = ldapHost;
        logger.Debug("OnHTTPResponseEvent",
                     CLString::Format(L"LDAP host changed to '%s'", ldapHost.ToUnicode()));
    }
}

void LoginManager::TakeKVESAccount(Quillon::AccountInfoImpl* account)
{
    m_userName = account->sipIdentity;
    m_sipIdentity = account->privateIdentity;
    const Quillon::RouteInfo* first = account->routes.Get(CLInteger(0));
    const Quillon::RouteInfo* second = account->routes.Get(CLInteger(1));
    ConfigurationManager* configuration = GetCommunicator()->Configuration();
    if (first != nullptr && second != nullptr)
    {
        configuration->SetPropertyValue(Properties::CM_PROP_SIP_CONFIG_ROUTE, first->host, false);
        configuration->SetPropertyValue(Properties::CM_PROP_SIP_CONFIG_PORT, first->port, false);
        configuration->SetPropertyValue(Properties::CM_PROP_SIP_CONFIG_ALTROUTE, second->host, false);
        configuration->SetPropertyValue(Properties::CM_PROP_SIP_CONFIG_ALTPORT, second->port, false);
    }
    GetCommunicator()->Operators()->SetCurrentOperatorAudioCodecList(account->audioCodecs);
}

CLStatusCode LoginManager::Stop()
{
    // The SIP layer may be inside a calculation that reads the credentials and the session: no new
    // one starts once the calculator is gone, and a running one is waited for.
    if (m_connectivity != nullptr)
        m_connectivity->SetDigestRspCalculator(nullptr);
    {
        std::lock_guard<std::mutex> lock(m_digestLock);
        m_digestEnabled = false;
    }
    m_loginName.Empty();
    m_userName.Empty();
    m_password.Empty();
    m_sipIdentity.Empty();
    m_sipPassword.Empty();
    if (m_subscribed)
    {
        GetCommunicator()->Events().DisconnectEvent(this, HTTPResponseEvent::EventType);
        m_subscribed = false;
    }
    if (m_request != nullptr)
    {
        logger.Info("Stop", CLString(L"Aborting ongoing HTTP(S) request"));
        delete m_request;
        m_request = nullptr;
    }
    delete m_accountInfo;
    m_accountInfo = nullptr;
    return DiagnosedResult(CLStatusCode(), DIAG_STOPPED);
}

bool LoginManager::ConvertDiagnosticValue(unsigned int diagnostic, CommunicatorDiagnosticValue& value) const
{
    switch (diagnostic & 0xFF)
    {
    case DIAG_BAD_ANSWER:
        switch (diagnostic >> 8)
        {
        case 100:
        case 101:
        case 106:
            value = -4;
            break;
        default:
            value = -7;
            break;
        }
        return true;
    case DIAG_NOT_SENT:
        value = -7;
        return true;
    case DIAG_REFUSED:
        value = -5;
        return true;
    case DIAG_LOGGED_IN:
        value = 0;
        return true;
    default:
        return false;
    }
}

CLString LoginManager::AccountRealm() const
{
    CLString realm = Property(Properties::CM_PROP_SIP_CONFIG_REALM);
    realm.Trim();
    if (!realm.IsEmpty() && !realm.Equals(L"*", false))
        return realm;
    CLString domain = Property(Properties::CM_PROP_SIP_CONFIG_DOMAIN);
    domain.Trim();
    if (!domain.IsEmpty())
        return domain;
    const int at = m_sipIdentity.IndexOf(L'@', 0);
    if (at >= 0)
        return m_sipIdentity.GetSubString(at + 1, m_sipIdentity.Length() - at - 1);
    return CLString();
}

bool LoginManager::CalculateDigestResponse(CLString& response, const CLString& user, const CLString& nonce,
                                           const CLString& nc, const CLString& cnonce, const CLString& qop,
                                           const CLString& uri, const CLString& realm, const CLString& method)
{
    std::lock_guard<std::mutex> lock(m_digestLock);
    if (!m_digestEnabled)
        return false;
    // Only the account's own registrar may have a response computed: any other would get an
    // answer for the account's password.
    const CLString accountRealm = AccountRealm();
    if (accountRealm.IsEmpty() || !realm.Equals(accountRealm, true))
    {
        logger.Warning("CalculateDigestResponse",
                       CLString::Format(L"Challenge of realm '%s' refused", realm.ToUnicode()));
        return false;
    }
    QString identity = user.ToQStringExact();
    const int at = identity.indexOf(QLatin1Char('@'));
    if (at >= 1)
        identity.truncate(at);
    const QString text =
        EnvelopeStart(m_userName.ToQStringExact(), m_password.ToQStringExact()) +
        QStringLiteral("<GetDigestPassword xmlns=\"%1\">").arg(QLatin1String(SERVICE_NAMESPACE)) +
        Element("opCode", Property(Properties::CM_PROP_CENTREX_OPCODE).ToQStringExact().toHtmlEscaped()) +
        Element("SIPIdentity", identity.toHtmlEscaped()) +
        Element("realm", realm.ToQStringExact().toHtmlEscaped()) +
        Element("httpMethod", method.ToQStringExact().toHtmlEscaped()) +
        Element("uri", uri.ToQStringExact().toHtmlEscaped()) +
        Element("qop", qop.ToQStringExact().toHtmlEscaped()) +
        Element("nonce", nonce.ToQStringExact().toHtmlEscaped()) +
        Element("nc", nc.ToQStringExact().toHtmlEscaped()) +
        Element("cnonce", cnonce.ToQStringExact().toHtmlEscaped()) + QStringLiteral("</GetDigestPassword>") +
        EnvelopeEnd();

    // Synchronous on this thread and bounded in time; nothing can abort it from outside, so the
    // wrapper is not tracked.
    HTTPHelper helper(GetCommunicator());
    helper.SetRequestTimeout(DIGEST_TIMEOUT_MS);
    const CLString url = Property(Properties::CM_PROP_CENTREX_WS_URL);
    logger.Trace("CalculateDigestResponse", CLString(L"Fetching challenge response"));
    const HTTPRequest::Result& result =
        helper.MakeRequest(m_session, url, CLString(SOAP_CONTENT_TYPE), CLString(text), TLS_FLAGS);
    const int httpStatus = result.GetStatusCode();
    if (!result.IsSuccess() || httpStatus != 200)
    {
        logger.Error(
            "CalculateDigestResponse",
            CLString::Format(L"Failed to calculate challenge response (status code: %d)", httpStatus));
        return false;
    }
    CLStatusCode status;
    const QString digest = Quillon::parseDigestPasswordResponse(&helper.GetResponse(), status);
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-fA-F]{32}$"));
    if (status != CLStatusCode() || !hex32.match(digest).hasMatch())
    {
        logger.Error("CalculateDigestResponse", CLString(L"No usable challenge response"));
        return false;
    }
    response = Text(digest);
    return true;
}

LoginManager* Communicator::Login()
{
    return ServiceAs<LoginManager>(7);
}
