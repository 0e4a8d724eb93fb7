#pragma once

#include "CLInteger.h"
#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"

class DNSResolverImpl;

// Blocking name lookups through the SIP layer's resolver with a process-wide, rotating list of
// name servers chosen by the connectivity service, and SRV lookups through the system. Lookups of
// the whole process run one at a time; a lookup must not run on a SIP-layer thread.
class DNSResolver
{
public:
    enum Method
    {
        METHOD_DEFAULT_GATEWAY = 0,
        METHOD_SYSTEM = 1,
        METHOD_CONFIGURED = 2,
    };

    DNSResolver();
    ~DNSResolver();
    DNSResolver(const DNSResolver&) = delete;
    DNSResolver& operator=(const DNSResolver&) = delete;

    // Replaces the servers (host i with port i) and gives the first to the SIP layer. False, nothing
    // changed, when the lists differ in length.
    static bool setNameServers(const CLList<CLString>& hosts, const CLList<CLInteger>& ports);
    // Moves to the next server and gives it to the SIP layer.
    static bool rotateNameServer();
    static void setMethod(Method method);
    static Method getMethod();
    static bool isNameServerSet();
    // The SRV records of the name through the system's resolver (neither method nor servers apply).
    static bool GetServiceRecords(const CLString& name, CLList<CLString>& hosts, CLList<CLInteger>& ports);
    // For tests: the system's resolver asks only this server (a literal IPv4 address) for SRV
    // records and for the addresses of `resolveForConnection`; an empty host gives them back to
    // the system's own configuration.
    static void setSystemResolverServer(const CLString& host, int port);

    // The first IPv4 address of the name: success; SC_INVALID_ARGUMENT without a server or name;
    // ERR_DNS_SERVER_FAILED or ERR_NAME_NOT_RESOLVED of the Communicator codes when no server
    // gave an address.
    CLStatusCode lookup(const CLString& name, CLString& address);
    bool resolveDomain(const CLString& name, CLString& address);
    // The IPv4 address that a connection keeping the name in its URL (so that TLS checks the
    // certificate against the name) is pinned to: the lookup's address; where the lookup hands
    // the name back as it stands (the system method, "localhost"), the system resolver's first
    // address. False when neither gives one.
    bool resolveForConnection(const CLString& name, CLString& address);

private:
    DNSResolverImpl* m_impl;
};
