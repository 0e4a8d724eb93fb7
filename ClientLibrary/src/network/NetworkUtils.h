#pragma once

#include "CLInteger.h"
#include "CLList.h"
#include "CLString.h"

class DnsLookup;

// Questions to the platform about the network. No state; any thread.
class NetworkUtils
{
public:
    // Four dot-separated decimal parts of 0 to 255; a zero part is exactly "0".
    static bool IsIpV4Address(const CLString& text);

    // The primary interface's MAC address as 12 upper-case hexadecimal digits. False, the text
    // unchanged, when no interface has a readable non-zero address.
    static bool GetPrimaryMACAddress(CLString& address);

    // The router of the default IPv4 route. False, the text unchanged, when there is none.
    static bool GetPrimaryDefaultGateway(CLString& address);

    // The targets of the name's SRV records, each resolved to its first address, appended with
    // their ports; targets that do not resolve are skipped. True when `hosts` is not empty
    // afterwards. Blocks the calling thread for the lookups (runs no event loop).
    static bool ResolveSrvRecords(const CLString& name, CLList<CLString>& hosts, CLList<CLInteger>& ports);
    // The same through the given query (a chosen name server).
    static bool ResolveSrvRecords(const CLString& name, CLList<CLString>& hosts, CLList<CLInteger>& ports,
                                  const DnsLookup& query);
};
