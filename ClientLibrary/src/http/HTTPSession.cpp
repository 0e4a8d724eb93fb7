#include "HTTPSession.h"

#include "HTTPSessionImplementation.h"

HTTPSession::HTTPSession() : m_impl(new HTTPSessionImplementation()) {}

HTTPSession::~HTTPSession()
{
    delete m_impl;
}

int HTTPSession::GetError() const
{
    return m_impl->globalInitResult;
}

void HTTPSession::SetUserAgent(const CLString& userAgent)
{
    m_impl->userAgent = userAgent;
}

void HTTPSession::SetInactivityTimeout(std::uint64_t milliseconds)
{
    m_impl->defaultInactivityTimeout = milliseconds;
}

void HTTPSession::SetAutoProxy(bool automatic)
{
    m_impl->proxyMode =
        automatic ? HTTPSessionImplementation::PROXY_AUTOMATIC : HTTPSessionImplementation::PROXY_NONE;
}

void HTTPSession::SetProxy(const CLString& address)
{
    m_impl->proxyAddress = address;
    if (m_impl->proxyMode == HTTPSessionImplementation::PROXY_NONE)
        m_impl->proxyMode = HTTPSessionImplementation::PROXY_EXPLICIT;
}

void HTTPSession::SetProxyAuthentication(const CLString& user, const CLString& password)
{
    m_impl->proxyUser = user;
    m_impl->proxyPassword = password;
}

void HTTPSession::SetWWWAuthentication(const CLString& user, const CLString& password)
{
    m_impl->serverUser = user;
    m_impl->serverPassword = password;
}
