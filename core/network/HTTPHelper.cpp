#include "HTTPHelper.h"

#include "CLTextCodec.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "EventDispatcher.h"
#include "HTTPResponseEvent.h"
#include "HTTPSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <sys/utsname.h>

namespace
{
const std::uint64_t inactivityTimeoutMs = 20000;
// The operating company whose web services are always reached through the automatic proxy. The
// operator file may spell its id in any letter case, and the current company is stored as spelt there.
const wchar_t* const autoProxyOperator = L"VO-ZU";

ConfigurationManager* Configuration(Communicator* communicator)
{
    return communicator != nullptr ? communicator->Configuration() : nullptr;
}

CLString Text(Communicator* communicator, Properties::Property id)
{
    CLString value;
    if (ConfigurationManager* configuration = Configuration(communicator))
        configuration->GetPropertyValue(id, value);
    return value;
}

int Number(Communicator* communicator, Properties::Property id, int fallback)
{
    ConfigurationManager* configuration = Configuration(communicator);
    return configuration != nullptr ? configuration->getInt(id, fallback, nullptr) : fallback;
}
} // namespace

std::atomic<int> HTTPHelper::idGenerator{0};

HTTPHelper::HTTPHelper(Communicator* communicator)
    : m_communicator(communicator), m_requestId(++idGenerator), m_bodyStream(m_body),
      m_responseStream(m_response)
{
}

HTTPHelper::~HTTPHelper()
{
    if (m_destructionHandler != nullptr)
        m_destructionHandler->OnHelperDestroyed(this);
    if (m_request != nullptr)
    {
        if (m_request->Abort())
            delete m_request;
        else
            // The transfer engine still holds the request: it must never call back into this
            // wrapper, so it is left alive without a callback.
            m_request->SetCallback(nullptr);
    }
}

// A file that does not exist keeps its path, so the transfer fails instead of trusting another store.
CLString HTTPHelper::CaFile(Communicator* communicator)
{
    QString path = Text(communicator, Properties::CM_PROP_NETWORK_CURL_CAINFO).ToQStringFromUtf8();
    if (path.isEmpty())
        return CLString();
    if (QFileInfo(path).isRelative())
        path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(path);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return CLString(canonical.isEmpty() ? QDir::cleanPath(path) : canonical);
}
CLString HTTPHelper::UserAgent(const CLString& userAgentId)
{
    CLString agent(userAgentId);
    utsname system{};
    if (uname(&system) == 0)
    {
        agent += L" (";
        agent += CLString(system.sysname, CLFixedString::CONVERSION_LATIN1);
        agent += L" ";
        agent += CLString(system.release, CLFixedString::CONVERSION_LATIN1);
        agent += L")";
    }
    else
        agent += L" (Linux)";
    return agent;
}

bool HTTPHelper::SetProxyAuth(HTTPSession& session)
{
    const CLString user = Text(m_communicator, Properties::CM_PROP_NETWORK_PROXY_USERNAME);
    const CLString password = Text(m_communicator, Properties::CM_PROP_NETWORK_PROXY_PASSWORD);
    if (user.IsEmpty() || password.IsEmpty())
        return false;
    session.SetProxyAuthentication(user, password);
    return true;
}

bool HTTPHelper::SetProxyAddress(HTTPSession& session)
{
    const CLString host = Text(m_communicator, Properties::CM_PROP_NETWORK_PROXY_HOST);
    const int port = Number(m_communicator, Properties::CM_PROP_NETWORK_PROXY_PORT, 0);
    if (host.IsEmpty() || port < 1)
        return false;
    session.SetAutoProxy(false);
    session.SetProxy(CLString::Format(L"%s:%d", host.ToUnicode(), port));
    return true;
}

void HTTPHelper::CreateRequest(HTTPSession& session, unsigned int flags)
{
    session.SetUserAgent(
        UserAgent(m_communicator != nullptr ? m_communicator->GetUserAgentId() : CLString()));
    session.SetInactivityTimeout(inactivityTimeoutMs);
    m_request = new HTTPRequest(session);
    if ((flags & TLS_VERIFY_HOST) != 0)
        m_request->SetSSLVerifyHost(HTTPRequest::SSL_VERIFY_HOST_CHECK);
    if ((flags & TLS_VERIFY_PEER) != 0)
        m_request->SetSSLVerifyPeer(true, CaFile(m_communicator));
    if (!m_pinnedHost.IsEmpty())
        m_request->PinHostAddress(m_pinnedHost, m_pinnedPort, m_pinnedAddress);
    if (m_requestTimeoutMs > 0)
        m_request->SetRequestTimeout(m_requestTimeoutMs);
    for (CLString* name : headers.GetKeys())
        m_request->PutHeader(*name, *headers.Get(*name));

    const int proxyType = Number(m_communicator, Properties::CM_PROP_NETWORK_PROXY_TYPE, 0);
    if (Text(m_communicator, Properties::CM_PROP_CURRENT_OPERATOR).Equals(autoProxyOperator, true))
    {
        session.SetAutoProxy(proxyType == 1);
        return;
    }
    switch (Number(m_communicator, Properties::CM_PROP_NETWORK_PROXY_TYPE_UI, -1))
    {
    case 0:
        session.SetAutoProxy(false);
        break;
    case 1:
        SetProxyAuth(session);
        break;
    case 2:
        if (SetProxyAddress(session))
            SetProxyAuth(session);
        break;
    default:
        session.SetAutoProxy(proxyType == 1);
        break;
    }
}

bool HTTPHelper::Prepare(HTTPSession& session, const CLString& contentType, const CLString& body,
                         unsigned int flags)
{
    CreateRequest(session, flags);
    m_request->SetCallback(this);
    if (contentType.IsEmpty())
        return false;
    // Text made from a QString already holds its UTF-8 bytes and goes out as it is.
    CLTextCodec::AppendUtf8Once(body, m_body);
    return true;
}

const HTTPRequest::Result& HTTPHelper::MakeRequest(HTTPSession& session, const CLString& url,
                                                   const CLString& contentType, const CLString& body,
                                                   unsigned int tlsFlags)
{
    if (Prepare(session, contentType, body, tlsFlags))
        return m_request->DoPost(url, m_responseStream, m_bodyStream, contentType,
                                 static_cast<std::int64_t>(m_body.GetPosition()));
    return m_request->DoGet(url, m_responseStream);
}

bool HTTPHelper::MakeAsyncRequest(HTTPSession& session, const CLString& url, const CLString& contentType,
                                  const CLString& body, int& requestId, unsigned int tlsFlags)
{
    requestId = m_requestId;
    if (Prepare(session, contentType, body, tlsFlags))
        return m_request->StartPost(url, m_responseStream, m_bodyStream, contentType,
                                    static_cast<std::int64_t>(m_body.GetPosition()));
    return m_request->StartGet(url, m_responseStream);
}

void HTTPHelper::PinHostAddress(const CLString& host, int port, const CLString& address)
{
    m_pinnedHost = host;
    m_pinnedPort = port;
    m_pinnedAddress = address;
}

bool HTTPHelper::AbortRequest()
{
    return m_request != nullptr && m_request->Abort();
}

void HTTPHelper::OnRequestFinished(const HTTPRequest::Result& result)
{
    HTTPResponseEvent event;
    event.SetRequestID(m_requestId);
    const int status = result.GetStatusCode();
    const bool complete = result.GetError() == HTTPRequest::Result::ERROR_NONE;
    if ((status >= 200 && status <= 299 && complete) || (status == 0 && complete))
    {
        event.SetStatusCode(200);
        event.SetResponse(m_response);
    }
    else if (status >= 200 && status <= 299)
        // Cut short after a good status line (time-out, abort, failed write): not a success.
        event.SetStatusCode(0);
    else if (status != 0)
        event.SetStatusCode(status);
    else
        event.SetStatusCode(result.GetError() == HTTPRequest::Result::ERROR_FAILED ? 404 : 0);
    if (m_communicator == nullptr)
        return;
    m_communicator->Events().SendEvent(event);
    if (status == 407)
        m_communicator->Events().SendEvent(HTTPProxyEvent(HTTPProxyEvent::PROXY_AUTHENTICATION_REQUIRED));
}

CLInputStream* HTTPHelper::OnRequestRestart(const HTTPRequest::Result&)
{
    m_bodyStream.Reset();
    return &m_bodyStream;
}
