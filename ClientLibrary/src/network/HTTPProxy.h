#pragma once

#include "CLString.h"

// The system-proxy question of the HTTP client. This system never finds a system proxy: the
// automatic proxy mode sends transfers directly.
class HTTPProxy
{
public:
    struct ProxyInfo
    {
        // Host and port joined by a colon; the only text the HTTP client reads.
        CLString proxy;
        CLString bypass;
        CLString autoConfigUrl;
        CLString reserved;
    };

    // Empties the record; true.
    static bool GetProxy(ProxyInfo& info);
    static bool GetProxyForURL(const CLString& url, ProxyInfo& info);
};
