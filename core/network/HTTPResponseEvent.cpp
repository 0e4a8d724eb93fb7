#include "HTTPResponseEvent.h"

#include "CLBuffer.h"

namespace
{
const unsigned char responseTypeId[16] = {0x3b, 0x8e, 0x21, 0x4f, 0xc6, 0x57, 0x4a, 0x90,
                                          0xb2, 0x1d, 0x6e, 0x73, 0x05, 0xa8, 0xf4, 0x19};
const unsigned char proxyTypeId[16] = {0x9a, 0x04, 0x5d, 0xe2, 0x71, 0x3c, 0x48, 0xb6,
                                       0x8f, 0x27, 0xc1, 0x6a, 0x52, 0x0e, 0xd9, 0x84};

enum Key
{
    KEY_REQUEST_ID = 0,
    KEY_STATUS = 1,
    KEY_RESPONSE = 2,
};
} // namespace

const CommunicatorEventType HTTPResponseEvent::EventType(responseTypeId);
const CommunicatorEventType HTTPProxyEvent::EventType(proxyTypeId);

HTTPResponseEvent::HTTPResponseEvent() : CommunicatorEvent(EventType)
{
    PutData(KEY_REQUEST_ID, new CLInteger(-1));
    PutData(KEY_STATUS, new CLInteger(-1));
}

int HTTPResponseEvent::GetRequestID() const
{
    return GetInteger(KEY_REQUEST_ID, -1);
}

int HTTPResponseEvent::GetStatusCode() const
{
    return GetInteger(KEY_STATUS, -1);
}

const CLBuffer* HTTPResponseEvent::GetResponse() const
{
    return GetDataAs<CLBuffer>(KEY_RESPONSE);
}

void HTTPResponseEvent::SetRequestID(int id)
{
    PutData(KEY_REQUEST_ID, new CLInteger(id));
}

void HTTPResponseEvent::SetStatusCode(int status)
{
    PutData(KEY_STATUS, new CLInteger(status));
}

void HTTPResponseEvent::SetResponse(const CLBuffer& response)
{
    PutData(KEY_RESPONSE, new CLBuffer(response));
}

HTTPProxyEvent::HTTPProxyEvent(ProxyEventType type) : CommunicatorEvent(EventType)
{
    PutData(0, new CLInteger(type));
}

HTTPProxyEvent::ProxyEventType HTTPProxyEvent::GetProxyEventType() const
{
    return static_cast<ProxyEventType>(GetInteger(0, PROXY_AUTHENTICATION_REQUIRED));
}
