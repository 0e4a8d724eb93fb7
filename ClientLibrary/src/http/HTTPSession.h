#pragma once

#include "CLString.h"

#include <cstdint>

class HTTPSessionImplementation;

// What several HTTP requests share: user agent, proxy and its credentials, server credentials and
// the default inactivity time-out; owns the worker thread that drives the asynchronous transfers.
// Destroying the session aborts the asynchronous transfers that still run.
class HTTPSession
{
public:
    HTTPSession();
    ~HTTPSession();
    HTTPSession(const HTTPSession&) = delete;
    HTTPSession& operator=(const HTTPSession&) = delete;

    // libcurl's global initialisation result; 0 success.
    int GetError() const;
    HTTPSessionImplementation* GetImplementation() const { return m_impl; }

    void SetUserAgent(const CLString& userAgent);
    // The default for requests constructed afterwards.
    void SetInactivityTimeout(std::uint64_t milliseconds);
    // Automatic (the system proxy, never one in this system) or none.
    void SetAutoProxy(bool automatic);
    // Host and port joined by a colon; used unless the automatic mode is on.
    void SetProxy(const CLString& address);
    void SetProxyAuthentication(const CLString& user, const CLString& password);
    void SetWWWAuthentication(const CLString& user, const CLString& password);

private:
    HTTPSessionImplementation* m_impl;
};
