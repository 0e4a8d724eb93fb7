#pragma once

#include "CommunicatorEvent.h"

class CLBuffer;

// The outcome of one request of the HTTP request wrapper: its request id, the status (see
// HTTPHelper) and, for a success, the response body.
class HTTPResponseEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    // Request id and status -1, no body.
    HTTPResponseEvent();
    explicit HTTPResponseEvent(const CommunicatorEvent& event) : CommunicatorEvent(event) {}

    int GetRequestID() const;
    int GetStatusCode() const;
    // The body, or null when there is none.
    const CLBuffer* GetResponse() const;
    void SetRequestID(int id);
    void SetStatusCode(int status);
    // Stores a copy.
    void SetResponse(const CLBuffer& response);
};

// A proxy asks for authentication.
class HTTPProxyEvent : public CommunicatorEvent
{
public:
    enum ProxyEventType
    {
        PROXY_AUTHENTICATION_REQUIRED = 0,
    };
    static const CommunicatorEventType EventType;

    explicit HTTPProxyEvent(ProxyEventType type);
    explicit HTTPProxyEvent(const CommunicatorEvent& event) : CommunicatorEvent(event) {}

    ProxyEventType GetProxyEventType() const;
};
