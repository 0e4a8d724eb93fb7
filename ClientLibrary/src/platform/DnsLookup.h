#pragma once

#include <string>
#include <vector>

// Blocking DNS questions to the system's resolver library (no event loop needed). By default the
// system's own configuration answers: the name servers of /etc/resolv.conf, and for addresses the
// hosts file as well. A lookup made with a server asks only that one, over DNS (tests use a local
// resolver on a high port).
class DnsLookup
{
public:
    struct ServiceRecord
    {
        std::string target;
        int port = 0;
        int priority = 0;
        int weight = 0;
    };

    DnsLookup() = default;
    // server: a literal IPv4 address.
    DnsLookup(const std::string& server, int port);

    // The SRV records of `name`, lowest priority first and, within one priority, highest weight
    // first. False when the lookup failed or the name has no SRV record.
    bool ServiceRecords(const std::string& name, std::vector<ServiceRecord>& records) const;
    // The IPv4 addresses of `name` in dotted form, in the resolver's order, each once. False when
    // the lookup failed or the name has no IPv4 address.
    bool Addresses(const std::string& name, std::vector<std::string>& addresses) const;

private:
    // The answer packet of one query of the chosen server (or the system's); its length, 0 when
    // none came.
    int Query(const std::string& name, int type, std::vector<unsigned char>& answer) const;

    std::string m_server;
    int m_port = 53;
};
