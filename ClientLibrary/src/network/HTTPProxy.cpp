#include "HTTPProxy.h"

bool HTTPProxy::GetProxy(ProxyInfo& info)
{
    info.proxy.Empty();
    info.bypass.Empty();
    info.autoConfigUrl.Empty();
    info.reserved.Empty();
    return true;
}

bool HTTPProxy::GetProxyForURL(const CLString&, ProxyInfo& info)
{
    return GetProxy(info);
}
